#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace fat {

// The label a formatted volume carries in its boot sector and, when one is given, in a label
// entry of its root directory: at most 11 characters of printable ASCII, stored in capitals as
// DOS, Windows and a device's FAT library write it.
using VolumeLabelBytes = std::array<std::uint8_t, 11>;

// What is wrong with `label` as a volume label; empty when nothing is.
std::string volumeLabelProblem(const std::string &label);
// The 11 stored bytes, blank-padded; `label` must have passed volumeLabelProblem.
VolumeLabelBytes volumeLabelBytes(const std::string &label);
// What a volume without a label says in its boot sector.
VolumeLabelBytes noVolumeLabel();

} // namespace fat
