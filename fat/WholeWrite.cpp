/*
 * Carries a write through to its last byte although a single system call may take only part of it;
 * the descriptor version wraps write or pwrite and hands the loop to the other.
 */
#include "WholeWrite.h"

#include <cerrno>
#include <unistd.h>

namespace fat {

int writeWhole(int fd, const void *data, std::size_t length, std::int64_t offset, std::uint64_t *calls)
{
    const WriteCall write = [fd](const std::uint8_t *bytes, std::size_t count, std::int64_t at) {
        return at < 0 ? ::write(fd, bytes, count) : ::pwrite(fd, bytes, count, static_cast<off_t>(at));
    };
    return writeWhole(write, data, length, offset, calls);
}

int writeWhole(const WriteCall &write, const void *data, std::size_t length, std::int64_t offset, std::uint64_t *calls)
{
    const auto *bytes = static_cast<const std::uint8_t *>(data);
    while (length > 0) {
        if (calls)
            ++*calls;
        const ssize_t put = write(bytes, length, offset);
        // Interrupted before any byte was taken, so the same bytes are offered again; the attempt
        // still counts in `calls`.
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0)
            return errno;
        if (put == 0)
            return ENOSPC;
        bytes += put;
        length -= static_cast<std::size_t>(put);
        if (offset >= 0)
            offset += put;
    }
    return 0;
}

} // namespace fat
