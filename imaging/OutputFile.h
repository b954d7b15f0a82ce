#pragma once

#include "FileDescriptor.h"

#include <cstdint>
#include <string>
#include <vector>

// Where the images go: only ever regular files, written so that a failure never leaves the
// user with less than before.
namespace output {

// The working directory as the system has it. Throws when it is gone (deleted under a running
// program), where an empty text would put the images at the root of the file system.
std::string workingDirectory();

// Throws, touching nothing, when `path` exists and is not a regular file (a FIFO, a device, a
// socket, a folder): writing there would hang, or feed a device, or mix the image into a stream.
void requireRegularOrAbsent(const std::string &path);

// Writes `bytes` as the whole content of the regular file at `path`, creating it when missing.
// Throws with the system's reason; a path that turns out not to be a regular file is refused
// before anything is cut or written.
void writeWholeFile(const std::string &path, const std::vector<std::uint8_t> &bytes);

// The size of the file at `path`; throws when it cannot be examined.
std::int64_t sizeOf(const std::string &path);

// A file replaced whole or not at all: written beside the old one and renamed over it on
// commit. Only when the folder refuses a new file is the old file written in place, as a plain
// write would.
class ReplacingFile
{
public:
    explicit ReplacingFile(const std::string &path);
    ~ReplacingFile(); // an uncommitted replacement is removed; the old file stays
    ReplacingFile(const ReplacingFile &) = delete;
    ReplacingFile &operator=(const ReplacingFile &) = delete;

    void writeAt(std::uint64_t offset, const void *data, std::size_t length);
    void commit();

private:
    [[noreturn]] void fail(const std::string &what) const;

    std::string target;
    std::string temporary; // empty when writing in place
    fat::FileDescriptor fd;
};

} // namespace output
