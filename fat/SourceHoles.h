#pragma once

#include <cstdint>

namespace fat {

// What lies in the next `length` bytes of a host file from its current position: a hole (bytes
// that read as zeros and take no disk), then data.
struct HoleThenData
{
    std::uint64_t hole = 0;   // the position has been moved past it
    std::uint64_t data = 0;   // at least 1 unless the hole takes all `length` bytes
};

// Moves the position of the open file `fd` past the hole that starts there, if any, and says how
// far the data after it goes, so a copy into zeros can pass over a sparse file's holes. A file
// that cannot tell its holes, or ends before `length` bytes (it shrank), reads as all data.
HoleThenData skipHole(int fd, std::uint64_t length);

} // namespace fat
