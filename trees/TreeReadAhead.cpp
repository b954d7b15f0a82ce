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

namespace fat::host {

namespace {

// Enough to keep the copy fed without holding much of a large tree in memory.
constexpr std::uint64_t maxReadyBytes = 8 * 1024 * 1024;
constexpr std::size_t maxReadyFiles = 4096;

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

ReadAheadFile::ReadAheadFile(std::string path, const struct stat &status, std::vector<std::uint8_t> content)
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

TreeReadAhead::~TreeReadAhead()
{
    {
        const std::lock_guard<std::mutex> guard(lock);
        stopping = true;
    }
    changed.notify_all();
    reader.join();
    workCounters.hostExaminations += readerWork.hostExaminations;
}

std::optional<ReadAheadFile> TreeReadAhead::take(const std::string &path)
{
    std::unique_lock<std::mutex> guard(lock);
    for (;;) {
        while (!ready.empty() && visitedBefore(ready.front().path(), path))
            drop();
        if (!ready.empty()) {
            if (ready.front().path() != path)
                return std::nullopt;
            std::optional<ReadAheadFile> file(std::move(ready.front()));
            drop();
            return file;
        }
        if (finished)
            return std::nullopt;
        copyWaits = true;
        changed.wait(guard);
        copyWaits = false;
    }
}

// Wakes the reader only when it waits for room: a wake-up is a system call, too dear per file.
void TreeReadAhead::drop()
{
    readyBytes -= ready.front().size();
    ready.pop_front();
    if (readerWaits)
        changed.notify_all();
}

void TreeReadAhead::run()
{
    try {
        readFolder(root);
    } catch (const std::exception &) {
        // A folder it cannot list: the copy lists it too and says why.
    }
    readerWork = workCounters;
    const std::lock_guard<std::mutex> guard(lock);
    finished = true;
    changed.notify_all();
}

void TreeReadAhead::readFolder(const std::string &folder)
{
    for (const FolderEntry &entry : sortedEntries(folder)) {
        const std::string path = childPath(folder, entry.name);
        if (entry.listedAsFolder) {
            readFolder(path);
        } else if (entry.listedAsFile) {
            if (std::optional<ReadAheadFile> file = readFile(path); file && !hand(std::move(*file)))
                return;
        }
        const std::lock_guard<std::mutex> guard(lock);
        if (stopping)
            return;
    }
}

// Opened as the copy opens a file (without blocking, checked to be regular) and read whole, or
// not at all.
std::optional<ReadAheadFile> TreeReadAhead::readFile(const std::string &path) const
{
    const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    struct stat status {};
    ++workCounters.hostExaminations;
    if (!fd.isOpen() || ::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)
        || static_cast<std::uint64_t>(status.st_size) > largestFile)
        return std::nullopt;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(status.st_size));
    std::size_t have = 0;
    while (have < bytes.size()) {
        const ssize_t got = ::read(fd.get(), bytes.data() + have, bytes.size() - have);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return std::nullopt;   // shorter than it said, or unreadable: the copy will tell
        have += static_cast<std::size_t>(got);
    }
    return ReadAheadFile(path, status, std::move(bytes));
}

bool TreeReadAhead::hand(ReadAheadFile file)
{
    std::unique_lock<std::mutex> guard(lock);
    readerWaits = true;
    changed.wait(guard, [&] {
        return stopping || ready.empty()
               || (readyBytes + file.size() <= maxReadyBytes && ready.size() < maxReadyFiles);
    });
    readerWaits = false;
    if (stopping)
        return false;
    readyBytes += file.size();
    ready.push_back(std::move(file));
    if (copyWaits)
        changed.notify_all();
    return true;
}

} // namespace fat::host
