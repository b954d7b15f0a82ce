#pragma once

#include "CommandOptions.h"
#include "OpenedImage.h"

#include <optional>
#include <string>

namespace cli {

// The readers' --sector-size option. takeReaderSectorSize puts its value in `sectorSize` (nothing
// when not given) and returns nothing, or, when it is neither 512 nor 4096, prints why and returns
// the status to end the command with.
OptionSpec readerSectorSizeOption();
std::optional<int> takeReaderSectorSize(const CommandOptions &command, std::optional<std::uint32_t> &sectorSize);

// `info` of a disk: the table, and what each partition holds. Returns the exit status: failure
// when the disk is cut short.
int describeDisk(const images::OpenedImage &image);
// `ls` of a disk: a line for every partition, each whole FAT partition's tree under its own.
// Failure when a partition is cut short or none holds a FAT volume.
int listDisk(const images::OpenedImage &image);

} // namespace cli
