#pragma once

#include <cstdint>
#include <vector>

namespace disk {

// The on-disk form shared by the MBR and every extended boot record: four 16-byte entries at
// byte 446 and the 55 AA signature at 510, in the disk's first sector whatever its size.
namespace mbr {

constexpr std::size_t entriesOffset = 446;
constexpr std::size_t entrySize = 16;
constexpr std::size_t signatureOffset = 440;
constexpr std::size_t bootSignatureOffset = 510;
constexpr std::uint8_t activeFlag = 0x80;

struct Entry
{
    std::uint8_t status = 0;
    std::uint8_t type = 0;
    std::uint64_t start = 0;     // in sectors, relative as the record's kind says
    std::uint64_t sectors = 0;
    std::uint64_t absoluteStart = 0;   // the first and last sectors from the disk's start, for CHS
    std::uint64_t absoluteLast = 0;
};

// A record of `sectorSize` bytes holding `entries` (up to four) and the boot signature.
std::vector<std::uint8_t> record(std::uint32_t sectorSize, const std::vector<Entry> &entries);
// The CHS address the usual 255-head, 63-sector geometry gives `lba`, or its largest value past it.
void putChs(std::uint8_t *at, std::uint64_t lba);

} // namespace mbr
} // namespace disk
