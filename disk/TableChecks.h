#pragma once

#include "Error.h"
#include "PartitionTableReader.h"

#include <cstdint>
#include <string>
#include <vector>

// What every table's reader shares: reading sectors that may not be there, and the checks that
// tell a table that cannot be trusted, each failing with a sentence.
namespace disk::tablecheck {

using Bytes = std::vector<std::uint8_t>;

// The logical sector sizes a disk may have, in the order they are tried.
constexpr std::uint32_t sectorSizes[] = {512, 4096};

// `length` bytes at `offset`, or none when the disk ends before them.
Bytes readBytes(const ReadAt &read, std::uint64_t offset, std::size_t length);

// The failure of a table that cannot be trusted.
inline fat::Error damaged(const std::string &sentence)
{
    return fat::Error(fat::ErrorKind::DamagedTable, sentence);
}

std::string partitionText(unsigned number);
std::string sectorsText(std::uint64_t first, std::uint64_t last);
// Whether the 512 bytes are a FAT volume's boot sector, which also ends in 55 AA.
bool isFatBootSector(const Bytes &sector);

// `last` is the partition's last sector as the table gives it, which may lie before its first.
void checkInsideDisk(const FoundPartition &found, std::uint64_t last, std::uint64_t firstUsable, std::uint64_t endSector);
void checkNoOverlaps(std::vector<FoundPartition> partitions);

} // namespace disk::tablecheck
