/*
 * Gives access to a volume inside a regular host file. Offsets count from the start of the volume;
 * bounds.offset is added only at the system call. Small reads pass through a read-ahead window and
 * large ones go straight to the file, while writes go out directly, through a staging buffer that
 * joins adjoining pieces, or as a copy made by the kernel. Two rules keep these views in step:
 * staged bytes are flushed before any read, direct write or copy, and whatever changes the file
 * empties the window.
 */
#include "ImageFile.h"

#include "Error.h"
#include "WholeWrite.h"
#include "WorkCounters.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace fat {

namespace {

constexpr std::size_t windowSize = 1024 * 1024;
constexpr std::size_t firstWindowFill = 64 * 1024;   // doubled at each refill: a lone read stays cheap
// Must not exceed firstWindowFill: a refill starts at the offset asked for, so it then covers the
// whole request unless the volume's bytes end first.
constexpr std::size_t windowedReadLimit = 64 * 1024;   // larger reads go straight to the caller

// One probe serves all ImageFile objects; as a local static it exists by the time it is first
// used.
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

void ImageFile::requireInRange(std::uint64_t offset, std::uint64_t length) const
{
    if (!bounds.holds(offset, length))
        throw Error(ErrorKind::Unsupported,
                    "cannot write " + std::to_string(length) + " bytes at byte " + std::to_string(offset)
                        + " of the volume in " + filePath + ": " + bounds.containerName() + " ends at byte "
                        + std::to_string(*bounds.length));
}

ImageFile::ImageFile(const std::string &path, bool forWriting, std::uint64_t start)
    : ImageFile(path, forWriting, ImageRange{start, std::nullopt, ImageRange::Container::WholeFile})
{
}

ImageFile::ImageFile(const std::string &path, bool forWriting, const ImageRange &range)
    : filePath(path)
    , bounds(range)
    , writable(forWriting)
    , windowFill(firstWindowFill)
{
    // O_NONBLOCK keeps the open from waiting on a pipe that has no writer, so the S_ISREG test
    // below can refuse it. EISDIR comes only from opening for writing; a folder opened for reading
    // is caught by that same test.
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
    // A range that starts past the end of the file gives size 0 instead of wrapping. With a 10 MiB
    // file and a range of 4 MiB at 1 MiB, this gives 9 MiB, which the range then cuts to 4.
    fileSize = wholeFile > bounds.offset ? wholeFile - bounds.offset : 0;
    // What lies past the range is another partition's, never the volume's: it reads as zeros, as
    // past the end of a file, and the window that reads ahead stops there too.
    if (bounds.length)
        fileSize = std::min(fileSize, *bounds.length);
    fileId = HostFileId{st.st_dev, st.st_ino};
}

void ImageFile::read(std::uint64_t offset, void *buffer, std::size_t length) const
{
    flush();
    if (length <= windowedReadLimit && readFromWindow(offset, buffer, length))
        return;
    readNow(offset, static_cast<std::uint8_t *>(buffer), length);
}

bool ImageFile::readFromWindow(std::uint64_t offset, void *buffer, std::size_t length) const
{
    const auto holds = [&] { return offset >= windowOffset && offset + length <= windowOffset + windowLength; };
    if (!holds()) {
        if (offset >= fileSize)
            return false;   // past the end: zeros, read below
        if (!window)
            window.reset(new std::uint8_t[windowSize]);   // left uninitialised: filled before use
        // Emptied before the refill: if readNow throws halfway, the old offset must not vouch for
        // overwritten bytes.
        windowLength = 0;
        const std::size_t filled = static_cast<std::size_t>(std::min<std::uint64_t>(windowFill, fileSize - offset));
        // Successive refills ask for 64, 128, 256 and 512 KiB, then 1 MiB from the fifth on; the
        // amount never shrinks again.
        windowFill = std::min(windowSize, windowFill * 2);
        readNow(offset, window.get(), filled);
        windowOffset = offset;
        windowLength = filled;
        // With 100 bytes in the file, a read of 50 at 80 fills the window with only 20; readNow
        // then serves the request, adding 30 zeros.
        if (!holds())
            return false;   // runs past the end of the file
    }
    std::memcpy(buffer, window.get() + (offset - windowOffset), length);
    return true;
}

void ImageFile::readNow(std::uint64_t offset, std::uint8_t *out, std::size_t length) const
{
    while (length > 0) {
        if (offset >= fileSize) {
            std::memset(out, 0, length);   // past the end of a short image: free clusters, all zero
            return;
        }
        const std::size_t inFile = static_cast<std::size_t>(std::min<std::uint64_t>(length, fileSize - offset));
        const ssize_t got = ::pread(fd.get(), out, inFile, static_cast<off_t>(bounds.offset + offset));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            fail("cannot read");
        }
        // The file has become shorter than fileSize says; the rest reads as zeros, like any place
        // past the end.
        if (got == 0) {
            std::memset(out, 0, length);
            return;
        }
        workCounters.imageBytesRead += static_cast<std::uint64_t>(got);
        out += got;
        offset += static_cast<std::uint64_t>(got);
        length -= static_cast<std::size_t>(got);
    }
}

