/*
 * Builds a blank FAT volume in memory, as the byte ranges a caller must write at their offsets.
 * formatVolume takes a finished geometry and turns it into a boot sector, the first sector of each
 * FAT and a root directory, each made by its own helper and appended as a piece. The three widths
 * share one path; FAT32 adds an information sector, backups of both and a root that takes a
 * cluster. Nothing here checks the geometry or the label, so both must be valid beforehand.
 */
#include "VolumeFormatter.h"

#include "BootSector.h"
#include "DirectorySlots.h"
#include "FatEntryBytes.h"
#include "FsInfo.h"
#include "OnDisk.h"

#include <algorithm>

namespace fat {

namespace {

using namespace ondisk;

constexpr std::uint32_t fsInfoSector = 1;
constexpr std::uint32_t backupBootSector = 6;
constexpr std::uint32_t rootCluster = 2;
// A machine that boots the volume by mistake asks its firmware for the next boot device
// (int 18h) and halts, rather than running zeros.
const std::uint8_t notBootable[] = {0xCD, 0x18, 0xF4, 0xEB, 0xFD};

std::vector<std::uint8_t> bootSector(const VolumeGeometry &geometry, const FormatIdentity &identity)
{
    BootSector b;
    // Assigns only the geometry part of the boot sector; the fields BootSector adds are set one by
    // one below.
    static_cast<VolumeGeometry &>(b) = geometry;
    b.oemName = "MSWIN4.1";
    // formatVolume passes the same media byte to firstFatSector, as entry 0 of the FAT has to
    // agree with the boot sector.
    b.media = boot::fixedDiskMedia;
    b.volumeId = identity.volumeId;
    b.hiddenSectors = identity.hiddenSectors;
    const VolumeLabelBytes label = identity.label ? volumeLabelBytes(*identity.label) : noVolumeLabel();
    b.volumeLabel.assign(label.begin(), label.end());
    const bool fat32 = geometry.type == FatType::Fat32;
    if (fat32) {
        b.rootCluster = rootCluster;
        b.fsInfoSector = fsInfoSector;
        b.backupBootSector = backupBootSector;
    }
    std::vector<std::uint8_t> s = b.encode();
    // Copied in after encoding, at an offset that depends on the width: FAT32's longer parameter
    // block pushes the boot code further back.
    std::copy(std::begin(notBootable), std::end(notBootable), &s[fat32 ? boot::bootCode32 : boot::bootCode16]);
    return s;
}

} // namespace

std::vector<std::uint8_t> firstFatSector(const VolumeGeometry &geometry, std::uint8_t media,
                                         const std::vector<std::uint32_t> &oneClusterChains)
{
    std::vector<std::uint8_t> s(geometry.bytesPerSector, 0);
    const auto put = [&](std::uint32_t index, std::uint32_t value) {
        fatentry::pack(geometry.type, index, value, &s[fatentry::offsetOf(geometry.type, index)]);
    };
    // Entry 0 repeats the media byte in its low bits; entry 1 and the end of a chain are all ones.
    put(0, 0x0FFFFF00 | media);
    put(1, 0x0FFFFFFF);
    // Each cluster's entry must lie within this one sector, since the index into it is not
    // checked: on FAT32, cluster 2 takes bytes 8 to 11.
    for (const std::uint32_t cluster : oneClusterChains)
        put(cluster, 0x0FFFFFFF);
    return s;
}

namespace {

std::vector<std::uint8_t> rootDirectory(const VolumeGeometry &l, const FormatIdentity &identity)
{
    const std::size_t bytes = l.type == FatType::Fat32 ? l.bytesPerCluster() : std::size_t{l.rootEntryCount} * entry::size;
    std::vector<std::uint8_t> root(bytes, 0);
    // With no label the first slot stays zero, which marks the end of a directory, so the root
    // reads as empty.
    if (identity.label) {
        dirslots::ShortEntry label;
        const VolumeLabelBytes name = volumeLabelBytes(*identity.label);
        std::copy(name.begin(), name.end(), label.name.begin());
        label.attributes = attribute::volumeLabel;
        label.stamp = identity.labelStamp;
        dirslots::writeShortEntry(root.data(), label);
    }
    return root;
}

} // namespace

std::uint32_t freeClustersAfterFormat(const VolumeGeometry &geometry)
{
    return geometry.clusterCount - (geometry.type == FatType::Fat32 ? 1 : 0);
}

BlankVolume formatVolume(const VolumeGeometry &l, const FormatIdentity &identity)
{
    BlankVolume volume;
    volume.size = l.sizeBytes();
    const auto sectorOffset = [&](std::uint64_t sector) { return sector * l.bytesPerSector; };
    const std::vector<std::uint8_t> boot = bootSector(l, identity);
    volume.pieces.push_back({0, boot});
    if (l.type == FatType::Fat32) {
        FsInfo info;
        info.freeCount = freeClustersAfterFormat(l);
        // Cluster 2 holds the root, so the search for a free cluster starts at 3.
        info.nextFree = rootCluster + 1;
        const std::vector<std::uint8_t> infoSector = info.sector(l.bytesPerSector);
        volume.pieces.push_back({sectorOffset(fsInfoSector), infoSector});
        volume.pieces.push_back({sectorOffset(backupBootSector), boot});
        // The copy lands in sector 6 + 1 = 7, so a FAT32 geometry needs at least 8 reserved
        // sectors, or it would overlap the first FAT.
        volume.pieces.push_back({sectorOffset(backupBootSector + fsInfoSector), infoSector});
    }
    const std::vector<std::uint8_t> fat = firstFatSector(
        l, boot::fixedDiskMedia, l.type == FatType::Fat32 ? std::vector<std::uint32_t>{rootCluster} : std::vector<std::uint32_t>{});
    // One sector per FAT is enough: the entries after it are zero, which means free.
    for (std::uint32_t copy = 0; copy < l.fatCount; ++copy)
        volume.pieces.push_back({sectorOffset(l.fatStartSector(copy)), fat});
    // FAT32's root is cluster 2, the first of the data region; the fixed root of FAT12 and FAT16
    // comes right after the last FAT.
    const std::uint64_t rootSector = l.type == FatType::Fat32 ? l.dataStartSector() : l.rootStartSector();
    volume.pieces.push_back({sectorOffset(rootSector), rootDirectory(l, identity)});
    return volume;
}

} // namespace fat
