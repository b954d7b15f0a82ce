#include "TargetFolder.h"

#include "Error.h"
#include "FolderNames.h"

#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace trees {

namespace {

fat::Error systemFailure(const std::string &what)
{
    return fat::Error(fat::ErrorKind::HostIo, what + ": " + std::strerror(errno));
}

// The folder at `path`, or none when nothing is there; throws when something else is.
fat::FileDescriptor openExistingFolder(const std::string &path)
{
    fat::FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.isOpen())
        return fd;
    if (errno == ENOENT) {
        // A link that leads nowhere: mkdir would not make its target, and extracting through it
        // could write where the user never looked.
        std::string target(PATH_MAX, '\0');
        const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
        if (length >= 0)
            throw fat::Error(fat::ErrorKind::WrongType, path + " is a symbolic link to "
                                 + target.substr(0, static_cast<std::size_t>(length))
                                 + ", which does not exist; extract into a new or empty folder");
        return fd;
    }
    if (errno == ENOTDIR)
        throw fat::Error(fat::ErrorKind::WrongType, path + " exists and is not a folder");
    throw systemFailure("cannot open " + path);
}

} // namespace

TargetFolder::TargetFolder(std::string path)
    : folderPath(std::move(path))
{
    const fat::FileDescriptor existing = openExistingFolder(folderPath);
    if (existing.isOpen())
        requireEmpty(existing.get());
}

int TargetFolder::open()
{
    if (fd.isOpen())
        return fd.get();
    if (::mkdir(folderPath.c_str(), 0777) != 0 && errno != EEXIST)
        throw systemFailure("cannot create the folder " + folderPath);
    fat::FileDescriptor opened = openExistingFolder(folderPath);
    if (!opened.isOpen())
        throw fat::Error(fat::ErrorKind::HostIo, "the folder " + folderPath + " vanished as it was made");
    requireEmpty(opened.get());   // again: something may have come in since the first look
    fd = std::move(opened);
    return fd.get();
}

int TargetFolder::openMadeFolder(int parentFd, const std::string &name)
{
    return ::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

void TargetFolder::requireEmpty(int folderFd) const
{
    bool empty = true;
    host::forEachName(folderFd, folderPath, [&empty](const char *) {
        empty = false;
        return false;   // one entry is enough
    });
    if (!empty)
        throw fat::Error(fat::ErrorKind::Exists, folderPath + " is not empty; extract into a new or empty folder");
}

} // namespace trees
