#pragma once

#include "TableKind.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace disk {

// Where one partition lies, in logical sectors.
struct PlacedPartition
{
    std::uint64_t start = 0;
    std::uint64_t sectors = 0;
    // MBR partitions from the fifth on: the sector of the extended boot record that describes it.
    std::optional<std::uint64_t> ebr;
};

// Where every partition goes on the disk and how large the disk is. Partitions follow one another
// in the order given, each starting on the alignment; GPT keeps its table and header at both ends,
// and an MBR disk of more than four partitions puts the fourth on into an extended partition, each
// logical one behind an extended boot record one alignment unit before it.
struct DiskLayout
{
    TableKind table = TableKind::Gpt;
    std::uint32_t sectorSize = 512;
    std::uint64_t diskSectors = 0;
    std::vector<PlacedPartition> partitions;
    // The extended partition of an MBR disk with more than four partitions.
    std::optional<PlacedPartition> extended;

    std::uint64_t diskBytes() const { return diskSectors * sectorSize; }
};

// GPT's table: 128 entries of 128 bytes.
constexpr std::uint32_t gptEntryCount = 128;
constexpr std::uint32_t gptEntrySize = 128;
constexpr std::uint32_t gptTableBytes = gptEntryCount * gptEntrySize;
constexpr std::uint32_t mbrPrimarySlots = 4;
// The longest chain of extended boot records a reader follows before taking it for a loop: an
// MBR disk holds at most three primary partitions beside that many logical ones.
constexpr std::size_t mbrLargestChain = 1024;
// MBR counts sectors in 32 bits: no sector past this many is addressed.
constexpr std::uint64_t mbrAddressableSectors = 1ULL << 32;

inline std::uint64_t gptTableSectors(std::uint32_t sectorSize)
{
    return (gptTableBytes + sectorSize - 1) / sectorSize;
}

// `partitionBytes`, one per partition, each a whole number of sectors; `diskBytes` nothing for the
// smallest disk that holds them. Throws std::invalid_argument with a sentence when the disk is
// too small or the table cannot address it.
DiskLayout planDisk(TableKind table, std::uint32_t sectorSize, std::uint64_t alignBytes,
                    const std::vector<std::uint64_t> &partitionBytes, std::optional<std::uint64_t> diskBytes);

} // namespace disk
