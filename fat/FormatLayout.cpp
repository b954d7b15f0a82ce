#include "FormatLayout.h"

#include "Error.h"
#include "OnDisk.h"

#include <algorithm>

namespace fat {

namespace {

constexpr std::uint32_t rootEntries = 512;
constexpr std::uint32_t fat32ReservedSectors = 32;
// mkfs.fat starts the data region on a cluster boundary only above this size; floppies and
// other small volumes keep the plain layout every old reader expects.
constexpr std::uint32_t alignAboveSectors = 8192;
constexpr std::uint64_t largestSectorCount = 0xFFFFFFFFu;
constexpr std::uint32_t largestClusterBytes = 64 * 1024;
constexpr std::uint64_t mebibyte = 1024 * 1024;
constexpr std::uint64_t gibibyte = 1024 * mebibyte;

// A count of 4,085 or 65,525 clusters is the smaller width to some readers (a device's FatFs,
// DOS) and the larger to others (Linux, the published rule): a formatted volume has neither.
std::uint32_t minimumClusters(FatType type)
{
    return type == FatType::Fat12 ? 1 : type == FatType::Fat16 ? ondisk::fat12MaxClusters + 2
                                                               : ondisk::fat16MaxClusters + 2;
}

std::uint32_t maximumClusters(FatType type)
{
    return type == FatType::Fat12 ? ondisk::fat12MaxClusters : type == FatType::Fat16 ? ondisk::fat16MaxClusters
                                                                                      : ondisk::fat32MaxClusters;
}

std::uint64_t fatBytesFor(FatType type, std::uint64_t clusters)
{
    const std::uint64_t entries = clusters + 2;
    return type == FatType::Fat12 ? (entries * 3 + 1) / 2 : type == FatType::Fat16 ? entries * 2 : entries * 4;
}

// The layout's fixed fields: width, sector and cluster size, FATs, root slots and size.
VolumeGeometry unsizedGeometry(std::uint64_t totalSectors, FatType type, std::uint32_t sectorsPerCluster,
                               const FormatShape &shape)
{
    VolumeGeometry l;
    l.type = type;
    l.bytesPerSector = shape.bytesPerSector;
    l.sectorsPerCluster = sectorsPerCluster;
    l.fatCount = shape.fatCount;
    l.rootEntryCount = type == FatType::Fat32 ? 0 : rootEntries;
    l.totalSectors = static_cast<std::uint32_t>(totalSectors);
    return l;
}

std::uint32_t reservedSectorsFor(const VolumeGeometry &l, bool aligned)
{
    std::uint32_t reserved = l.type == FatType::Fat32 ? fat32ReservedSectors : 1;
    if (aligned) {
        // The FATs are whole clusters long, so reserved and root sectors together must be too.
        while ((reserved + l.rootSectors()) % l.sectorsPerCluster != 0)
            ++reserved;
    }
    return reserved;
}

// First guess of the cluster count of `fatData` sectors shared by the FATs and the clusters,
// from the bytes each cluster costs with its FAT entries.
std::uint64_t clusterCountGuess(const VolumeGeometry &l, std::uint64_t fatData)
{
    const std::uint64_t sectorSize = l.bytesPerSector, fatCopies = l.fatCount;
    const std::uint64_t clusterCost = std::uint64_t{l.sectorsPerCluster} * sectorSize;
    switch (l.type) {
    case FatType::Fat12: return (fatData * sectorSize + fatCopies * 3) * 2 / (clusterCost * 2 + fatCopies * 3);
    case FatType::Fat16: return (fatData * sectorSize + fatCopies * 4) / (clusterCost + fatCopies * 2);
    case FatType::Fat32: return (fatData * sectorSize + fatCopies * 8) / (clusterCost + fatCopies * 4);
    }
    return 0;
}

// The layout of `totalSectors` with the given width and cluster size, or nothing when the FATs
// and root leave no room or the cluster count does not fit the width.
std::optional<VolumeGeometry> layoutFor(std::uint64_t totalSectors, FatType type, std::uint32_t sectorsPerCluster,
                                        const FormatShape &shape)
{
    if (totalSectors == 0 || totalSectors > largestSectorCount || sectorsPerCluster == 0)
        return std::nullopt;
    if (type != FatType::Fat32 && totalSectors < ondisk::fat1216MinSectors)
        return std::nullopt;
    VolumeGeometry l = unsizedGeometry(totalSectors, type, sectorsPerCluster, shape);
    const bool aligned = totalSectors > alignAboveSectors;
    l.reservedSectors = reservedSectorsFor(l, aligned);
    const std::uint64_t overhead = std::uint64_t{l.reservedSectors} + l.rootSectors();
    if (overhead >= totalSectors)
        return std::nullopt;
    const std::uint64_t fatData = totalSectors - overhead;

    const std::uint32_t sectorSize = shape.bytesPerSector;
    std::uint64_t fatSectors = (fatBytesFor(type, clusterCountGuess(l, fatData)) + sectorSize - 1) / sectorSize;
    if (aligned)
        fatSectors = roundUp(fatSectors, sectorsPerCluster);
    if (fatSectors * shape.fatCount >= fatData)
        return std::nullopt;
    std::uint64_t clusters = (fatData - fatSectors * shape.fatCount) / sectorsPerCluster;
    // The FAT must number every cluster; the guess can fall one short of the count.
    while (clusters > 0 && fatBytesFor(type, clusters) > fatSectors * sectorSize)
        --clusters;
    if (clusters < minimumClusters(type) || clusters > maximumClusters(type))
        return std::nullopt;
    l.sectorsPerFat = static_cast<std::uint32_t>(fatSectors);
    l.clusterCount = static_cast<std::uint32_t>(clusters);
    return l;
}

// The width is valid for the sizes between the first one that reaches its minimum cluster count
// and the last one that stays within its maximum; the count grows with the size.
std::optional<SizeRange> sectorRange(FatType type, std::uint32_t sectorsPerCluster, const FormatShape &shape)
{
    if (sectorsPerCluster == 0)
        return std::nullopt;   // clusters smaller than a sector
    std::uint64_t low = 1, high = largestSectorCount;
    const auto reaches = [&](std::uint64_t sectors) {
        const auto l = layoutFor(sectors, type, sectorsPerCluster, shape);
        if (l)
            return true;
        // Past the maximum counts as reached: the answer then lies below.
        const std::uint64_t clusters = sectors / sectorsPerCluster;
        return clusters > maximumClusters(type);
    };
    if (!reaches(high))
        return std::nullopt;
    while (low < high) {
        const std::uint64_t middle = low + (high - low) / 2;
        if (reaches(middle))
            high = middle;
        else
            low = middle + 1;
    }
    const std::uint64_t smallest = low;
    if (!layoutFor(smallest, type, sectorsPerCluster, shape))
        return std::nullopt;
    low = smallest;
    high = largestSectorCount;
    while (low < high) {
        const std::uint64_t middle = low + (high - low + 1) / 2;
        if (layoutFor(middle, type, sectorsPerCluster, shape))
            low = middle;
        else
            high = middle - 1;
    }
    return SizeRange{smallest * shape.bytesPerSector, low * shape.bytesPerSector};
}

std::uint32_t tableClusterBytes512(FatType type, std::uint64_t size)
{
    if (type == FatType::Fat32) {
        if (size <= 260 * mebibyte)
            return 512;
        if (size <= 8 * gibibyte)
            return 4096;
        if (size <= 16 * gibibyte)
            return 8192;
        if (size <= 32 * gibibyte)
            return 16384;
        return 32768;
    }
    // The floppy sizes keep the cluster sizes their formats have always had.
    switch (size / 1024) {
    case 360:
    case 720:
    case 2880: if (size % 1024 == 0) return 1024; break;
    case 1440: if (size % 1024 == 0) return 512; break;
    default: break;
    }
    if (size <= 128 * mebibyte)
        return 2048;
    if (size <= 256 * mebibyte)
        return 4096;
    if (size <= 512 * mebibyte)
        return 8192;
    if (size <= gibibyte)
        return 16384;
    return 32768;
}

// mkfs.fat reads its table by the count of sectors as though they were of 512 bytes: a volume of
// larger sectors gets the same number of sectors per cluster as a 512-byte one of that count.
std::uint32_t tableClusterBytes(FatType type, std::uint64_t size, const FormatShape &shape)
{
    const std::uint64_t sectors = size / shape.bytesPerSector;
    const std::uint64_t bytes = std::uint64_t{tableClusterBytes512(type, sectors * ondisk::boot::minimumSectorSize)}
        / ondisk::boot::minimumSectorSize * shape.bytesPerSector;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(bytes, largestClusterBytes));
}

std::string clusterText(std::uint32_t bytes)
{
    return std::to_string(bytes) + "-byte clusters";
}

[[noreturn]] void refuseSize(FatType type, std::uint64_t size, std::uint32_t clusterBytes, const FormatShape &shape)
{
    const std::optional<SizeRange> range = sectorRange(type, clusterBytes / shape.bytesPerSector, shape);
    const std::string width = std::string(fatTypeName(type)) + " with " + clusterText(clusterBytes);
    std::string why;
    if (range) {
        const std::vector<std::string> sizes = sizeTexts({size, range->smallest, range->largest});
        why = width + " cannot have " + sizes[0] + ": it takes sizes from " + sizes[1] + " to " + sizes[2];
    } else {
        why = width + " cannot have " + sizeTexts({size})[0] + " nor any size";
    }
    throw Error(range && size > range->largest ? ErrorKind::TooLarge : ErrorKind::NoSpace, why);
}

} // namespace

