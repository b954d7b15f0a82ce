#pragma once

#include "FatType.h"

#include <cstdint>
#include <string>
#include <vector>

namespace fat {

// The boot sector's geometry, checked for sense, and the region arithmetic that follows from it.
// Every offset is computed in 64 bits from validated numbers.
struct BootSector
{
    // Parses sector 0. Throws Error naming what is wrong when it is not a usable FAT boot sector.
    static BootSector parse(const std::vector<std::uint8_t> &sector);

    FatType type = FatType::Fat16;
    std::uint32_t bytesPerSector = 0;
    std::uint32_t sectorsPerCluster = 0;
    std::uint32_t reservedSectors = 0;
    std::uint32_t fatCount = 0;
    std::uint32_t rootEntryCount = 0;     // fixed root slots; 0 on FAT32
    std::uint32_t totalSectors = 0;
    std::uint32_t sectorsPerFat = 0;
    std::uint32_t hiddenSectors = 0;
    std::uint32_t rootCluster = 0;        // FAT32 only
    std::uint32_t fsInfoSector = 0;       // FAT32 only; 0 when there is none
    std::uint32_t volumeId = 0;           // 0 when the boot sector has no extended block
    std::uint32_t clusterCount = 0;
    std::uint8_t media = 0;
    std::string oemName;
    std::string volumeLabel;

    std::uint32_t bytesPerCluster() const { return bytesPerSector * sectorsPerCluster; }
    std::uint64_t fatOffset(std::uint32_t copy) const;
    std::uint64_t fatBytes() const { return std::uint64_t{sectorsPerFat} * bytesPerSector; }
    std::uint64_t rootOffset() const { return fatOffset(fatCount); }   // FAT12/16 fixed root region
    std::uint64_t dataOffset() const;
    std::uint64_t clusterOffset(std::uint32_t cluster) const;
    // Highest valid cluster number: clusters run from 2 to clusterCount + 1.
    std::uint32_t lastCluster() const { return clusterCount + 1; }
};

} // namespace fat
