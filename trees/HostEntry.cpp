#include "HostEntry.h"

#include "Error.h"
#include "WorkCounters.h"

#include <cerrno>
#include <cstring>

namespace fat {

namespace {

const char *specialKind(mode_t mode)
{
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISSOCK(mode))
        return "a socket";
    if (S_ISCHR(mode))
        return "a character device";
    if (S_ISBLK(mode))
        return "a block device";
    return "not a regular file or folder";
}

HostEntry skipped(std::string reason)
{
    HostEntry entry;
    entry.skipReason = std::move(reason);
    return entry;
}

} // namespace

HostEntry HostEntry::examine(const std::string &hostPath, const std::vector<HostFileToSkip> &filesToSkip)
{
    HostEntry entry;
    ++workCounters.hostExaminations;
    if (::lstat(hostPath.c_str(), &entry.status) != 0)
        throw Error(ErrorKind::HostIo, "cannot examine " + hostPath + ": " + std::strerror(errno));
    if (S_ISLNK(entry.status.st_mode)) {
        ++workCounters.hostExaminations;
        if (::stat(hostPath.c_str(), &entry.status) != 0)
            return skipped(std::string("broken symbolic link (") + std::strerror(errno) + ")");
    }
    if (!S_ISDIR(entry.status.st_mode) && !S_ISREG(entry.status.st_mode))
        return skipped(std::string(specialKind(entry.status.st_mode)) + ", never opened");
    if (S_ISREG(entry.status.st_mode)) {
        for (const HostFileToSkip &file : filesToSkip) {
            if (file.id == entry.id())
                return skipped(file.reason);
        }
    }
    entry.kind = S_ISDIR(entry.status.st_mode) ? Kind::Directory : Kind::File;
    return entry;
}

} // namespace fat
