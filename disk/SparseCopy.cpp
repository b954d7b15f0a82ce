/*
 * Copies a file into an already open output at a given offset, leaving out holes and blocks of
 * zeros. The source is walked from one stretch of data to the next, and each stretch is read in
 * blocks of at most 1 MiB. Skipped parts are not written at all, so the copy is exact only where
 * the output already reads as zeros.
 */
#include "SparseCopy.h"

#include "FileDescriptor.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace disk {
namespace {

constexpr std::size_t blockBytes = 1 << 20;

std::runtime_error readError(const std::string &path, int error)
{
    return std::runtime_error("cannot read " + path + ": " + std::strerror(error));
}

bool allZero(const std::vector<char> &buffer, std::size_t length)
{
    return std::all_of(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(length),
                       [](char c) { return c == 0; });
}

// The next stretch of data at or after `at`: [start, end), or start == size when only holes remain.
std::pair<off_t, off_t> nextData(int fd, off_t at, off_t size)
{
    const off_t start = ::lseek(fd, at, SEEK_DATA);
    if (start < 0)
        return {size, size};   // ENXIO: no data past `at`; other errors: read it all the plain way below
    // Moving the file position here does no harm, since the data is read with pread. The end is
    // capped at the size taken at the start, so later growth is ignored.
    const off_t end = ::lseek(fd, start, SEEK_HOLE);
    return {start, end < 0 ? size : std::min(end, size)};
}

} // namespace

std::uint64_t copySparse(const std::string &sourcePath, imaging::output::ReplacingFile &out, std::uint64_t offset)
{
    fat::FileDescriptor source(::open(sourcePath.c_str(), O_RDONLY | O_CLOEXEC));
    if (!source.isOpen())
        throw readError(sourcePath, errno);
    struct stat st {};
    if (::fstat(source.get(), &st) != 0)
        throw readError(sourcePath, errno);
    const off_t size = st.st_size;
    std::vector<char> buffer(blockBytes);
    std::uint64_t written = 0;
    for (off_t at = 0; at < size;) {
        const auto [start, end] = nextData(source.get(), at, size);
        for (off_t block = start; block < end;) {
            const std::size_t want = static_cast<std::size_t>(std::min<off_t>(end - block, blockBytes));
            const ssize_t got = ::pread(source.get(), buffer.data(), want, block);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                throw got < 0 ? readError(sourcePath, errno)
                              : std::runtime_error(sourcePath + " became shorter while it was copied");
            const std::size_t length = static_cast<std::size_t>(got);
            // Stored zeros are skipped just like holes, and the returned count covers only the
            // bytes handed to writeAt.
            if (!allZero(buffer, length)) {
                out.writeAt(offset + static_cast<std::uint64_t>(block), buffer.data(), length);
                written += length;
            }
            // Advances by what was read, not what was asked for, so a short read continues where
            // it stopped.
            block += got;
        }
        at = end;
    }
    return written;
}

} // namespace disk
