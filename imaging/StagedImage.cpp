#include "StagedImage.h"

#include "Error.h"
#include "FileDescriptor.h"
#include "WholeWrite.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace imaging {

namespace {

fat::Error systemError(const std::string &what, const std::string &path, int error)
{
    return fat::Error(fat::ErrorKind::HostIo, what + " " + path + ": " + std::strerror(error));
}

// Opens `path` or throws with the system's reason, named as the user knows the file.
fat::FileDescriptor opened(const std::string &path, int flags, mode_t mode = 0)
{
    fat::FileDescriptor fd(::open(path.c_str(), flags | O_CLOEXEC, mode));
    if (!fd.isOpen())
        throw systemError(flags & (O_WRONLY | O_RDWR) ? "cannot write" : "cannot read", path, errno);
    return fd;
}

void closeWritten(fat::FileDescriptor &fd, const std::string &path)
{
    if (!fd.close())
        throw systemError("cannot write", path, errno);
}

void copyRange(const fat::FileDescriptor &from, const std::string &fromPath, const fat::FileDescriptor &to,
               const std::string &toPath, off_t start, off_t end)
{
    std::vector<char> buffer;
    off_t at = start;
    while (at < end) {
        const std::size_t want = static_cast<std::size_t>(std::min<off_t>(end - at, 8 << 20));
        loff_t in = at, out = at;
        const ssize_t copied = ::copy_file_range(from.get(), &in, to.get(), &out, want, 0);
        if (copied > 0) {
            at += copied;
            continue;
        }
        if (copied == 0)
            throw fat::Error(fat::ErrorKind::HostIo, fromPath + " became shorter while it was copied");
        if (errno == EINTR)
            continue;
        if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
            throw systemError("cannot copy", fromPath, errno);
        // Across file systems: read and write.
        buffer.resize(want);
        const ssize_t got = ::pread(from.get(), buffer.data(), want, at);
        if (got <= 0)
            throw systemError("cannot read", fromPath, got < 0 ? errno : EIO);
        const int error = fat::writeWhole(to.get(), buffer.data(), static_cast<std::size_t>(got), at);
        if (error != 0)
            throw systemError("cannot write", toPath, error);
        at += got;
    }
}

} // namespace

StagedImage::StagedImage(const std::string &finalPath)
    : scratch(finalPath)
{
}

void makeEmptyFile(const std::string &path, std::uint64_t size)
{
    fat::FileDescriptor file = opened(path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (::ftruncate(file.get(), static_cast<off_t>(size)) != 0)
        throw systemError("cannot write", path, errno);
    closeWritten(file, path);
}

void copyKeepingHoles(const std::string &source, const std::string &path)
{
    const fat::FileDescriptor from = opened(source, O_RDONLY);
    struct stat st {};
    if (::fstat(from.get(), &st) != 0)
        throw systemError("cannot read", source, errno);
    if (!S_ISREG(st.st_mode))
        throw fat::Error(fat::ErrorKind::WrongType, source + " is not a regular file");
    fat::FileDescriptor to = opened(path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (::ftruncate(to.get(), st.st_size) != 0)
        throw systemError("cannot write", path, errno);
    off_t at = 0;
    while (at < st.st_size) {
        const off_t data = ::lseek(from.get(), at, SEEK_DATA);
        if (data < 0) {
            if (errno == ENXIO)
                break;   // only a hole is left
            copyRange(from, source, to, path, at, st.st_size);   // the system cannot tell holes: copy it all
            break;
        }
        off_t hole = ::lseek(from.get(), data, SEEK_HOLE);
        if (hole < 0)
            hole = st.st_size;
        copyRange(from, source, to, path, data, hole);
        at = hole;
    }
    closeWritten(to, path);
}

} // namespace imaging
