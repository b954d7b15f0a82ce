#pragma once

#include "PartitionTableReader.h"

#include <cstdint>
#include <optional>
#include <string>

namespace CLI {
class App;
}

namespace cli {

// The partition table of `path` when it is a partitioned disk image, for info, ls and extract;
// nothing for a volume or firmware image. Throws disk::DamagedTable for a table that cannot be
// trusted. `sectorSize` is the user's --sector-size, which only a disk image takes.
std::optional<disk::PartitionTable> diskTableOf(const std::string &path, std::optional<std::uint32_t> sectorSize);

// The readers' --sector-size option, read into `sectorSize` (nothing when not given): 512 or
// 4096, for a disk image whose sector size is not the one found.
void addReaderSectorSize(CLI::App &command, std::optional<std::uint32_t> &sectorSize);

// `info` of a disk: the table, and what each partition holds. Returns the exit status: failure
// when the disk is cut short.
int describeDisk(const std::string &path, const disk::PartitionTable &table);
// `ls` of a disk: a line for every partition, each whole FAT partition's tree under its own.
// Failure when a partition is cut short or none holds a FAT volume.
int listDisk(const std::string &path, const disk::PartitionTable &table);
// The partition numbered `number` (as sfdisk numbers them) holding a FAT volume; throws a
// std::runtime_error naming the numbers there are when there is none, or when it is cut short.
const disk::FoundPartition &fatPartition(const std::string &path, const disk::PartitionTable &table, unsigned number);

} // namespace cli
