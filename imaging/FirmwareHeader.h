#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace imaging {

// The 64-byte header in front of the volume in a firmware image: sixteen little-endian 32-bit
// fields, the last two CRC-32s over the payload and over the header's first 60 bytes.
struct FirmwareHeader
{
    static constexpr int size = 64;
    static constexpr int checkedSize = 60; // bytes covered by hd_checksum
    static constexpr std::uint32_t magic = 0xA0FFFF9F;
    static constexpr std::uint32_t attribute = 1;
    static constexpr std::uint32_t headerAddress = 0x2003A000;
    static constexpr std::uint32_t upgradeImageAddress = 0x08010000;
    // img_len has 32 bits: no longer volume can be described.
    static constexpr std::uint64_t largestPayload = 0xFFFFFFFF;

    using Bytes = std::array<std::uint8_t, size>;

    std::uint32_t magic_no = magic;
    std::uint32_t img_attr = attribute;
    std::uint32_t img_addr = 0;
    std::uint32_t img_len = 0;
    std::uint32_t img_header_addr = headerAddress;
    std::uint32_t upgrade_img_addr = upgradeImageAddress;
    std::uint32_t org_checksum = 0;
    std::uint32_t upd_no = 0;
    std::uint32_t ver1 = 0;
    std::uint32_t ver2 = 0;
    std::uint32_t ver3 = 0;
    std::uint32_t ver4 = 0;
    std::uint32_t _reserved0 = 0;
    std::uint32_t _reserved1 = 0;
    std::uint32_t next_addr = 0;
    std::uint32_t hd_checksum = 0;

    // A header for a payload of `length` bytes whose CRC-32 is `payloadCrc`, at flash address
    // `address`; the header checksum is computed last, over the fifteen fields before it.
    static FirmwareHeader forPayload(std::uint32_t address, std::uint32_t length, std::uint32_t payloadCrc);

    // The 64 bytes as stored; the first 60 are what hd_checksum covers.
    Bytes toBytes() const;
    std::uint32_t computedHeaderChecksum() const;

    // Reads the 64 bytes at `bytes`.
    static FirmwareHeader parse(const std::uint8_t *bytes);

    // A field as reports show it: "0x" and eight upper-case hexadecimal digits.
    static std::string hex32(std::uint32_t value);
};

} // namespace imaging