std::vector<std::string> sizeTexts(const std::vector<std::uint64_t> &sizes)
{
    static const char units[] = {'T', 'G', 'M', 'K'};
    int unitIndex = 0;
    for (; unitIndex < 4; ++unitIndex) {
        const std::uint64_t unit = std::uint64_t{1} << (10 * (4 - unitIndex));
        if (std::all_of(sizes.begin(), sizes.end(), [unit](std::uint64_t bytes) { return bytes >= unit && bytes % unit == 0; }))
            break;
    }
    std::vector<std::string> texts;
    for (const std::uint64_t bytes : sizes)
        texts.push_back(unitIndex < 4 ? std::to_string(bytes >> (10 * (4 - unitIndex))) + units[unitIndex]
                                      : std::to_string(bytes) + " bytes");
    return texts;
}

std::string sizeText(std::uint64_t bytes)
{
    static const char units[] = {'T', 'G', 'M', 'K'};
    for (int i = 0; i < 4; ++i) {
        const std::uint64_t unit = std::uint64_t{1} << (10 * (4 - i));
        if (bytes >= unit && bytes % unit == 0)
            return std::to_string(bytes / unit) + units[i];
    }
    return std::to_string(bytes);
}

std::uint32_t defaultClusterBytes(FatType type, std::uint64_t size, const FormatShape &shape)
{
    const std::uint32_t sectorSize = shape.bytesPerSector;
    std::uint32_t bytes = tableClusterBytes(type, size, shape);
    const std::uint64_t sectors = size / sectorSize;
    // Too many clusters for the width: larger clusters; too few for FAT32: smaller ones.
    while (bytes < largestClusterBytes && !layoutFor(sectors, type, bytes / sectorSize, shape)
           && sectors / (bytes / sectorSize) > maximumClusters(type))
        bytes *= 2;
    while (type == FatType::Fat32 && bytes > sectorSize && !layoutFor(sectors, type, bytes / sectorSize, shape)
           && sectors / (bytes / sectorSize) < minimumClusters(type) + 64)
        bytes /= 2;
    return bytes;
}

