#pragma once

#include <QByteArray>

#include <cstdint>
#include <optional>

// The 64-byte header in front of the volume in a firmware image: sixteen little-endian 32-bit
// fields, the last two CRC-32s over the payload and over the header's first 60 bytes.
struct FirmwareHeader
{
    static constexpr int size = 64;
    static constexpr int checkedSize = 60; // bytes covered by hd_checksum
    static constexpr uint32_t magic = 0xA0FFFF9F;
    static constexpr uint32_t attribute = 1;
    static constexpr uint32_t headerAddress = 0x2003A000;
    static constexpr uint32_t upgradeImageAddress = 0x08010000;

    uint32_t magic_no = magic;
    uint32_t img_attr = attribute;
    uint32_t img_addr = 0;
    uint32_t img_len = 0;
    uint32_t img_header_addr = headerAddress;
    uint32_t upgrade_img_addr = upgradeImageAddress;
    uint32_t org_checksum = 0;
    uint32_t upd_no = 0;
    uint32_t ver1 = 0;
    uint32_t ver2 = 0;
    uint32_t ver3 = 0;
    uint32_t ver4 = 0;
    uint32_t _reserved0 = 0;
    uint32_t _reserved1 = 0;
    uint32_t next_addr = 0;
    uint32_t hd_checksum = 0;

    // A header for `payload` at flash address `address`, both checksums computed.
    static FirmwareHeader forPayload(uint32_t address, const QByteArray &payload);

    // The 64 bytes as stored; the first 60 are what hd_checksum covers.
    QByteArray toBytes() const;
    QByteArray checkedBytes() const;

    // Reads the first 64 bytes of `bytes`; nothing when there are fewer.
    static std::optional<FirmwareHeader> parse(const QByteArray &bytes);
};

// The standard CRC-32 (zlib's).
uint32_t crc32Of(const char *data, qint64 length);
inline uint32_t crc32Of(const QByteArray &bytes) { return crc32Of(bytes.constData(), bytes.size()); }
