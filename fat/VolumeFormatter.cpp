#include "VolumeFormatter.h"

#include "DirectorySlots.h"
#include "FsInfo.h"
#include "OnDisk.h"

#include <algorithm>

namespace fat {

namespace {

using namespace ondisk;

constexpr std::uint8_t fixedDiskMedia = 0xF8;
constexpr std::uint8_t firstHardDisk = 0x80;
constexpr std::uint16_t sectorsPerTrack = 63;
constexpr std::uint16_t heads = 255;
constexpr std::uint32_t fsInfoSector = 1;
constexpr std::uint32_t backupBootSector = 6;
constexpr std::uint32_t rootCluster = 2;
constexpr std::size_t bootCode16 = 62;
constexpr std::size_t bootCode32 = 90;
// A machine that boots the volume by mistake asks its firmware for the next boot device
// (int 18h) and halts, rather than running zeros.
const std::uint8_t notBootable[] = {0xCD, 0x18, 0xF4, 0xEB, 0xFD};

void putText(std::uint8_t *at, const char *text, std::size_t length)
{
    std::fill(at, at + length, ' ');
    std::copy(text, text + std::min(length, std::char_traits<char>::length(text)), at);
}

std::vector<std::uint8_t> bootSector(const FormatLayout &l, const FormatIdentity &identity)
{
    std::vector<std::uint8_t> s(l.bytesPerSector, 0);
    const bool fat32 = l.type == FatType::Fat32;
    s[0] = 0xEB;
    s[1] = fat32 ? 0x58 : 0x3C;
    s[2] = 0x90;
    putText(&s[boot::oemName], "MSWIN4.1", boot::oemNameLength);
    put16(&s[boot::bytesPerSector], static_cast<std::uint16_t>(l.bytesPerSector));
    s[boot::sectorsPerCluster] = static_cast<std::uint8_t>(l.sectorsPerCluster);
    put16(&s[boot::reservedSectors], static_cast<std::uint16_t>(l.reservedSectors));
    s[boot::fatCount] = static_cast<std::uint8_t>(l.fatCount);
    put16(&s[boot::rootEntryCount], static_cast<std::uint16_t>(l.rootEntryCount));
    if (l.totalSectors < 0x10000 && !fat32)
        put16(&s[boot::totalSectors16], static_cast<std::uint16_t>(l.totalSectors));
    else
        put32(&s[boot::totalSectors32], l.totalSectors);
    s[boot::media] = fixedDiskMedia;
    put16(&s[boot::sectorsPerTrack], sectorsPerTrack);
    put16(&s[boot::headCount], heads);
    const VolumeLabelBytes label = identity.label ? volumeLabelBytes(*identity.label) : noVolumeLabel();
    std::size_t labelAt, typeAt, serialAt, codeAt;
    if (fat32) {
        put32(&s[boot::sectorsPerFat32], l.sectorsPerFat);
        put32(&s[boot::rootCluster32], rootCluster);
        put16(&s[boot::fsInfoSector32], fsInfoSector);
        put16(&s[boot::backupBootSector32], backupBootSector);
        s[boot::driveNumber32] = firstHardDisk;
        s[boot::extendedSignature32] = boot::extendedSignature;
        serialAt = boot::volumeSerial32;
        labelAt = boot::volumeLabel32;
        typeAt = boot::fileSystemType32;
        codeAt = bootCode32;
    } else {
        put16(&s[boot::sectorsPerFat16], static_cast<std::uint16_t>(l.sectorsPerFat));
        s[boot::driveNumber16] = firstHardDisk;
        s[boot::extendedSignature16] = boot::extendedSignature;
        serialAt = boot::volumeSerial16;
        labelAt = boot::volumeLabel16;
        typeAt = boot::fileSystemType16;
        codeAt = bootCode16;
    }
    put32(&s[serialAt], identity.volumeId);
    std::copy(label.begin(), label.end(), &s[labelAt]);
    putText(&s[typeAt], fatTypeName(l.type), boot::fileSystemTypeLength);
    std::copy(std::begin(notBootable), std::end(notBootable), &s[codeAt]);
    s[boot::signature] = boot::signatureByte0;
    s[boot::signature + 1] = boot::signatureByte1;
    return s;
}

// The first sector of a FAT: the media byte and the end-of-chain marks of the two reserved
// entries, and on FAT32 the end of the root directory's one-cluster chain.
std::vector<std::uint8_t> firstFatSector(const FormatLayout &l)
{
    std::vector<std::uint8_t> s(l.bytesPerSector, 0);
    switch (l.type) {
    case FatType::Fat12:
        s[0] = fixedDiskMedia;
        s[1] = 0xFF;
        s[2] = 0xFF;
        break;
    case FatType::Fat16:
        put16(&s[0], 0xFF00 | fixedDiskMedia);
        put16(&s[2], 0xFFFF);
        break;
    case FatType::Fat32:
        put32(&s[0], 0x0FFFFF00 | fixedDiskMedia);
        put32(&s[4], 0x0FFFFFFF);
        put32(&s[8], 0x0FFFFFFF);
        break;
    }
    return s;
}

std::vector<std::uint8_t> rootDirectory(const FormatLayout &l, const FormatIdentity &identity)
{
    const std::size_t bytes = l.type == FatType::Fat32 ? l.bytesPerCluster() : std::size_t{l.rootEntryCount} * entry::size;
    std::vector<std::uint8_t> root(bytes, 0);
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

BlankVolume formatVolume(const FormatLayout &l, const FormatIdentity &identity)
{
    BlankVolume volume;
    volume.size = l.sizeBytes();
    const auto sectorOffset = [&](std::uint64_t sector) { return sector * l.bytesPerSector; };
    const std::vector<std::uint8_t> boot = bootSector(l, identity);
    volume.pieces.push_back({0, boot});
    if (l.type == FatType::Fat32) {
        FsInfo info;
        info.freeCount = l.clusterCount - 1;   // all but the root's cluster
        info.nextFree = rootCluster + 1;
        const std::vector<std::uint8_t> infoSector = info.sector(l.bytesPerSector);
        volume.pieces.push_back({sectorOffset(fsInfoSector), infoSector});
        volume.pieces.push_back({sectorOffset(backupBootSector), boot});
        volume.pieces.push_back({sectorOffset(backupBootSector + fsInfoSector), infoSector});
    }
    const std::vector<std::uint8_t> fat = firstFatSector(l);
    for (std::uint32_t copy = 0; copy < l.fatCount; ++copy)
        volume.pieces.push_back({sectorOffset(l.reservedSectors + std::uint64_t{copy} * l.sectorsPerFat), fat});
    const std::uint64_t rootSector = l.type == FatType::Fat32 ? l.dataStartSector() : l.dataStartSector() - l.rootSectors();
    volume.pieces.push_back({sectorOffset(rootSector), rootDirectory(l, identity)});
    return volume;
}

} // namespace fat
