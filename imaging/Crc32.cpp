#include "Crc32.h"

#include <zlib.h>

#include <algorithm>

namespace imaging {

void Crc32::update(const void *data, std::size_t length)
{
    const auto *bytes = static_cast<const Bytef *>(data);
    // zlib takes a 32-bit length; larger pieces go in several calls.
    while (length > 0) {
        const uInt piece = static_cast<uInt>(std::min<std::size_t>(length, 1u << 30));
        crc = static_cast<std::uint32_t>(crc32(crc, bytes, piece));
        bytes += piece;
        length -= piece;
    }
}

// With no bytes coming in, the CRC register is only multiplied by x each bit, so zlib's shift
// (crc32_combine with a second CRC of 0) gives the register after the zeros. The CRC of the
// zeros alone starts from the register's all-ones start and is inverted at the end like any.
void Crc32::updateZeros(std::uint64_t length)
{
    // z_off_t may have 32 bits: pieces of 1 GiB fit it.
    while (length > 0) {
        const auto piece = static_cast<z_off_t>(std::min<std::uint64_t>(length, 1u << 30));
        const uLong zerosAlone = ~crc32_combine(0xFFFFFFFFul, 0, piece) & 0xFFFFFFFFul;
        crc = static_cast<std::uint32_t>(crc32_combine(crc, zerosAlone, piece));
        length -= static_cast<std::uint64_t>(piece);
    }
}

std::uint32_t Crc32::of(const void *data, std::size_t length)
{
    Crc32 crc;
    crc.update(data, length);
    return crc.value();
}

} // namespace imaging
