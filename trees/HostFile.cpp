/*
 * Opens regular host files and serves their bytes to the copy. The type is checked on the open
 * descriptor rather than on the path, so the file checked is the very one read later. The public
 * constructor throws when the file cannot be used, while openIfRegular returns nothing and leaves
 * the explanation to its caller. Looks and reads are counted in the shared work counters.
 */
#include "HostFile.h"

#include "Error.h"
#include "WorkCounters.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace trees::host {

namespace {

std::string systemReason()
{
    return std::strerror(errno);
}

// Without blocking, so a FIFO in a regular file's place cannot hang the open. A regular file's
// reads do not heed the flag, so it is left on: clearing it would cost two calls per file.
fat::FileDescriptor openForReading(const std::string &path)
{
    return fat::FileDescriptor(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
}

bool examine(int fd, struct stat &status)
{
    ++fat::workCounters.hostExaminations;
    return ::fstat(fd, &status) == 0;
}

} // namespace

std::string childPath(const std::string &folder, const std::string &name)
{
    std::string path;
    // Reserves the exact length, slash included: "docs" and "a.txt" need 4 + 1 + 5 = 10 bytes.
    path.reserve(folder.size() + 1 + name.size());
    path += folder;
    path += '/';
    path += name;
    return path;
}

// Takes over a descriptor already examined and found regular, so it repeats no check.
FileSource::FileSource(const std::string &path, fat::FileDescriptor descriptor, const struct stat &status)
    : filePath(path)
    , fd(std::move(descriptor))
    , fileSize(static_cast<std::uint64_t>(status.st_size))
    , fileStatus(HostStatus::of(status))
{
}

FileSource::FileSource(const std::string &path)
    : filePath(path)
{
    fd = openForReading(path);
    if (!fd.isOpen())
        throw fat::Error(fat::ErrorKind::HostIo, "cannot open " + path + ": " + systemReason());
    struct stat status {};
    if (!examine(fd.get(), status) || !S_ISREG(status.st_mode)) {
        const std::string reason = S_ISREG(status.st_mode) ? systemReason() : "not a regular file";
        throw fat::Error(fat::ErrorKind::HostIo, "cannot copy " + path + ": " + reason);
    }
    // The size as it was at opening; read does not consult it and returns whatever the file holds
    // by then.
    fileSize = static_cast<std::uint64_t>(status.st_size);
    fileStatus = HostStatus::of(status);
}

std::optional<FileSource> FileSource::openIfRegular(const std::string &path)
{
    fat::FileDescriptor descriptor = openForReading(path);
    struct stat status {};
    // The order matters: the descriptor must be open before it is examined, and the mode means
    // something only after that succeeded.
    if (!descriptor.isOpen() || !examine(descriptor.get(), status) || !S_ISREG(status.st_mode))
        return std::nullopt;
    return FileSource(path, std::move(descriptor), status);
}

std::size_t FileSource::read(std::uint8_t *buffer, std::size_t length)
{
    for (;;) {
        ++fat::workCounters.hostFileReads;
        const ssize_t got = ::read(fd.get(), buffer, length);
        // May be fewer bytes than asked for; 0 means the end of the file.
        if (got >= 0)
            return static_cast<std::size_t>(got);
        // A signal that interrupts the call before any data arrives is no error, so the read is
        // tried again, and counted again.
        if (errno != EINTR)
            throw fat::Error(fat::ErrorKind::HostIo, "cannot read " + filePath + ": " + systemReason());
    }
}

} // namespace trees::host
