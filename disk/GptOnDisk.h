#pragma once

#include <cstddef>
#include <cstdint>

namespace disk::gpt {

// The GPT header's fields, by byte offset, and the partition entry's.
constexpr char signature[] = "EFI PART";
constexpr std::uint32_t revision = 0x00010000;
constexpr std::uint32_t headerSize = 92;
constexpr std::size_t signatureAt = 0, revisionAt = 8, headerSizeAt = 12, headerCrcAt = 16, myLbaAt = 24,
                      alternateLbaAt = 32, firstUsableAt = 40, lastUsableAt = 48, diskGuidAt = 56,
                      entriesLbaAt = 72, entryCountAt = 80, entrySizeAt = 84, entriesCrcAt = 88;
constexpr std::size_t typeAt = 0, uuidAt = 16, firstLbaAt = 32, lastLbaAt = 40, attributesAt = 48, nameAt = 56;
constexpr std::size_t nameUnits = 36;
// The attribute bit firmware reads as "boot this partition the legacy BIOS way".
constexpr std::uint64_t legacyBiosBootable = 1ULL << 2;

// The table written: 128 entries of 128 bytes.
constexpr std::uint32_t entryCount = 128;
constexpr std::uint32_t entrySize = 128;
constexpr std::uint32_t tableBytes = entryCount * entrySize;

inline std::uint64_t tableSectors(std::uint32_t sectorSize)
{
    return (tableBytes + sectorSize - 1) / sectorSize;
}

} // namespace disk::gpt
