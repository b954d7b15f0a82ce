/*
 * Opens the image read-only, parses its first 512 bytes and runs two groups of checks, each
 * returning a problem as text or an empty string. The boot sector's own fields come first; the
 * FSInfo sector is looked up only when they raise nothing, so a caller learns of one problem at a
 * time. The raw bytes travel beside the parsed BootSector because some checks need fields as
 * stored.
 */
#include "MountCheck.h"

#include "BootSector.h"
#include "FsInfo.h"
#include "ImageFile.h"
#include "OnDisk.h"

#include <cstdio>

namespace fat {

namespace {

using namespace ondisk;

constexpr std::uint32_t noFsInfo = 0xFFFF;
// A boot sector whose 32-bit sector count reaches this is taken for FAT12/16 at any 16-bit count.
constexpr std::uint32_t large32BitCount = 0x10000;
// A device's FAT library numbers the width by "at most 4,085 clusters is FAT12, at most 65,525
// FAT16"; the published rule, which this engine and Linux follow, stops one short of each.
constexpr std::uint32_t deviceFat12MaxClusters = fat12MaxClusters + 1;
constexpr std::uint32_t deviceFat16MaxClusters = fat16MaxClusters + 1;

std::string hexByte(std::uint32_t value)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", value);
    return text;
}

std::string bootSectorProblem(const std::vector<std::uint8_t> &sector, const BootSector &boot)
{
    const std::uint8_t *s = sector.data();
    if (boot.fatCount != 1 && boot.fatCount != 2)
        return "its boot sector declares " + std::to_string(boot.fatCount)
            + " FATs (byte 16): a device's FAT library mounts a volume of 1 or 2 FATs only";
    if (boot.media != boot::removableMedia && boot.media < boot::fixedDiskMedia)
        return "its media byte (byte 21 of the boot sector) is " + hexByte(boot.media)
            + ": FAT allows 0xF0 and 0xF8 to 0xFF only";
    // Only the two exact counts where the rules disagree matter: 4,085 clusters are FAT16 here but
    // FAT12 to the library, 65,525 are FAT32 here but FAT16 there.
    if (boot.clusterCount == deviceFat12MaxClusters || boot.clusterCount == deviceFat16MaxClusters)
        return "its " + std::to_string(boot.clusterCount) + " clusters make it " + fatTypeName(boot.type)
            + ", but " + (boot.type == FatType::Fat16 ? "FAT12" : "FAT16")
            + " to a device's FAT library, which would then misread its FAT";
    if (boot.type == FatType::Fat32) {
        const std::string typeText(sector.begin() + boot::fileSystemType32,
                                   sector.begin() + boot::fileSystemType32 + boot::fileSystemTypeLength);
        // All eight bytes must match, the three trailing blanks included.
        if (typeText != "FAT32   ")
            return "its boot sector lacks the text \"FAT32   \" at byte 82: a device's FAT library mounts no FAT32 "
                   "volume without it";
        // The high byte is the major version, so bytes 0 and 1 at 42 and 43 print as 1.0.
        if (get16(s + boot::fsVersion32) != 0)
            return "its FAT32 version (bytes 42 and 43 of the boot sector) is " + std::to_string(s[boot::fsVersion32 + 1])
                + "." + std::to_string(s[boot::fsVersion32]) + ": a device's FAT library mounts version 0.0 only";
        return {};
    }
    // Tested on the stored counts, since either can satisfy the library: a 16-bit count of 0 still
    // passes with a 32-bit count of 70,000.
    const std::uint32_t total16 = get16(s + boot::totalSectors16);
    if (total16 < fat1216MinSectors && get32(s + boot::totalSectors32) < large32BitCount)
        return "it has " + std::to_string(boot.totalSectors) + " sectors: a device's FAT library mounts a FAT12 or "
            "FAT16 volume of " + std::to_string(fat1216MinSectors) + " sectors or more only";
    return {};
}

std::string fsInfoProblem(const ImageFile &image, const std::vector<std::uint8_t> &sector, const BootSector &boot)
{
    if (boot.type != FatType::Fat32)
        return {};
    const std::uint32_t field = get16(sector.data() + boot::fsInfoSector32);
    // Both values mean the volume has no FSInfo sector, which is no problem.
    if (field == 0 || field == noFsInfo)
        return {};
    // Sectors count from 0, so 32 reserved sectors allow numbers up to 31.
    if (field >= boot.reservedSectors)
        return "its FSInfo sector number (bytes 48 and 49 of the boot sector) is " + std::to_string(field)
            + ", past its " + std::to_string(boot.reservedSectors) + " reserved sectors";
    std::vector<std::uint8_t> info(boot.bytesPerSector);
    const std::uint64_t offset = std::uint64_t{field} * boot.bytesPerSector;
    // Must come before the read: bytes past the end read as zeros, and a cut-off file would be
    // reported as a damaged sector instead.
    if (offset + info.size() > image.size())
        return "its FSInfo sector (sector " + std::to_string(field) + ") lies past the end of the file";
    image.read(offset, info.data(), info.size());
    if (!FsInfo::parse(info))
        return "its FSInfo sector (sector " + std::to_string(field)
            + ") lacks the three signatures that mark one: it is damaged";
    return {};
}

} // namespace

std::string mountProblem(const std::string &imagePath)
{
    const ImageFile image(imagePath, false);
    std::vector<std::uint8_t> sector(boot::minimumSectorSize);
    // A shorter file would otherwise be parsed with zeros filling the missing bytes.
    if (image.size() < sector.size())
        return "the file is too short to hold a boot sector";
    image.read(0, sector.data(), sector.size());
    const BootSector boot = BootSector::parse(sector);
    const std::string problem = bootSectorProblem(sector, boot);
    return problem.empty() ? fsInfoProblem(image, sector, boot) : problem;
}

} // namespace fat
