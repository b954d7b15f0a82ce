#pragma once

#include "CommandOptions.h"
#include "PartitionTableReader.h"

#include <optional>
#include <string>

namespace cli {

// The partition table of `path` when it is a partitioned disk image, for info, ls and extract;
// nothing for a volume or firmware image. Throws fat::Error (DamagedTable) for a table that cannot
// be trusted. `sectorSize` is the user's --sector-size, which only a disk image takes.
std::optional<disk::PartitionTable> diskTableOf(const std::string &path, std::optional<std::uint32_t> sectorSize);

// The readers' --sector-size option. takeReaderSectorSize puts its value in `sectorSize` (nothing
// when not given) and returns nothing, or, when it is neither 512 nor 4096, prints why and returns
// the status to end the command with.
OptionSpec readerSectorSizeOption();
std::optional<int> takeReaderSectorSize(const CommandOptions &command, std::optional<std::uint32_t> &sectorSize);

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
