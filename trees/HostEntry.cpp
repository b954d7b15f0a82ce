#include "HostEntry.h"

#include "Error.h"
#include "HostFile.h"
#include "WorkCounters.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>

namespace trees {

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

// Decides what a looked-at entry is; `linkFailure` is the errno of following a link, 0 if none.
HostEntry classified(HostEntry entry, int linkFailure, const std::vector<HostFileToSkip> &filesToSkip)
{
    if (linkFailure != 0)
        return skipped(std::string("broken symbolic link (") + std::strerror(linkFailure) + ")");
    if (!S_ISDIR(entry.status.st_mode) && !S_ISREG(entry.status.st_mode))
        return skipped(std::string(specialKind(entry.status.st_mode)) + ", never opened");
    if (S_ISREG(entry.status.st_mode)) {
        if (const HostFileToSkip *file = fileToSkip(entry.id(), filesToSkip))
            return skipped(file->reason);
    }
    entry.kind = S_ISDIR(entry.status.st_mode) ? HostEntry::Kind::Directory : HostEntry::Kind::File;
    return entry;
}

} // namespace

const HostFileToSkip *fileToSkip(const fat::HostFileId &id, const std::vector<HostFileToSkip> &filesToSkip)
{
    for (const HostFileToSkip &file : filesToSkip) {
        if (file.id == id)
            return &file;
    }
    return nullptr;
}

HostEntry HostEntry::examine(const std::string &hostPath, const std::vector<HostFileToSkip> &filesToSkip)
{
    HostEntry entry;
    ++fat::workCounters.hostExaminations;
    if (::lstat(hostPath.c_str(), &entry.status) != 0)
        throw fat::Error(fat::ErrorKind::HostIo, "cannot examine " + hostPath + ": " + std::strerror(errno));
    int linkFailure = 0;
    if (S_ISLNK(entry.status.st_mode)) {
        ++fat::workCounters.hostExaminations;
        if (::stat(hostPath.c_str(), &entry.status) != 0)
            linkFailure = errno;
    }
    return classified(std::move(entry), linkFailure, filesToSkip);
}

HostEntry HostEntry::examineAt(int folderFd, const std::string &name, unsigned char listedType,
                               const std::string &folderPath)
{
    HostEntry entry;
    ++fat::workCounters.hostExaminations;
    const bool noLink = listedType == DT_REG || listedType == DT_DIR;
    if (::fstatat(folderFd, name.c_str(), &entry.status, noLink ? 0 : AT_SYMLINK_NOFOLLOW) != 0) {
        const int error = errno;
        throw fat::Error(fat::ErrorKind::HostIo,
                         "cannot examine " + host::childPath(folderPath, name) + ": " + std::strerror(error));
    }
    int linkFailure = 0;
    if (S_ISLNK(entry.status.st_mode)) {
        ++fat::workCounters.hostExaminations;
        if (::fstatat(folderFd, name.c_str(), &entry.status, 0) != 0)
            linkFailure = errno;
    }
    return classified(std::move(entry), linkFailure, {});
}

} // namespace trees
