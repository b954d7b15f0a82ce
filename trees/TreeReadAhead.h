#pragma once

#include "ByteSource.h"
#include "HostFileId.h"
#include "HostStatus.h"
#include "HostTree.h"
#include "WorkCounters.h"

#include <sys/stat.h>

#include <condition_variable>
#include <cstdint>
#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace trees::host {

// A small host file read whole before the copy came to it.
class ReadAheadFile : public fat::ByteSource
{
public:
    ReadAheadFile(std::string path, const HostStatus &status, std::vector<std::uint8_t> bytes);

    std::uint64_t size() const override { return bytes.size(); }
    std::size_t read(std::uint8_t *buffer, std::size_t length) override;
    std::string description() const override { return filePath; }
    fat::HostFileId id() const { return fileStatus.id; }
    const HostStatus &status() const { return fileStatus; }
    const std::string &path() const { return filePath; }

private:
    std::string filePath;
    HostStatus fileStatus;
    std::vector<std::uint8_t> bytes;
    std::size_t position = 0;
};

// Reads the small regular files of a host tree in a second thread, in the order a tree copy
// visits them (each folder's entries sorted by name, a folder's tree before its next entry), so
// the copy finds their bytes in memory instead of spending its own time opening, examining,
// reading and closing each one. It starts at once, while the tree's names are still being
// checked, and hands the files over in batches, so the two threads meet once per batch rather
// than once per file. Holds at most a few MiB at a time. A file it has not read (a large one, one
// it could not open or read whole at the size the tree found, one below a link to a folder, one
// that came after the tree was read) is simply not handed out, and the copy reads it itself,
// failing with its own reasons.
class TreeReadAhead
{
public:
    // Reads the tree below `root` itself, in its own thread.
    TreeReadAhead(const std::string &root, std::uint64_t largestFile);
    // Goes through a tree read already, looking at no entry again.
    TreeReadAhead(std::shared_ptr<const HostTree> tree, std::uint64_t largestFile);
    ~TreeReadAhead();   // stops reading and waits for the thread
    TreeReadAhead(const TreeReadAhead &) = delete;
    TreeReadAhead &operator=(const TreeReadAhead &) = delete;

    // Whether builds start one: on unless a test turns it off to watch the copy read the files
    // itself, e.g. to meet a file changed while the build runs.
    static bool enabled();
    static void setEnabled(bool on);

    // The file at `path` (built as the copy builds it: the root, then "/" and a name per level),
    // when it was read ahead. Files the copy passed by without asking are dropped on the way.
    // Called from one thread only, the copy's.
    std::optional<ReadAheadFile> take(const std::string &path);

private:
    using Batch = std::vector<ReadAheadFile>;

    void run();
    void readFolder(const HostTree &tree, const std::string &path, const HostTree::Folder &folder);
    std::optional<ReadAheadFile> readFile(const std::string &path, const HostStatus &status) const;
    void keep(ReadAheadFile file);
    bool handPending();    // false once stopped
    bool takeBatch();      // false once the reader has finished and nothing is left

    const std::string root;
    std::shared_ptr<const HostTree> givenTree;
    const std::uint64_t largestFile;
    std::mutex lock;
    std::condition_variable changed;
    std::deque<Batch> ready;
    std::uint64_t readyBytes = 0;
    bool finished = false;
    std::atomic<bool> stopping{false};
    bool readerWaits = false;
    bool copyWaits = false;
    Batch pending;                 // the reader's, until handed
    std::uint64_t pendingBytes = 0;
    Batch taken;                   // the copy's, from the last batch it took
    std::size_t next = 0;          // the first file of `taken` the copy has not passed
    fat::WorkCounters readerWork;   // the reading thread's, added to the caller's when it ends
    std::thread reader;
};

} // namespace trees::host
