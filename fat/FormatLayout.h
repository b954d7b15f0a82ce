#pragma once

#include "FatType.h"
#include "OnDisk.h"
#include "VolumeGeometry.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace fat {

// `value` rounded up to a whole number of `unit`s: sectors to clusters, bytes to partitions.
inline std::uint64_t roundUp(std::uint64_t value, std::uint64_t unit)
{
    return (value + unit - 1) / unit * unit;
}

// The geometry of a volume formatted from nothing: two FATs and 512-byte sectors unless asked
// otherwise, 512 root slots on FAT12/16, the root at cluster 2 on FAT32, the data region starting
// on a cluster boundary.
// The defaults (width, cluster size, reserved sectors, FAT size) are those mkfs.fat 4.2 picks
// for the same number of sectors, so a volume made here holds what one made there holds.

// The smallest volume a device's FAT library mounts, in sectors of the smallest size: the least it
// takes a FAT12 or FAT16 boot sector for. Every layout planned here is at least this large.
constexpr std::uint64_t smallestVolumeBytes = std::uint64_t{ondisk::fat1216MinSectors} * ondisk::boot::minimumSectorSize;

// What every layout of a build shares: the sector size and the number of FATs.
struct FormatShape
{
    std::uint32_t bytesPerSector = 512;
    std::uint32_t fatCount = 2;
};

// What the user asked for; every field left empty takes mkfs.fat's choice.
struct FormatRequest
{
    std::uint64_t sizeBytes = 0;
    std::optional<FatType> type;
    std::optional<std::uint32_t> clusterBytes;
    FormatShape shape = {};
};

// The sizes one width can have with one cluster size, in bytes.
struct SizeRange
{
    std::uint64_t smallest = 0;
    std::uint64_t largest = 0;
};

// The layout for a request. Throws Error naming the sizes the width can have when the size does
// not suit the width or the cluster size, or when the size is no whole number of sectors.
VolumeGeometry planLayout(const FormatRequest &request);

// The cluster size mkfs.fat picks for a volume of `sizeBytes` of width `type`.
std::uint32_t defaultClusterBytes(FatType type, std::uint64_t sizeBytes, const FormatShape &shape = {});
// The width mkfs.fat picks for a volume of `sizeBytes`, given the cluster size when one is fixed.
FatType defaultType(std::uint64_t sizeBytes, std::optional<std::uint32_t> clusterBytes, const FormatShape &shape = {});

// Sizes (multiples of the sector size) that `type` can have with clusters of `clusterBytes`;
// nothing when none.
std::optional<SizeRange> sizeRange(FatType type, std::uint32_t clusterBytes, const FormatShape &shape = {});

// The smallest size, in bytes, whose layout of `type` with clusters of `clusterBytes` has at
// least `clusters` clusters; nothing when the width cannot number that many.
std::optional<std::uint64_t> smallestSizeFor(FatType type, std::uint32_t clusterBytes, std::uint64_t clusters,
                                             const FormatShape &shape = {});

// "1440K", "512M", "4G": a size as the options take it, in the largest unit that divides it.
std::string sizeText(std::uint64_t bytes);
// Sizes named in one sentence, all in the largest unit that divides each of them, so a reader never
// weighs "8206K" against "134475264": "8206K", or "8403968 bytes" when no unit divides them all.
std::vector<std::string> sizeTexts(const std::vector<std::uint64_t> &sizes);

} // namespace fat
