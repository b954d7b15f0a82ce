#pragma once

#include "PartitionTableReader.h"

#include <optional>
#include <string>

namespace cli {

// The partition table of `path` when it is a partitioned disk image, for info, ls and extract;
// nothing for a volume or firmware image. Throws disk::DamagedTable for a table that cannot be trusted.
std::optional<disk::PartitionTable> diskTableOf(const std::string &path);

// `info` of a disk: the table, and what each partition holds. Returns the exit status.
int describeDisk(const std::string &path, const disk::PartitionTable &table);
// `ls` of a disk: every FAT partition's tree under a line naming the partition.
int listDisk(const std::string &path, const disk::PartitionTable &table);
// The partition numbered `number` (as sfdisk numbers them) holding a FAT volume; throws a
// std::runtime_error naming the numbers there are when there is none.
const disk::FoundPartition &fatPartition(const std::string &path, const disk::PartitionTable &table, unsigned number);

} // namespace cli
