#pragma once

#include "FatType.h"
#include "OnDisk.h"

#include <cstddef>
#include <cstdint>

// How one FAT entry sits in the table's bytes, for the three widths: where it starts, how many
// bytes it touches, and its value read and written there. The table and the formatter both go
// through these, so the twelve-bit packing is written once.
namespace fat::fatentry {

// Cluster numbers have 28 bits; the top four bits of a FAT32 entry are reserved.
constexpr std::uint32_t fat32Mask = 0x0FFFFFFF;

// The offset in the table of the first byte of entry `index`.
constexpr std::uint64_t offsetOf(FatType type, std::uint64_t index)
{
    return type == FatType::Fat12 ? index + index / 2 : index * (type == FatType::Fat16 ? 2 : 4);
}

// How many bytes from offsetOf() an entry touches: a twelve-bit one shares them with a neighbour.
constexpr std::size_t bytesTouched(FatType type)
{
    return type == FatType::Fat32 ? 4 : 2;
}

// Two FAT12 entries share three bytes: an even one the low 12 bits, an odd one the high 12. These
// read and write the two bytes at `p` that entry `index` touches.
inline std::uint32_t unpack12(std::uint64_t index, const std::uint8_t *p)
{
    const std::uint16_t pair = ondisk::get16(p);
    return (index & 1) ? pair >> 4 : pair & 0x0FFFu;
}

inline void pack12(std::uint64_t index, std::uint32_t value, std::uint8_t *p)
{
    const std::uint32_t old = ondisk::get16(p), entry = value & 0x0FFFu;
    ondisk::put16(p, static_cast<std::uint16_t>((index & 1) ? (old & 0x000Fu) | (entry << 4) : (old & 0xF000u) | entry));
}

// The value of entry `index`, from the bytesTouched() bytes at `p`.
inline std::uint32_t unpack(FatType type, std::uint64_t index, const std::uint8_t *p)
{
    switch (type) {
    case FatType::Fat12: return unpack12(index, p);
    case FatType::Fat16: return ondisk::get16(p);
    case FatType::Fat32: return ondisk::get32(p) & fat32Mask;
    }
    return 0;
}

// Writes `value` as entry `index` into the bytesTouched() bytes at `p`, keeping the bits that are
// not the entry's: the neighbour's half byte for FAT12, the reserved top four bits for FAT32.
inline void pack(FatType type, std::uint64_t index, std::uint32_t value, std::uint8_t *p)
{
    switch (type) {
    case FatType::Fat12: pack12(index, value, p); break;
    case FatType::Fat16: ondisk::put16(p, static_cast<std::uint16_t>(value)); break;
    case FatType::Fat32: ondisk::put32(p, (ondisk::get32(p) & ~fat32Mask) | (value & fat32Mask)); break;
    }
}

} // namespace fat::fatentry
