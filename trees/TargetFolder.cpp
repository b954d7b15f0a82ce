#include "TargetFolder.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::runtime_error systemFailure(const std::string &what)
{
    return std::runtime_error(what + ": " + std::strerror(errno));
}

// The folder at `path`, or -1 when nothing is there; throws when something else is.
int openExistingFolder(const std::string &path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0)
        return fd;
    if (errno == ENOENT)
        return -1;
    if (errno == ENOTDIR)
        throw std::runtime_error(path + " exists and is not a folder");
    throw systemFailure("cannot open " + path);
}

} // namespace

TargetFolder::TargetFolder(std::string path)
    : folderPath(std::move(path))
{
    const int existing = openExistingFolder(folderPath);
    if (existing < 0)
        return;
    try {
        requireEmpty(existing);
    } catch (...) {
        ::close(existing);
        throw;
    }
    ::close(existing);
}

TargetFolder::~TargetFolder()
{
    if (fd >= 0)
        ::close(fd);
}

int TargetFolder::open()
{
    if (fd >= 0)
        return fd;
    if (::mkdir(folderPath.c_str(), 0777) != 0 && errno != EEXIST)
        throw systemFailure("cannot create the folder " + folderPath);
    const int opened = openExistingFolder(folderPath);
    if (opened < 0)
        throw std::runtime_error("the folder " + folderPath + " vanished as it was made");
    try {
        requireEmpty(opened);   // again: something may have come in since the first look
    } catch (...) {
        ::close(opened);
        throw;
    }
    fd = opened;
    return fd;
}

int TargetFolder::openMadeFolder(int parentFd, const std::string &name)
{
    return ::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

void TargetFolder::requireEmpty(int folderFd) const
{
    // fdopendir takes the descriptor it is given; a copy leaves ours open.
    const int copy = ::dup(folderFd);
    DIR *listing = copy < 0 ? nullptr : ::fdopendir(copy);
    if (listing == nullptr) {
        const int error = errno;
        if (copy >= 0)
            ::close(copy);
        errno = error;
        throw systemFailure("cannot read the folder " + folderPath);
    }
    bool empty = true;
    errno = 0;
    while (const dirent *entry = ::readdir(listing)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
            empty = false;
            break;
        }
    }
    const int error = errno;
    ::closedir(listing);
    if (error != 0) {
        errno = error;
        throw systemFailure("cannot read the folder " + folderPath);
    }
    if (!empty)
        throw std::runtime_error(folderPath + " is not empty; extract into a new or empty folder");
}
