/*
 * Derives where a volume's regions start and how many clusters fit, widening to 64 bits before
 * multiplying so that large volumes do not wrap.
 */
#include "VolumeGeometry.h"

#include "OnDisk.h"

namespace fat {

std::uint32_t VolumeGeometry::rootSectors() const
{
    return static_cast<std::uint32_t>(std::uint64_t{rootEntryCount} * ondisk::entry::size / bytesPerSector);
}

std::uint64_t VolumeGeometry::fatStartSector(std::uint32_t copy) const
{
    return std::uint64_t{reservedSectors} + std::uint64_t{sectorsPerFat} * copy;
}

std::uint64_t VolumeGeometry::clustersInDataRegion() const
{
    const std::uint64_t dataStart = dataStartSector();
    // Without this test, the unsigned subtraction would wrap when the metadata fills the volume.
    return dataStart >= totalSectors ? 0 : (totalSectors - dataStart) / sectorsPerCluster;
}

std::uint64_t VolumeGeometry::clusterOffset(std::uint32_t cluster) const
{
    // The cluster must be at least 2, or the subtraction wraps.
    return dataOffset() + std::uint64_t{cluster - ondisk::firstDataCluster} * bytesPerCluster();
}

} // namespace fat
