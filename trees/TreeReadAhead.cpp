#include "TreeReadAhead.h"

#include "FileDescriptor.h"
#include "HostFile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>

namespace trees::host {

namespace {

// Enough to keep the copy fed without holding much of a large tree in memory.
constexpr std::uint64_t maxReadyBytes = 8 * 1024 * 1024;
// A batch: enough files that the threads seldom meet, few enough that the copy starts soon.
constexpr std::size_t batchFiles = 64;
constexpr std::uint64_t batchBytes = 1024 * 1024;

// Whether the copy reaches `a` before `b`: the paths compared name by name, bytewise, as the
// copy sorts each folder, so a folder's whole tree comes before the entry that follows it.
bool visitedBefore(std::string_view a, std::string_view b)
{
    for (;;) {
        const std::size_t aEnd = std::min(a.find('/'), a.size());
        const std::size_t bEnd = std::min(b.find('/'), b.size());
        const std::string_view aName = a.substr(0, aEnd), bName = b.substr(0, bEnd);
        if (aName != bName)
            return aName < bName;
        if (aEnd == a.size() || bEnd == b.size())
            return aEnd == a.size() && bEnd != b.size();
        a.remove_prefix(aEnd + 1);
        b.remove_prefix(bEnd + 1);
    }
}

std::atomic<bool> readAheadEnabled{true};

} // namespace

bool TreeReadAhead::enabled()
{
    return readAheadEnabled;
}

void TreeReadAhead::setEnabled(bool on)
{
    readAheadEnabled = on;
}

ReadAheadFile::ReadAheadFile(std::string path, const HostStatus &status, std::vector<std::uint8_t> content)
    : filePath(std::move(path))
    , fileStatus(status)
    , bytes(std::move(content))
{
}

std::size_t ReadAheadFile::read(std::uint8_t *buffer, std::size_t length)
{
    const std::size_t count = std::min(length, bytes.size() - position);
    if (count == 0)
        return 0;   // an empty file holds no bytes to point at
    std::memcpy(buffer, bytes.data() + position, count);
    position += count;
    return count;
}

TreeReadAhead::TreeReadAhead(const std::string &treeRoot, std::uint64_t largest)
    : root(treeRoot)
    , largestFile(largest)
    , reader([this] { run(); })
{
}

TreeReadAhead::TreeReadAhead(std::shared_ptr<const HostTree> tree, std::uint64_t largest)
    : root(tree->rootPath())
    , givenTree(std::move(tree))
    , largestFile(largest)
    , reader([this] { run(); })
{
}

TreeReadAhead::~TreeReadAhead()
{
    {
        const std::lock_guard<std::mutex> guard(lock);
        stopping = true;
    }
    changed.notify_all();
    reader.join();
    fat::workCounters.hostExaminations += readerWork.hostExaminations;
    fat::workCounters.hostFolderListings += readerWork.hostFolderListings;
    fat::workCounters.hostFileReads += readerWork.hostFileReads;
}

std::optional<ReadAheadFile> TreeReadAhead::take(const std::string &path)
{
    for (;;) {
        while (next < taken.size() && visitedBefore(taken[next].path(), path))
            ++next;
        if (next < taken.size()) {
            if (taken[next].path() != path)
                return std::nullopt;
            return std::move(taken[next++]);
        }
        if (!takeBatch())
            return std::nullopt;
    }
}

// Wakes the reader only when it waits for room: a wake-up is a system call.
bool TreeReadAhead::takeBatch()
{
    std::unique_lock<std::mutex> guard(lock);
    while (ready.empty() && !finished) {
        copyWaits = true;
        changed.wait(guard);
        copyWaits = false;
    }
    if (ready.empty()) {
        taken.clear();
        next = 0;
        return false;
    }
    taken = std::move(ready.front());
    next = 0;
    ready.pop_front();
    for (const ReadAheadFile &file : taken)
        readyBytes -= file.size();
    ++fat::workCounters.readAheadHandoffs;
    if (readerWaits)
        changed.notify_all();
    return true;
}

void TreeReadAhead::run()
{
    try {
        const std::shared_ptr<const HostTree> tree = givenTree ? givenTree : std::make_shared<const HostTree>(root);
        if (tree->rootIsFolder())
            readFolder(*tree, tree->rootPath(), tree->root());
        handPending();
    } catch (const std::exception &) {
        // A folder it cannot list: the copy lists it too and says why.
    }
    readerWork = fat::workCounters;
    const std::lock_guard<std::mutex> guard(lock);
    finished = true;
    changed.notify_all();
}

void TreeReadAhead::readFolder(const HostTree &tree, const std::string &path, const HostTree::Folder &folder)
{
    if (folder.failure)
        return;
    for (const HostTree::Entry &entry : folder.entries) {
        if (stopping)
            return;
        const std::string entryPath = childPath(path, entry.name);
        if (entry.listedAsFolder && entry.folder != HostTree::notListed) {
            readFolder(tree, entryPath, tree.folder(entry.folder));
        } else if (entry.listedAsFile && entry.lookedAt && !entry.failure && entry.examined.kind == HostEntry::Kind::File
                   && entry.examined.status.size <= largestFile) {
            if (std::optional<ReadAheadFile> file = readFile(entryPath, entry.examined.status))
                keep(std::move(*file));
        }
    }
}

// Opened as the copy opens a file (without blocking) and read whole at the size the tree found
// it to have, or not at all: the look the tree took stands for the one the copy would take.
std::optional<ReadAheadFile> TreeReadAhead::readFile(const std::string &path, const HostStatus &status) const
{
    const fat::FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd.isOpen())
        return std::nullopt;
    // One byte more than the file should hold, to see that it ends there.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(status.size) + 1);
    std::size_t have = 0;
    for (;;) {
        ++fat::workCounters.hostFileReads;
        const ssize_t got = ::read(fd.get(), bytes.data() + have, bytes.size() - have);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return std::nullopt;   // unreadable: the copy will tell
        if (got == 0)
            break;
        have += static_cast<std::size_t>(got);
        if (have == bytes.size())
            return std::nullopt;   // longer than it was: the copy reads it as it is now
        // A regular file gives fewer bytes than asked only where it ends: the end is seen
        // without a read more that returns nothing.
        if (have == bytes.size() - 1)
            break;
    }
    if (have != bytes.size() - 1)
        return std::nullopt;   // shorter than it was
    bytes.pop_back();
    return ReadAheadFile(path, status, std::move(bytes));
}

void TreeReadAhead::keep(ReadAheadFile file)
{
    pendingBytes += file.size();
    pending.push_back(std::move(file));
    if (pending.size() >= batchFiles || pendingBytes >= batchBytes)
        handPending();
}

bool TreeReadAhead::handPending()
{
    if (pending.empty())
        return !stopping;
    std::unique_lock<std::mutex> guard(lock);
    readerWaits = true;
    changed.wait(guard, [&] { return stopping || ready.empty() || readyBytes + pendingBytes <= maxReadyBytes; });
    readerWaits = false;
    if (stopping)
        return false;
    readyBytes += pendingBytes;
    ready.push_back(std::move(pending));
    pending.clear();
    pendingBytes = 0;
    if (copyWaits)
        changed.notify_all();
    return true;
}

} // namespace trees::host
