#pragma once

#include <string>

namespace fat {

// Why a device would refuse or misread the FAT volume at the start of `imagePath`, which opens
// here already: the fields a device's FAT library checks when it mounts a volume (FAT count,
// sector count, FAT32 type text and version, a cluster count it takes for another width) and the
// ones the FAT rules fix that a mount passes over (media byte, FSInfo sector). Empty when none.
// Throws Error when the file cannot be read.
std::string mountProblem(const std::string &imagePath);

} // namespace fat