void ImageFile::write(std::uint64_t offset, const void *buffer, std::size_t length)
{
    // Checked before the flush, so a refused write leaves the staged bytes waiting as they were.
    requireInRange(offset, length);
    probe(offset, length);
    flush();
    writeNow(offset, buffer, length);
}

// Hands out room for the caller to fill before its next call on this object, since the bytes count
// as staged at once and a later call may write them out.
std::uint8_t *ImageFile::stage(std::uint64_t offset, std::size_t length)
{
    if (length > stagingCapacity)
        throw Error(ErrorKind::Unsupported, "cannot stage " + std::to_string(length) + " bytes for " + filePath
                    + ": at most " + std::to_string(stagingCapacity) + " are staged at once");
    requireInRange(offset, length);
    probe(offset, length);
    // Only a piece that starts where the last one ended can join: after 4096 bytes at 8192, one at
    // 12288 is appended, while any other offset first sends out what is waiting.
    if (stagedLength > 0 && (offset != stagedOffset + stagedLength || stagedLength + length > stagingCapacity))
        flush();
    if (!staging)
        staging.reset(new std::uint8_t[stagingCapacity]);   // left uninitialised: every byte is filled before use
    if (stagedLength == 0)
        stagedOffset = offset;
    std::uint8_t *room = staging.get() + stagedLength;
    stagedLength += length;
    return room;
}

void ImageFile::flush() const
{
    if (stagedLength == 0)
        return;
    const std::size_t length = std::exchange(stagedLength, 0);   // not written twice after a failure
    writeNow(stagedOffset, staging.get(), length);
}

void ImageFile::writeNow(std::uint64_t offset, const void *buffer, std::size_t length) const
{
    // Emptied before the write, so that even one that fails partway leaves no outdated bytes to be
    // read.
    windowLength = 0;
    const int error = writeWhole(fd.get(), buffer, length, static_cast<std::int64_t>(bounds.offset + offset),
                                 &workCounters.imageWrites);
    // writeWhole returns the error number, and fail looks for it in errno.
    if (error != 0) {
        errno = error;
        fail("cannot write to");
    }
    workCounters.imageBytesWritten += length;
    // A write past the old end must raise this, or reads there would still give zeros.
    fileSize = std::max(fileSize, offset + length);
}

// May copy less than asked, so the caller goes on from the returned count; 0 means the source has
// ended. Nothing returned means this call copied no bytes and they must be written another way.
std::optional<std::size_t> ImageFile::copyFrom(int sourceFd, std::uint64_t offset, std::size_t length)
{
    requireInRange(offset, length);
    probe(offset, length);
    flush();
    windowLength = 0;
    for (;;) {
        ++workCounters.imageWrites;
        loff_t target = static_cast<loff_t>(bounds.offset + offset);
        // The null offset makes the kernel read at sourceFd's own position and advance it, so
        // repeated calls continue through the source.
        const ssize_t copied = ::copy_file_range(sourceFd, nullptr, fd.get(), &target, length, 0);
        if (copied >= 0) {
            workCounters.imageBytesWritten += static_cast<std::uint64_t>(copied);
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
    // Flushed while the descriptor is still open, so a failed last write is reported too.
    flush();
    if (!fd.close())
        fail("cannot close");
}

// Takes the reason from errno, so it must be called before anything else can change it.
void ImageFile::fail(const std::string &what) const
{
    throw Error(ErrorKind::HostIo, what + " " + filePath + ": " + std::strerror(errno));
}

} // namespace fat
