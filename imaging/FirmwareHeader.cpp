/*
 * Converts the firmware header between its fields and its stored bytes. One table of member
 * pointers drives both directions, so writing and parsing cannot disagree about the order. The
 * header checksum is taken over the written form, not over the struct in memory.
 */
#include "FirmwareHeader.h"

#include "Crc32.h"
#include "OnDisk.h"

#include <cinttypes>
#include <cstdio>

namespace imaging {

namespace {

// The fields in the order they are stored, written once for both directions.
constexpr std::uint32_t FirmwareHeader::*fieldOrder[] = {
    &FirmwareHeader::magic_no,     &FirmwareHeader::img_attr,        &FirmwareHeader::img_addr,
    &FirmwareHeader::img_len,      &FirmwareHeader::img_header_addr, &FirmwareHeader::upgrade_img_addr,
    &FirmwareHeader::org_checksum, &FirmwareHeader::upd_no,          &FirmwareHeader::ver1,
    &FirmwareHeader::ver2,         &FirmwareHeader::ver3,            &FirmwareHeader::ver4,
    &FirmwareHeader::_reserved0,   &FirmwareHeader::_reserved1,      &FirmwareHeader::next_addr,
    &FirmwareHeader::hd_checksum,
};
// Sixteen entries of 4 bytes make 64; a field left out of the table stops the compilation.
static_assert(sizeof fieldOrder / sizeof fieldOrder[0] * 4 == FirmwareHeader::size);

} // namespace

FirmwareHeader FirmwareHeader::forPayload(std::uint32_t address, std::uint32_t length, std::uint32_t payloadCrc)
{
    FirmwareHeader header;
    header.img_addr = address;
    header.img_len = length;
    header.org_checksum = payloadCrc;
    // Must come last: a field changed after this would no longer match the checksum.
    header.hd_checksum = header.computedHeaderChecksum();
    return header;
}

FirmwareHeader::Bytes FirmwareHeader::toBytes() const
{
    Bytes out{};
    std::uint8_t *at = out.data();
    for (const auto field : fieldOrder) {
        fat::ondisk::put32(at, this->*field);
        at += 4;
    }
    return out;
}

std::uint32_t FirmwareHeader::computedHeaderChecksum() const
{
    // hd_checksum itself lies in bytes 60 to 63, outside the sum, so its current value does not
    // affect the result.
    return Crc32::of(toBytes().data(), checkedSize);
}

FirmwareHeader FirmwareHeader::parse(const std::uint8_t *bytes)
{
    // Every default is overwritten, magic_no included, so the caller must compare it with the
    // magic itself.
    FirmwareHeader header;
    for (const auto field : fieldOrder) {
        header.*field = fat::ondisk::get32(bytes);
        bytes += 4;
    }
    return header;
}

std::string FirmwareHeader::hex32(std::uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08" PRIX32, value);
    return text;
}

} // namespace imaging
