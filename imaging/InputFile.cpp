/*
 * Reads a regular file through one descriptor, in sequence or at a given offset, and finds where
 * its data and holes start. The constructor checks the file and records its length, which later
 * caps the results of the hole probes. Sequential reads depend on the descriptor's position; the
 * positioned read leaves it alone, and the probes save and restore it. Reads interrupted by a
 * signal are retried, and other read errors throw.
 */
#include "InputFile.h"

#include "Error.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace imaging {

InputFile::InputFile(const std::string &filePath)
    : path(filePath)
{
    // Without O_NONBLOCK, opening a FIFO that has no writer would block before the type check
    // below.
    fd = fat::FileDescriptor(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (!fd.isOpen() || ::fstat(fd.get(), &st) != 0)
        throw fat::Error(fat::ErrorKind::HostIo, "cannot read " + path + ": " + std::strerror(errno));
    if (!S_ISREG(st.st_mode))
        throw fat::Error(fat::ErrorKind::WrongType, path + " is not a regular file");
    length = static_cast<std::uint64_t>(st.st_size);
}

std::size_t InputFile::read(std::uint8_t *into, std::size_t capacity)
{
    for (;;) {
        const ssize_t got = ::read(fd.get(), into, capacity);
        if (got >= 0)
            return static_cast<std::size_t>(got);
        if (errno != EINTR)
            throw fat::Error(fat::ErrorKind::HostIo, "cannot read " + path + ": " + std::strerror(errno));
    }
}

std::size_t InputFile::readFully(std::uint8_t *into, std::size_t capacity)
{
    std::size_t got = 0;
    while (got < capacity) {
        // A read may return less than asked before the end, so only 0 ends the loop: with capacity
        // 10, pieces of 6, 3 and 0 give 9.
        const std::size_t piece = read(into + got, capacity - got);
        if (piece == 0)
            break;
        got += piece;
    }
    return got;
}

std::size_t InputFile::readAt(std::uint64_t offset, std::uint8_t *into, std::size_t capacity)
{
    for (;;) {
        const ssize_t got = ::pread(fd.get(), into, capacity, static_cast<off_t>(offset));
        if (got >= 0)
            return static_cast<std::size_t>(got);
        if (errno != EINTR)
            throw fat::Error(fat::ErrorKind::HostIo, "cannot read " + path + ": " + std::strerror(errno));
    }
}

// lseek() moves the position read() goes on from, so each probe puts it back.
std::uint64_t InputFile::dataFrom(std::uint64_t offset) const
{
    if (offset >= length)
        return length;
    const off_t position = ::lseek(fd.get(), 0, SEEK_CUR);
    const off_t data = ::lseek(fd.get(), static_cast<off_t>(offset), SEEK_DATA);
    // Saved at once, because the lseek() that restores the position may overwrite errno.
    const int error = errno;
    ::lseek(fd.get(), position, SEEK_SET);
    if (data >= 0)
        return std::min(static_cast<std::uint64_t>(data), length);
    // Any other error counts the bytes at the offset as data: the caller may read zeros needlessly
    // but misses nothing.
    return error == ENXIO ? length : offset;   // ENXIO: only a hole is left
}

std::uint64_t InputFile::holeFrom(std::uint64_t offset) const
{
    if (offset >= length)
        return length;
    const off_t position = ::lseek(fd.get(), 0, SEEK_CUR);
    const off_t hole = ::lseek(fd.get(), static_cast<off_t>(offset), SEEK_HOLE);
    ::lseek(fd.get(), position, SEEK_SET);
    // The end of a file counts as a hole, so a file without gaps gives its length, and so does a
    // failed probe.
    return hole >= 0 ? std::min(static_cast<std::uint64_t>(hole), length) : length;
}

} // namespace imaging
