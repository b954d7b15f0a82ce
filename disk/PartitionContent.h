#pragma once

#include "FatType.h"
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

// Where the partition's bytes start in the disk image.
inline std::uint64_t byteOffset(const PartitionTable &table, const FoundPartition &partition)
{
    return partition.start * table.sectorSize;
}

} // namespace disk
