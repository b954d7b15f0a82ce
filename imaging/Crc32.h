#pragma once

#include <cstddef>
#include <cstdint>

namespace imaging {

// The standard CRC-32 (zlib's), fed in pieces of any size so a payload is never held whole.
class Crc32
{
public:
    void update(const void *data, std::size_t length);
    // As update() with `length` zero bytes, in a time that does not grow with their number.
    void updateZeros(std::uint64_t length);
    std::uint32_t value() const { return crc; }

    static std::uint32_t of(const void *data, std::size_t length);

private:
    std::uint32_t crc = 0;
};

} // namespace imaging
