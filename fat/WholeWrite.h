#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <sys/types.h>

namespace fat {

// One write system call: the bytes, how many, and where (negative: at the file's position).
// Returns what the system call returns, errno set on -1.
using WriteCall = std::function<ssize_t(const std::uint8_t *bytes, std::size_t length, std::int64_t offset)>;

// Writes all `length` bytes of `data` to `fd`: at `offset` when it is not negative, else at the
// file's position. Returns 0 once every byte is written, else the system's error number; a write
// that takes no byte at all counts as a full disk (ENOSPC) rather than being tried for ever.
// `calls`, when given, counts the system calls made.
int writeWhole(int fd, const void *data, std::size_t length, std::int64_t offset, std::uint64_t *calls = nullptr);
// The same loop over any write call, so the system's rarer answers can be played to it.
int writeWhole(const WriteCall &write, const void *data, std::size_t length, std::int64_t offset,
               std::uint64_t *calls = nullptr);

} // namespace fat
