#pragma once

#include "BootSector.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace fat {

// Whether bytes start a FAT volume: the one test every reader asks, whether it tells a volume
// from a disk, guesses an MBR's sector size or says what a partition holds. A boot sector that
// BootSector::parse accepts is a volume; anything else (an MBR, a root file system, zeros) is not.
// The sector's parameter block lies in its first 512 bytes whatever the volume's sector size.
std::optional<BootSector> recognisedBootSector(const std::vector<std::uint8_t> &sector);

// The same for the 512 bytes at `offset` of the file at `path`; nothing when they cannot be read.
std::optional<BootSector> bootSectorAt(const std::string &path, std::uint64_t offset);

} // namespace fat
