#include "FirmwareHeader.h"

#include <zlib.h>

#include <algorithm>
#include <array>

namespace {

using FieldArray = std::array<uint32_t, 16>;

FieldArray fieldsOf(const FirmwareHeader &h)
{
    return {h.magic_no, h.img_attr, h.img_addr, h.img_len, h.img_header_addr, h.upgrade_img_addr,
            h.org_checksum, h.upd_no, h.ver1, h.ver2, h.ver3, h.ver4, h._reserved0, h._reserved1,
            h.next_addr, h.hd_checksum};
}

void appendLittleEndian(QByteArray &out, uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.append(static_cast<char>((value >> shift) & 0xFF));
}

uint32_t readLittleEndian(const QByteArray &bytes, int offset)
{
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<uint8_t>(bytes[offset + i]);
    return value;
}

} // namespace

uint32_t crc32Of(const char *data, qint64 length)
{
    uLong crc = crc32(0L, Z_NULL, 0);
    const auto *bytes = reinterpret_cast<const Bytef *>(data);
    // zlib takes a 32-bit length; feed larger payloads in pieces.
    while (length > 0) {
        const uInt piece = static_cast<uInt>(std::min<qint64>(length, 1 << 30));
        crc = crc32(crc, bytes, piece);
        bytes += piece;
        length -= piece;
    }
    return static_cast<uint32_t>(crc);
}

FirmwareHeader FirmwareHeader::forPayload(uint32_t address, const QByteArray &payload)
{
    FirmwareHeader header;
    header.img_addr = address;
    header.img_len = static_cast<uint32_t>(payload.size());
    header.org_checksum = crc32Of(payload);
    header.hd_checksum = crc32Of(header.checkedBytes());
    return header;
}

QByteArray FirmwareHeader::toBytes() const
{
    QByteArray out;
    out.reserve(size);
    for (uint32_t field : fieldsOf(*this))
        appendLittleEndian(out, field);
    return out;
}

QByteArray FirmwareHeader::checkedBytes() const
{
    return toBytes().left(checkedSize);
}

std::optional<FirmwareHeader> FirmwareHeader::parse(const QByteArray &bytes)
{
    if (bytes.size() < size)
        return std::nullopt;
    FirmwareHeader h;
    uint32_t *fields[] = {&h.magic_no, &h.img_attr, &h.img_addr, &h.img_len, &h.img_header_addr,
                          &h.upgrade_img_addr, &h.org_checksum, &h.upd_no, &h.ver1, &h.ver2, &h.ver3,
                          &h.ver4, &h._reserved0, &h._reserved1, &h.next_addr, &h.hd_checksum};
    for (int i = 0; i < 16; ++i)
        *fields[i] = readLittleEndian(bytes, 4 * i);
    return h;
}
