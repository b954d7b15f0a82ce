/*
 * Decides whether a host entry is copied as a file, entered as a folder or skipped with a reason.
 * Both ways of examining first look at the entry itself, then at the target if it is a link, and
 * pass the resulting status to one shared set of rules, so they judge alike. An entry that cannot
 * be looked at throws, whereas a link that cannot be followed is only skipped.
 */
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
    // Kind starts as Skipped, so only the reason needs setting; the status stays zeroed and must
    // not be taken for the entry's.
    HostEntry entry;
    entry.skipReason = std::move(reason);
    return entry;
}

// Decides what a looked-at entry is from its status `st` (of what a link leads to);
// `linkFailure` is the errno of following a link, 0 if none.
HostEntry classified(const struct stat &st, bool throughLink, int linkFailure,
                     const std::vector<HostFileToSkip> &filesToSkip)
{
    // Tested before the mode, because after a failed follow the status does not describe a target.
    if (linkFailure != 0)
        return skipped(std::string("broken symbolic link (") + std::strerror(linkFailure) + ")");
    if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode))
        return skipped(std::string(specialKind(st.st_mode)) + ", never opened");
    HostEntry entry;
    entry.status = HostStatus::of(st);
    entry.throughLink = throughLink;
    // Only regular files are compared with the list; a folder is never left out by it.
    if (S_ISREG(st.st_mode)) {
        if (const HostFileToSkip *file = fileToSkip(entry.id(), filesToSkip))
            return skipped(file->reason);
    }
    entry.kind = S_ISDIR(st.st_mode) ? HostEntry::Kind::Directory : HostEntry::Kind::File;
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
    struct stat st {};
    ++fat::workCounters.hostExaminations;
    if (::lstat(hostPath.c_str(), &st) != 0)
        throw fat::Error(fat::ErrorKind::HostIo, "cannot examine " + hostPath + ": " + std::strerror(errno));
    // Taken now because the second call below overwrites the status with the target's.
    const bool link = S_ISLNK(st.st_mode);
    int linkFailure = 0;
    if (link) {
        ++fat::workCounters.hostExaminations;
        if (::stat(hostPath.c_str(), &st) != 0)
            linkFailure = errno;
    }
    return classified(st, link, linkFailure, filesToSkip);
}

HostEntry HostEntry::examineAt(int folderFd, const std::string &name, unsigned char listedType,
                               const std::string &folderPath)
{
    struct stat st {};
    ++fat::workCounters.hostExaminations;
    // A listed file or folder is no link, so one call settles it. For other types, DT_UNKNOWN
    // included, the first call must not follow links, or S_ISLNK below could never be true; a link
    // then costs a second call.
    const bool noLink = listedType == DT_REG || listedType == DT_DIR;
    if (::fstatat(folderFd, name.c_str(), &st, noLink ? 0 : AT_SYMLINK_NOFOLLOW) != 0) {
        // Saved before the message is put together, as building the path may change errno.
        const int error = errno;
        throw fat::Error(fat::ErrorKind::HostIo,
                         "cannot examine " + host::childPath(folderPath, name) + ": " + std::strerror(error));
    }
    const bool link = S_ISLNK(st.st_mode);
    int linkFailure = 0;
    if (link) {
        ++fat::workCounters.hostExaminations;
        if (::fstatat(folderFd, name.c_str(), &st, 0) != 0)
            linkFailure = errno;
    }
    return classified(st, link, linkFailure, {});
}

} // namespace trees
