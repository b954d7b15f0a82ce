#include "StagedImage.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

std::runtime_error systemError(const std::string &what, const std::string &path, int error)
{
    return std::runtime_error(what + " " + path + ": " + std::strerror(error));
}

class Descriptor
{
public:
    Descriptor(const std::string &filePath, int flags, mode_t mode = 0)
        : fd(::open(filePath.c_str(), flags | O_CLOEXEC, mode))
        , path(filePath)
    {
        if (fd < 0)
            throw systemError(flags & (O_WRONLY | O_RDWR) ? "cannot write" : "cannot read", path, errno);
    }
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    void close()
    {
        const int handle = fd;
        fd = -1;
        if (::close(handle) != 0)
            throw systemError("cannot write", path, errno);
    }

    int fd;
    std::string path;
};

void copyRange(const Descriptor &from, const Descriptor &to, off_t start, off_t end)
{
    std::vector<char> buffer;
    off_t at = start;
    while (at < end) {
        const std::size_t want = static_cast<std::size_t>(std::min<off_t>(end - at, 8 << 20));
        loff_t in = at, out = at;
        const ssize_t copied = ::copy_file_range(from.fd, &in, to.fd, &out, want, 0);
        if (copied > 0) {
            at += copied;
            continue;
        }
        if (copied == 0)
            throw std::runtime_error(from.path + " became shorter while it was copied");
        if (errno == EINTR)
            continue;
        if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
            throw systemError("cannot copy", from.path, errno);
        // Across file systems: read and write.
        buffer.resize(want);
        const ssize_t got = ::pread(from.fd, buffer.data(), want, at);
        if (got <= 0)
            throw systemError("cannot read", from.path, got < 0 ? errno : EIO);
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::pwrite(to.fd, buffer.data() + done, static_cast<std::size_t>(got - done), at + done);
            if (put < 0 && errno != EINTR)
                throw systemError("cannot write", to.path, errno);
            if (put > 0)
                done += put;
        }
        at += got;
    }
}

} // namespace

StagedImage::StagedImage(const std::string &finalPath)
    : target(finalPath)
{
    const std::size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    std::string pattern = folder + "." + name + ".partial-XXXXXX";
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0)
        throw systemError("cannot write", target, errno);
    ::close(fd);
    temporary = pattern;
}

StagedImage::~StagedImage()
{
    if (!temporary.empty())
        ::unlink(temporary.c_str());
}

void StagedImage::commit()
{
    // A new image gets the usual permissions less the umask, as a plainly created file would.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::chmod(temporary.c_str(), 0666 & ~mask);
    if (::rename(temporary.c_str(), target.c_str()) != 0)
        throw systemError("cannot write", target, errno);
    temporary.clear();
}

void makeEmptyFile(const std::string &path, std::uint64_t size)
{
    Descriptor file(path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (::ftruncate(file.fd, static_cast<off_t>(size)) != 0)
        throw systemError("cannot write", path, errno);
    file.close();
}

void copyKeepingHoles(const std::string &source, const std::string &path)
{
    Descriptor from(source, O_RDONLY);
    struct stat st {};
    if (::fstat(from.fd, &st) != 0)
        throw systemError("cannot read", source, errno);
    if (!S_ISREG(st.st_mode))
        throw std::runtime_error(source + " is not a regular file");
    Descriptor to(path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (::ftruncate(to.fd, st.st_size) != 0)
        throw systemError("cannot write", path, errno);
    off_t at = 0;
    while (at < st.st_size) {
        const off_t data = ::lseek(from.fd, at, SEEK_DATA);
        if (data < 0) {
            if (errno == ENXIO)
                break;   // only a hole is left
            copyRange(from, to, at, st.st_size);   // the system cannot tell holes: copy it all
            break;
        }
        off_t hole = ::lseek(from.fd, data, SEEK_HOLE);
        if (hole < 0)
            hole = st.st_size;
        copyRange(from, to, data, hole);
        at = hole;
    }
    to.close();
}
