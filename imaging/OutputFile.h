#pragma once

#include "FileDescriptor.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Where the images go: only ever regular files, written so that a failure never leaves the
// user with less than before.
namespace imaging::output {

// The working directory as the system has it. Throws when it is gone (deleted under a running
// program), where an empty text would put the images at the root of the file system.
std::string workingDirectory();

// Throws, touching nothing, when `path` exists and is not a regular file (a FIFO, a device, a
// socket, a folder): writing there would hang, or feed a device, or mix the image into a stream.
void requireRegularOrAbsent(const std::string &path);

// The size of the file at `path`; throws when it cannot be examined.
std::int64_t sizeOf(const std::string &path);

// Whether `a` and `b` lead to one file: the same device and inode when both exist, else the same
// folder (links resolved) and name. A link is followed the way a ReplacingFile follows it.
bool sameFile(const std::string &a, const std::string &b);

// Throws, touching nothing, when a ReplacingFile for `path` would be refused: not a regular
// file, or a folder that is missing or takes no new file.
void requireReplaceable(const std::string &path);

// A file replaced whole or not at all: written as a new file beside the old one and renamed over
// it on commit. The new file has no name while it is written where the system allows it
// (O_TMPFILE), so a build killed meanwhile leaves nothing; elsewhere it is called
// "{name}.unfinished-{random}", and the next replacement of {name} removes one that no build holds
// any longer (each holds its own locked). A folder that takes no new file is refused before
// anything is written, even when the old file itself could be written: the old bytes are never
// touched. A replacement never committed is a scratch file, gone with it.
class ReplacingFile
{
public:
    explicit ReplacingFile(const std::string &path);
    ~ReplacingFile(); // an uncommitted replacement is removed; the old file stays
    ReplacingFile(const ReplacingFile &) = delete;
    ReplacingFile &operator=(const ReplacingFile &) = delete;

    void writeAt(std::uint64_t offset, const void *data, std::size_t length);
    // Ends the new file at `length` bytes; what was never written reads as zeros.
    void setLength(std::uint64_t length);
    void setPermissions(unsigned mode);   // throws with the system's reason
    // Puts the new file in place, forced to the disk first when it replaces a file that was
    // there, unless the file system keeps a renamed file's data ahead of the rename. The file is
    // no longer open afterwards.
    void commit();
    // Starts writing the finished new file to the disk without waiting, when commit() will wait
    // for it: work done before the commit then overlaps that wait.
    void startWriteBack();

    // The file that is replaced (a link's target rather than the link).
    const std::string &targetPath() const { return target; }
    // Where the new content can be opened by others until the commit: the new file's name, or a
    // /proc path for one without a name.
    const std::string &workingPath() const { return working; }
    // Called at each commit with the target, the new file whole and named, just before it is
    // renamed into place: a test stops a build there to see what a kill at that moment leaves.
    using CommitProbe = std::function<void(const std::string &target)>;
    static void setCommitProbe(CommitProbe probe);
    // Whether a new file may be made without a name (O_TMPFILE, on by default); a test turns it
    // off to meet the named files of a file system that has none.
    static void setUnnamedFiles(bool allowed);

    // Replaces the working path by the target's in a system message, so a reason names the file
    // the user asked for rather than a descriptor.
    std::string shown(const std::string &message) const;

private:
    [[noreturn]] void fail(const std::string &what) const;
    bool openUnnamed(const std::string &folder, unsigned mode);
    void openNamed(unsigned mode);
    void linkUnnamed();
    bool commitWaitsForDisk() const;

    std::string target;
    std::string temporary; // the new file's name; empty while it has none, or when writing in place
    std::string working;
    bool unnamed = false;
    mutable std::optional<bool> renameKeepsDataOrder;   // asked of the file system once
    fat::FileDescriptor fd;
};

} // namespace imaging::output
