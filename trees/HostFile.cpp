#include "HostFile.h"

#include "Error.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace fat::host {

namespace {

std::string systemReason()
{
    return std::strerror(errno);
}

} // namespace

std::vector<std::string> sortedNames(const std::string &folder)
{
    std::unique_ptr<DIR, int (*)(DIR *)> dir(::opendir(folder.c_str()), ::closedir);
    if (!dir)
        throw Error(ErrorKind::HostIo, "cannot read the folder " + folder + ": " + systemReason());
    std::vector<std::string> names;
    for (;;) {
        errno = 0;
        const dirent *item = ::readdir(dir.get());
        if (item == nullptr) {
            if (errno != 0)
                throw Error(ErrorKind::HostIo, "cannot read the folder " + folder + ": " + systemReason());
            break;
        }
        const std::string name = item->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

FileSource::FileSource(const std::string &path)
    : filePath(path)
{
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        throw Error(ErrorKind::HostIo, "cannot open " + path + ": " + systemReason());
    if (::fstat(fd, &fileStatus) != 0 || !S_ISREG(fileStatus.st_mode)) {
        const std::string reason = S_ISREG(fileStatus.st_mode) ? systemReason() : "not a regular file";
        ::close(fd);
        fd = -1;
        throw Error(ErrorKind::HostIo, "cannot copy " + path + ": " + reason);
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    fileSize = static_cast<std::uint64_t>(fileStatus.st_size);
    fileId = HostFileId{fileStatus.st_dev, fileStatus.st_ino};
}

FileSource::~FileSource()
{
    if (fd >= 0)
        ::close(fd);
}

std::size_t FileSource::read(std::uint8_t *buffer, std::size_t length)
{
    for (;;) {
        const ssize_t got = ::read(fd, buffer, length);
        if (got >= 0)
            return static_cast<std::size_t>(got);
        if (errno != EINTR)
            throw Error(ErrorKind::HostIo, "cannot read " + filePath + ": " + systemReason());
    }
}

} // namespace fat::host
