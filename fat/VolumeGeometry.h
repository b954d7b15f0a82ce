#pragma once

#include "FatType.h"

#include <cstdint>

namespace fat {

// The shape of a volume: what the boot sector's parameter block says and what follows from it.
// The formatter plans one, the boot-sector parser returns one, and every offset, size and count
// of the regions is a method here, computed in 64 bits.
struct VolumeGeometry
{
    FatType type = FatType::Fat16;
    std::uint32_t bytesPerSector = 0;
    std::uint32_t sectorsPerCluster = 0;
    std::uint32_t reservedSectors = 0;
    std::uint32_t fatCount = 0;
    std::uint32_t sectorsPerFat = 0;
    std::uint32_t rootEntryCount = 0;   // fixed root slots; 0 on FAT32
    std::uint32_t totalSectors = 0;
    std::uint32_t clusterCount = 0;

    std::uint32_t bytesPerCluster() const { return bytesPerSector * sectorsPerCluster; }
    std::uint32_t rootSectors() const;
    std::uint64_t fatStartSector(std::uint32_t copy) const;
    std::uint64_t rootStartSector() const { return fatStartSector(fatCount); }   // FAT12/16 fixed root
    std::uint64_t dataStartSector() const { return rootStartSector() + rootSectors(); }
    // The clusters the data region holds whole, before any width's limit.
    std::uint64_t clustersInDataRegion() const;

    std::uint64_t fatOffset(std::uint32_t copy) const { return fatStartSector(copy) * bytesPerSector; }
    std::uint64_t fatBytes() const { return std::uint64_t{sectorsPerFat} * bytesPerSector; }
    std::uint64_t rootOffset() const { return rootStartSector() * bytesPerSector; }
    std::uint64_t dataOffset() const { return dataStartSector() * bytesPerSector; }
    std::uint64_t clusterOffset(std::uint32_t cluster) const;
    std::uint64_t sizeBytes() const { return std::uint64_t{totalSectors} * bytesPerSector; }
    // Highest valid cluster number: clusters run from 2 to clusterCount + 1.
    std::uint32_t lastCluster() const { return clusterCount + 1; }
};

constexpr bool isPowerOfTwo(std::uint64_t value)
{
    return value != 0 && (value & (value - 1)) == 0;
}

} // namespace fat
