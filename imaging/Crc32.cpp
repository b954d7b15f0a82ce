#include "Crc32.h"

#include <zlib.h>

#include <algorithm>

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

std::uint32_t Crc32::of(const void *data, std::size_t length)
{
    Crc32 crc;
    crc.update(data, length);
    return crc.value();
}
