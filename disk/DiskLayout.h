#pragma once

#include "FormatLayout.h"
#include "TableKind.h"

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
// in the order given, each starting on the alignment, past the sectors the table keeps at either
// end; partitions the table holds as logical ones (an MBR disk's of more than four, from the
// fourth on) go into an extended partition, each behind an extended boot record one alignment
// unit before it.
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

// `partitionBytes`, one per partition, each a whole number of sectors; `diskBytes` nothing for the
// smallest disk that holds them. Throws fat::Error (BadUsage) with a sentence when the disk is too
// small or the table cannot address it.
DiskLayout planDisk(TableKind table, std::uint32_t sectorSize, std::uint64_t alignBytes,
                    const std::vector<std::uint64_t> &partitionBytes, std::optional<std::uint64_t> diskBytes);

} // namespace disk
