#pragma once

#include "FatType.h"
#include "VolumeGeometry.h"

#include <cstdint>
#include <string>
#include <vector>

namespace fat {

// Sector 0: the volume's geometry, checked for sense, and the fields around it.
struct BootSector : VolumeGeometry
{
    // Parses sector 0. Throws Error naming what is wrong when it is not a usable FAT boot sector.
    static BootSector parse(const std::vector<std::uint8_t> &sector);

    // Sector 0 as a formatter writes it: these fields, the parameter block of the geometry and the
    // signature; the boot code is left zero.
    std::vector<std::uint8_t> encode() const;

    std::uint32_t hiddenSectors = 0;
    std::uint32_t rootCluster = 0;        // FAT32 only
    std::uint32_t fsInfoSector = 0;       // FAT32 only; 0 when there is none
    std::uint32_t backupBootSector = 0;   // FAT32 only; 0 when there is none
    std::uint32_t volumeId = 0;           // 0 when the boot sector has no extended block
    std::uint8_t media = 0;
    std::string oemName;
    std::string volumeLabel;              // trailing blanks removed

    const VolumeGeometry &geometry() const { return *this; }
};

} // namespace fat
