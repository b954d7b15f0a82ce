#pragma once

#include "FatType.h"
#include "ImageRange.h"
#include "PartitionTableReader.h"

#include <optional>
#include <string>

namespace disk {

// What a partition holds, as far as its first sector tells: a FAT volume's width and label.
struct PartitionContent
{
    std::optional<fat::FatType> fatWidth;   // nothing: not a FAT volume
    std::string label;

    // "FAT32 volume "ESP"" or "unknown".
    std::string text() const;
};

PartitionContent contentOf(const std::string &diskPath, const PartitionTable &table, const FoundPartition &partition);

// "Partition 2 (linux, "root")": the line a listing puts above a partition's tree.
std::string partitionHeading(const FoundPartition &partition);

// "cut short: the disk holds only 4096 of its 8388608 bytes", for a partition the disk's end cuts
// into; "cut short: the disk ends before it, holding none of its 8388608 bytes" past the end.
std::string cutShortText(const PartitionTable &table, const FoundPartition &partition);

// The line a listing gives each partition: its heading, size and what it holds, as
// "Partition 1 (esp, "EFI"): 8388608 bytes, FAT16 volume "BOOT"" or "...: 1048576 bytes, no FAT
// volume", or the cut-short text in place of what it holds.
std::string partitionSummary(const PartitionTable &table, const FoundPartition &partition,
                             const PartitionContent &content);

// Where the partition's bytes start in the disk image.
inline std::uint64_t byteOffset(const PartitionTable &table, const FoundPartition &partition)
{
    return partition.start * table.sectorSize;
}

// The partition's bytes in the disk image, which bound the volume read or written there.
inline fat::ImageRange partitionRange(const PartitionTable &table, const FoundPartition &partition)
{
    return fat::ImageRange::partition(byteOffset(table, partition), partition.sectors * table.sectorSize);
}

} // namespace disk
