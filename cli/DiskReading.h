#pragma once

#include "OpenedImage.h"

#include <cstdint>
#include <optional>
#include <string>

namespace CLI {
class App;
}

namespace cli {

// The readers' --sector-size option, read into `sectorSize` (nothing when not given): 512 or
// 4096, for a disk image whose sector size is not the one found.
void addReaderSectorSize(CLI::App &command, std::optional<std::uint32_t> &sectorSize);

// `info` of a disk: the table, and what each partition holds. Returns the exit status: failure
// when the disk is cut short.
int describeDisk(const images::OpenedImage &image);
// `ls` of a disk: a line for every partition, each whole FAT partition's tree under its own.
// Failure when a partition is cut short or none holds a FAT volume.
int listDisk(const images::OpenedImage &image);

} // namespace cli
