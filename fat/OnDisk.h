#pragma once

#include <cstddef>
#include <cstdint>

// Offsets and constants of the on-disk FAT format, declared once for the whole engine,
// with the little-endian accessors every structure is read and written through.
namespace fat::ondisk {

// Boot sector (BIOS parameter block) fields, by byte offset in sector 0.
namespace boot {
constexpr std::size_t jump = 0;
constexpr std::size_t oemName = 3;
constexpr std::size_t oemNameLength = 8;
constexpr std::size_t bytesPerSector = 11;
constexpr std::size_t sectorsPerCluster = 13;
constexpr std::size_t reservedSectors = 14;
constexpr std::size_t fatCount = 16;
constexpr std::size_t rootEntryCount = 17;
constexpr std::size_t totalSectors16 = 19;
constexpr std::size_t media = 21;
constexpr std::size_t sectorsPerFat16 = 22;
constexpr std::size_t sectorsPerTrack = 24;
constexpr std::size_t headCount = 26;
constexpr std::size_t hiddenSectors = 28;
constexpr std::size_t totalSectors32 = 32;
// FAT12/16 extended block.
constexpr std::size_t driveNumber16 = 36;
constexpr std::size_t extendedSignature16 = 38;
constexpr std::size_t volumeSerial16 = 39;
constexpr std::size_t volumeLabel16 = 43;
constexpr std::size_t fileSystemType16 = 54;
// FAT32 extended block.
constexpr std::size_t sectorsPerFat32 = 36;
constexpr std::size_t rootCluster32 = 44;
constexpr std::size_t fsInfoSector32 = 48;
constexpr std::size_t backupBootSector32 = 50;
constexpr std::size_t driveNumber32 = 64;
constexpr std::size_t volumeSerial32 = 67;
constexpr std::size_t extendedSignature32 = 66;
constexpr std::size_t volumeLabel32 = 71;
constexpr std::size_t fileSystemType32 = 82;

constexpr std::size_t volumeLabelLength = 11;
constexpr std::size_t fileSystemTypeLength = 8;
constexpr std::size_t signature = 510;
constexpr std::uint8_t signatureByte0 = 0x55;
constexpr std::uint8_t signatureByte1 = 0xAA;
constexpr std::uint8_t extendedSignature = 0x29;
constexpr std::uint8_t oldExtendedSignature = 0x28;
// Sector sizes FAT allows: powers of two from the first to the second.
constexpr std::size_t minimumSectorSize = 512;
constexpr std::size_t maximumSectorSize = 4096;
constexpr std::uint32_t mostSectorsPerCluster = 128;
constexpr std::size_t fsVersion32 = 42;
constexpr std::size_t bootCode16 = 62;   // where boot code starts, past the parameter block
constexpr std::size_t bootCode32 = 90;
constexpr std::uint8_t shortJump = 0xEB;
constexpr std::uint8_t nearJump = 0xE9;
constexpr std::uint8_t noOperation = 0x90;
constexpr std::uint8_t fixedDiskMedia = 0xF8;
constexpr std::uint8_t removableMedia = 0xF0;
constexpr std::uint8_t firstHardDisk = 0x80;
// The geometry a formatted volume declares for old BIOS calls: the usual translated disk's.
constexpr std::uint16_t sectorsPerTrackCount = 63;
constexpr std::uint16_t headsCount = 255;
} // namespace boot

// Cluster counts that decide the FAT type (the published rule).
constexpr std::uint32_t fat12MaxClusters = 4084;
constexpr std::uint32_t fat16MaxClusters = 65524;
constexpr std::uint32_t fat32MaxClusters = 0x0FFFFFF5;   // cluster numbers are 28 bits, less the marks
constexpr std::uint32_t firstDataCluster = 2;
// A device's FAT library takes a boot sector without the FAT32 type text for FAT12/16 only when
// its 16-bit count holds at least this many sectors (or its 32-bit count 65,536 or more).
constexpr std::uint32_t fat1216MinSectors = 128;

// A directory entry: a short (8.3) entry or one piece of a long name.
namespace entry {
constexpr std::size_t size = 32;
constexpr std::size_t name = 0;
constexpr std::size_t nameLength = 11;
constexpr std::size_t baseLength = 8;
constexpr std::size_t extensionLength = 3;
constexpr std::size_t attributes = 11;
constexpr std::size_t caseFlags = 12;
constexpr std::size_t createHundredths = 13;
constexpr std::size_t createTime = 14;
constexpr std::size_t createDate = 16;
constexpr std::size_t accessDate = 18;
constexpr std::size_t clusterHigh = 20;
constexpr std::size_t writeTime = 22;
constexpr std::size_t writeDate = 24;
constexpr std::size_t clusterLow = 26;
constexpr std::size_t fileSize = 28;

constexpr std::uint8_t endMarker = 0x00;   // first name byte: this slot and all after it are unused
constexpr std::uint8_t deletedMarker = 0xE5;
constexpr std::uint8_t escapedE5 = 0x05;    // first name byte 0xE5 is stored as 0x05

constexpr std::uint8_t caseLowerBase = 0x08;
constexpr std::uint8_t caseLowerExtension = 0x10;

// Directories hold at most 65,536 entries (their offsets must fit 16 bits for DOS).
constexpr std::uint32_t maxSlotsPerDirectory = 65536;
} // namespace entry

namespace attribute {
constexpr std::uint8_t hidden = 0x02;
constexpr std::uint8_t system = 0x04;
constexpr std::uint8_t volumeLabel = 0x08;
constexpr std::uint8_t directory = 0x10;
constexpr std::uint8_t archive = 0x20;
constexpr std::uint8_t device = 0x40;
constexpr std::uint8_t longName = 0x0F;
constexpr std::uint8_t longNameMask = 0x3F;
} // namespace attribute

// A long-name piece.
namespace longname {
constexpr std::size_t sequence = 0;
constexpr std::size_t checksum = 13;
constexpr std::size_t unitsPerPiece = 13;
// Where the 13 UTF-16 units of a piece sit inside its slot: 5, then 6, then 2.
constexpr std::size_t unitOffsets[unitsPerPiece] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
constexpr std::size_t maxUnits = 255;
constexpr std::uint8_t lastPieceFlag = 0x40;
constexpr std::uint8_t sequenceMask = 0x1F;
constexpr std::uint16_t padding = 0xFFFF;
} // namespace longname

inline std::uint16_t get16(const std::uint8_t *p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

inline std::uint32_t get32(const std::uint8_t *p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8)
        | (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

inline void put16(std::uint8_t *p, std::uint16_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

inline void put32(std::uint8_t *p, std::uint32_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
    p[2] = static_cast<std::uint8_t>(v >> 16);
    p[3] = static_cast<std::uint8_t>(v >> 24);
}

inline std::uint64_t get64(const std::uint8_t *p)
{
    return static_cast<std::uint64_t>(get32(p)) | (static_cast<std::uint64_t>(get32(p + 4)) << 32);
}

inline void put64(std::uint8_t *p, std::uint64_t v)
{
    put32(p, static_cast<std::uint32_t>(v));
    put32(p + 4, static_cast<std::uint32_t>(v >> 32));
}

} // namespace fat::ondisk