FatType defaultType(std::uint64_t size, std::optional<std::uint32_t> clusterBytes, const FormatShape &shape)
{
    const std::uint64_t sectors = size / shape.bytesPerSector;
    const auto fits = [&](FatType type, bool adjustCluster) {
        const std::uint32_t bytes = clusterBytes ? *clusterBytes
            : adjustCluster                     ? defaultClusterBytes(type, size, shape)
                                                : tableClusterBytes(type, size, shape);
        return layoutFor(sectors, type, bytes / shape.bytesPerSector, shape).has_value();
    };
    if (size >= 512 * mebibyte) {
        for (FatType type : {FatType::Fat32, FatType::Fat16, FatType::Fat12}) {
            if (fits(type, type != FatType::Fat12))
                return type;
        }
        return FatType::Fat32;
    }
    // FAT12 only where mkfs.fat's usual cluster size numbers few enough clusters for it.
    for (FatType type : {FatType::Fat12, FatType::Fat16, FatType::Fat32}) {
        if (fits(type, type != FatType::Fat12))
            return type;
    }
    // Too small for any width: a refusal then names the sizes of the smallest one.
    return sectors < ondisk::fat1216MinSectors ? FatType::Fat12 : FatType::Fat16;
}

VolumeGeometry planLayout(const FormatRequest &request)
{
    const FormatShape &shape = request.shape;
    const std::uint32_t sectorSize = shape.bytesPerSector;
    if (!isPowerOfTwo(sectorSize) || sectorSize < ondisk::boot::minimumSectorSize
        || sectorSize > ondisk::boot::maximumSectorSize)
        throw Error(ErrorKind::BadSetting, "a sector size must be 512, 1024, 2048 or 4096 bytes, not "
                    + std::to_string(sectorSize));
    if (shape.fatCount != 1 && shape.fatCount != 2)
        throw Error(ErrorKind::BadSetting, "a volume has one FAT or two, not " + std::to_string(shape.fatCount));
    const std::uint64_t size = request.sizeBytes;
    if (size == 0 || size % sectorSize != 0)
        throw Error(ErrorKind::BadSetting, "a volume's size must be a whole number of " + std::to_string(sectorSize) + "-byte sectors, not "
                    + std::to_string(size) + " bytes");
    if (size / sectorSize > largestSectorCount) {
        const std::vector<std::string> sizes = sizeTexts({size, (largestSectorCount - largestSectorCount % 2) * sectorSize});
        throw Error(ErrorKind::TooLarge, "a volume of " + sizes[0] + " has more sectors than a FAT boot sector can count (at most "
                    + sizes[1] + ")");
    }
    if (request.clusterBytes
        && (!isPowerOfTwo(*request.clusterBytes) || *request.clusterBytes < sectorSize
            || *request.clusterBytes > largestClusterBytes))
        throw Error(ErrorKind::BadSetting, "a cluster size must be a power of two from " + std::to_string(sectorSize)
                    + " to 65536 bytes, not " + std::to_string(*request.clusterBytes));
    const FatType type = request.type ? *request.type : defaultType(size, request.clusterBytes, shape);
    const std::uint32_t clusterBytes = request.clusterBytes ? *request.clusterBytes : defaultClusterBytes(type, size, shape);
    const std::optional<VolumeGeometry> layout = layoutFor(size / sectorSize, type, clusterBytes / sectorSize, shape);
    if (!layout)
        refuseSize(type, size, clusterBytes, shape);
    return *layout;
}

std::optional<SizeRange> sizeRange(FatType type, std::uint32_t clusterBytes, const FormatShape &shape)
{
    return sectorRange(type, clusterBytes / shape.bytesPerSector, shape);
}

std::optional<std::uint64_t> smallestSizeFor(FatType type, std::uint32_t clusterBytes, std::uint64_t clusters,
                                             const FormatShape &shape)
{
    const std::uint32_t sectorSize = shape.bytesPerSector;
    const std::uint32_t sectorsPerCluster = clusterBytes / sectorSize;
    const std::optional<SizeRange> range = sectorRange(type, sectorsPerCluster, shape);
    if (!range)
        return std::nullopt;
    std::uint64_t low = range->smallest / sectorSize, high = range->largest / sectorSize;
    const auto holds = [&](std::uint64_t sectors) {
        const auto l = layoutFor(sectors, type, sectorsPerCluster, shape);
        return l && l->clusterCount >= clusters;
    };
    if (!holds(high))
        return std::nullopt;
    while (low < high) {
        const std::uint64_t middle = low + (high - low) / 2;
        if (holds(middle))
            high = middle;
        else
            low = middle + 1;
    }
    return low * sectorSize;
}

} // namespace fat
