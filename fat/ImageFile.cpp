#include "ImageFile.h"

#include "Error.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fat {

namespace {

ImageFile::WriteProbe &writeProbe()
{
    static ImageFile::WriteProbe probe;
    return probe;
}

} // namespace

void ImageFile::setWriteProbe(WriteProbe probe)
{
    writeProbe() = std::move(probe);
}

void ImageFile::probe(std::uint64_t offset, std::size_t length) const
{
    if (writeProbe())
        writeProbe()(filePath, offset, length);
}

ImageFile::ImageFile(const std::string &path, bool writable, std::uint64_t start)
    : filePath(path)
    , start(start)
{
    fd = FileDescriptor(::open(path.c_str(), (writable ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd.isOpen() && errno == EISDIR)
        throw Error(ErrorKind::WrongType, path + " is a folder, not an image file");
    if (!fd.isOpen())
        fail("cannot open");
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        fail("cannot examine");
    if (!S_ISREG(st.st_mode))
        throw Error(ErrorKind::WrongType,
                    path + (S_ISDIR(st.st_mode) ? " is a folder, not an image file" : " is not a regular file"));
    const auto wholeFile = static_cast<std::uint64_t>(st.st_size);
    fileSize = wholeFile > start ? wholeFile - start : 0;
    fileId = HostFileId{st.st_dev, st.st_ino};
}

void ImageFile::read(std::uint64_t offset, void *buffer, std::size_t length) const
{
    auto *out = static_cast<std::uint8_t *>(buffer);
    while (length > 0) {
        if (offset >= fileSize) {
            std::memset(out, 0, length);   // past the end of a short image: free clusters, all zero
            return;
        }
        const ssize_t got = ::pread(fd.get(), out, length, static_cast<off_t>(start + offset));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            fail("cannot read");
        }
        if (got == 0) {
            std::memset(out, 0, length);
            return;
        }
        out += got;
        offset += static_cast<std::uint64_t>(got);
        length -= static_cast<std::size_t>(got);
    }
}

void ImageFile::write(std::uint64_t offset, const void *buffer, std::size_t length)
{
    probe(offset, length);
    const auto *in = static_cast<const std::uint8_t *>(buffer);
    while (length > 0) {
        const ssize_t put = ::pwrite(fd.get(), in, length, static_cast<off_t>(start + offset));
        if (put < 0) {
            if (errno == EINTR)
                continue;
            fail("cannot write to");
        }
        in += put;
        offset += static_cast<std::uint64_t>(put);
        length -= static_cast<std::size_t>(put);
        if (offset > fileSize)
            fileSize = offset;
    }
}

std::optional<std::size_t> ImageFile::copyFrom(int sourceFd, std::uint64_t offset, std::size_t length)
{
    probe(offset, length);
    for (;;) {
        loff_t target = static_cast<loff_t>(start + offset);
        const ssize_t copied = ::copy_file_range(sourceFd, nullptr, fd.get(), &target, length, 0);
        if (copied >= 0) {
            if (offset + static_cast<std::uint64_t>(copied) > fileSize)
                fileSize = offset + static_cast<std::uint64_t>(copied);
            return static_cast<std::size_t>(copied);
        }
        if (errno == EINTR)
            continue;
        if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP || errno == EBADF)
            return std::nullopt;   // across file systems, or not offered by this one
        fail("cannot write to");
    }
}

void ImageFile::close()
{
    if (!fd.close())
        fail("cannot close");
}

void ImageFile::fail(const std::string &what) const
{
    throw Error(ErrorKind::HostIo, what + " " + filePath + ": " + std::strerror(errno));
}

} // namespace fat
