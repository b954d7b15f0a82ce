#pragma once

#include <cstdint>
#include <vector>

namespace disk {

// Bytes of a partition table and where on the disk they go.
struct TableBytes
{
    std::uint64_t offset = 0;
    std::vector<std::uint8_t> bytes;
};

// Little-endian fields, as both tables store their numbers.
inline void putLe(std::vector<std::uint8_t> &bytes, std::size_t at, std::uint64_t value, unsigned width)
{
    for (unsigned i = 0; i < width; ++i)
        bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

inline std::uint64_t getLe(const std::uint8_t *bytes, unsigned width)
{
    std::uint64_t value = 0;
    for (unsigned i = 0; i < width; ++i)
        value |= static_cast<std::uint64_t>(bytes[i]) << (8 * i);
    return value;
}

} // namespace disk
