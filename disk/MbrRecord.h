#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace disk {

// The on-disk form shared by the MBR and every extended boot record: four 16-byte entries at
// byte 446 and the 55 AA signature at 510, in the disk's first sector whatever its size.
namespace mbr {

constexpr std::size_t entriesOffset = 446;
constexpr std::size_t entrySize = 16;
constexpr std::size_t signatureOffset = 440;
constexpr std::uint8_t activeFlag = 0x80;
constexpr std::uint32_t primarySlots = 4;
// The longest chain of extended boot records a reader follows before taking it for a loop: an
// MBR disk holds at most three primary partitions beside that many logical ones.
constexpr std::size_t largestChain = 1024;
// MBR counts sectors in 32 bits: no sector past this many is addressed.
constexpr std::uint64_t addressableSectors = 1ULL << 32;
// sfdisk and the kernel number the logical partitions from 5, whatever the primary ones.
constexpr unsigned firstLogicalNumber = 5;

// The bytes that mark an extended partition (LBA, CHS, Linux's), and GPT's protective partition.
constexpr std::uint8_t extendedType = 0x0F;
constexpr std::uint8_t extendedChsType = 0x05;
constexpr std::uint8_t extendedLinuxType = 0x85;
constexpr std::uint8_t protectiveType = 0xEE;

inline bool isExtended(std::uint8_t type)
{
    return type == extendedType || type == extendedChsType || type == extendedLinuxType;
}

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

// The four entries of a record as found (no CHS), and the tests every reader of them applies.
std::vector<Entry> entriesOf(const std::vector<std::uint8_t> &sector);
bool hasBootSignature(const std::vector<std::uint8_t> &sector);
// An entry of type 0 or of no sectors is an empty slot, as every partitioning tool reads it.
bool inUse(const Entry &entry);
// An MBR, as opposed to a boot sector of something else: every status byte 0 or 0x80, and at
// least one entry in use, each in use starting past sector 0.
bool looksLikeMbr(const std::vector<Entry> &entries);

} // namespace mbr
} // namespace disk
