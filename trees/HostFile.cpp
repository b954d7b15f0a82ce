#include "HostFile.h"

#include "Error.h"
#include "FolderNames.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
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
    std::vector<std::string> names;
    forEachName(folder, [&names](const char *name) {
        names.emplace_back(name);
        return true;
    });
    std::sort(names.begin(), names.end());
    return names;
}

FileSource::FileSource(const std::string &path)
    : filePath(path)
{
    fd = FileDescriptor(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd.isOpen())
        throw Error(ErrorKind::HostIo, "cannot open " + path + ": " + systemReason());
    if (::fstat(fd.get(), &fileStatus) != 0 || !S_ISREG(fileStatus.st_mode)) {
        const std::string reason = S_ISREG(fileStatus.st_mode) ? systemReason() : "not a regular file";
        throw Error(ErrorKind::HostIo, "cannot copy " + path + ": " + reason);
    }
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags >= 0)
        ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    fileSize = static_cast<std::uint64_t>(fileStatus.st_size);
    fileId = HostFileId{fileStatus.st_dev, fileStatus.st_ino};
}

std::size_t FileSource::read(std::uint8_t *buffer, std::size_t length)
{
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer, length);
        if (got >= 0)
            return static_cast<std::size_t>(got);
        if (errno != EINTR)
            throw Error(ErrorKind::HostIo, "cannot read " + filePath + ": " + systemReason());
    }
}

} // namespace fat::host
