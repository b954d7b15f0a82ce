/*
 * Translates between the raw bytes of a FAT boot sector and a BootSector. Parsing goes in stages
 * that rely on each other: marks, raw fields, sanity checks, cluster count and type, then the
 * extended block, whose place depends on the type. The first stage that finds a contradiction
 * throws NotAVolume with a reason, so a caller never receives a half-checked result. Encoding
 * writes the same fields back without checking them.
 */
#include "BootSector.h"

#include "Error.h"
#include "OnDisk.h"

#include <algorithm>

namespace fat {

namespace {

using namespace ondisk;

std::string trimmedText(const std::vector<std::uint8_t> &sector, std::size_t offset, std::size_t length)
{
    // The range must lie inside the sector; requireBootSectorMarks has settled the length before
    // parsing gets here.
    std::string text(sector.begin() + static_cast<long>(offset), sector.begin() + static_cast<long>(offset + length));
    std::replace(text.begin(), text.end(), '\0', ' ');
    // For text that is all blanks find_last_not_of gives npos, and npos + 1 wraps to 0, so the
    // whole text is erased.
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

// The cluster count alone decides the type. Both limits are inclusive, so a count equal to
// fat12MaxClusters is still FAT12.
FatType typeForClusterCount(std::uint32_t clusters)
{
    if (clusters <= fat12MaxClusters)
        return FatType::Fat12;
    if (clusters <= fat16MaxClusters)
        return FatType::Fat16;
    return FatType::Fat32;
}

// The type text is informative only, but a text that names another type than the cluster count
// means the boot sector was written for a different layout.
void checkDeclaredType(const std::string &declared, FatType type, std::uint32_t clusters)
{
    // Only these three exact names can contradict the count; an empty text or a plain "FAT"
    // passes.
    static const char *const names[] = {"FAT12", "FAT16", "FAT32"};
    for (const char *name : names) {
        if (declared == name && declared != fatTypeName(type))
            throw Error(ErrorKind::NotAVolume,
                        "the boot sector declares " + declared + " but its " + std::to_string(clusters)
                        + " clusters make it " + fatTypeName(type));
    }
}

// Fills a fixed-width field without a terminator: "BOOT" in 11 bytes gets seven blanks after it,
// and longer text is cut. trimmedText takes the blanks off again.
void putText(std::uint8_t *at, const std::string &text, std::size_t length)
{
    std::fill(at, at + length, ' ');
    std::copy(text.begin(), text.begin() + static_cast<long>(std::min(length, text.size())), at);
}

// Callers carry on as though their check had held, so this must throw and never return.
void refuse(const std::string &why)
{
    throw Error(ErrorKind::NotAVolume, why);
}

// The signature and the jump every FAT boot sector has, before any field is believed.
void requireBootSectorMarks(const std::vector<std::uint8_t> &sector)
{
    // Comes before any indexing: all later reads at fixed offsets count on this length.
    if (sector.size() < boot::minimumSectorSize)
        refuse("the boot sector is incomplete");
    const std::uint8_t *s = sector.data();
    if (s[boot::signature] != boot::signatureByte0 || s[boot::signature + 1] != boot::signatureByte1)
        refuse("not a FAT boot sector: no 55 AA signature at offset 510");
    // A short jump counts only with a no-operation as its third byte; a near jump is accepted by
    // its first byte alone.
    if (!(s[boot::jump] == boot::shortJump && s[boot::jump + 2] == boot::noOperation) && s[boot::jump] != boot::nearJump)
        refuse("not a FAT boot sector: it does not start with a jump instruction");
}

// The BIOS parameter block's fields as they stand, none checked yet.
BootSector readParameterBlock(const std::vector<std::uint8_t> &sector)
{
    const std::uint8_t *s = sector.data();
    BootSector b;
    b.bytesPerSector = get16(s + boot::bytesPerSector);
    b.sectorsPerCluster = s[boot::sectorsPerCluster];
    b.reservedSectors = get16(s + boot::reservedSectors);
    b.fatCount = s[boot::fatCount];
    b.rootEntryCount = get16(s + boot::rootEntryCount);
    b.media = s[boot::media];
    b.hiddenSectors = get32(s + boot::hiddenSectors);
    // The 16-bit total wins when it is set; zero sends the reader to the 32-bit field. The FAT
    // size below follows the same rule.
    const std::uint32_t total16 = get16(s + boot::totalSectors16);
    b.totalSectors = total16 != 0 ? total16 : get32(s + boot::totalSectors32);
    const std::uint32_t fat16Size = get16(s + boot::sectorsPerFat16);
    b.sectorsPerFat = fat16Size == 0 ? get32(s + boot::sectorsPerFat32) : fat16Size;
    b.oemName = trimmedText(sector, boot::oemName, boot::oemNameLength);
    return b;
}

// Each of these numbers divides or multiplies an offset later.
void checkParameterBlock(const BootSector &b, bool fat32Layout)
{
    // This has to pass before the remainder by bytesPerSector at the end, which a zero would make
    // undefined.
    if (b.bytesPerSector < boot::minimumSectorSize || b.bytesPerSector > boot::maximumSectorSize
        || !isPowerOfTwo(b.bytesPerSector))
        refuse("impossible sector size " + std::to_string(b.bytesPerSector));
    if (!isPowerOfTwo(b.sectorsPerCluster) || b.sectorsPerCluster > boot::mostSectorsPerCluster)
        refuse("impossible cluster size of " + std::to_string(b.sectorsPerCluster) + " sectors");
    if (b.reservedSectors == 0)
        refuse("no reserved sectors for the boot sector");
    if (b.fatCount == 0)
        refuse("it declares no FAT");
    if (b.sectorsPerFat == 0)
        refuse("a FAT of zero sectors");
    if (b.totalSectors == 0)
        refuse("a volume of zero sectors");
    if (fat32Layout && b.rootEntryCount != 0)
        refuse("a FAT32 layout with a fixed root directory");
    if (!fat32Layout && b.rootEntryCount == 0)
        refuse("a FAT12/16 layout without root directory slots");
    // With 32-byte entries and 512-byte sectors, 512 slots fill exactly 32 sectors, while 500
    // slots take 16000 bytes, or 31.25 sectors, and are refused. A FAT32 count of 0 passes.
    if (std::uint64_t{b.rootEntryCount} * entry::size % b.bytesPerSector != 0)
        refuse("the root directory does not fill whole sectors");
}

// The cluster count, and the type it makes, which must agree with the layout and fit the FAT.
void countClusters(BootSector &b, bool fat32Layout)
{
    // At least one sector must remain after the metadata, so a data region starting exactly at the
    // volume's end is refused too.
    if (b.dataStartSector() >= b.totalSectors)
        refuse("the FATs and root directory take more than the whole volume");
    const std::uint64_t clusters = b.clustersInDataRegion();
    if (clusters == 0)
        refuse("no room for a single cluster");
    // Past this, cluster numbers run into the chain marks, and a boot sector alone could make
    // the FAT held in memory 16 GiB.
    if (clusters > fat32MaxClusters)
        refuse(std::to_string(clusters) + " clusters, more than FAT32 can number");
    // The limit just checked makes this narrowing lossless.
    b.clusterCount = static_cast<std::uint32_t>(clusters);
    b.type = typeForClusterCount(b.clusterCount);

    // After these two checks layout and type agree, so readExtendedBlock can choose its field
    // offsets from the type alone.
    if (fat32Layout && b.type != FatType::Fat32)
        refuse("a FAT32 layout but only " + std::to_string(b.clusterCount) + " clusters, which makes it "
               + fatTypeName(b.type));
    if (!fat32Layout && b.type == FatType::Fat32)
        refuse("a FAT12/16 layout but " + std::to_string(b.clusterCount) + " clusters, which makes it FAT32");

    // Two entries are added because cluster numbering starts at 2. Counting in bits copes with
    // FAT12's 12-bit entries: one 512-byte sector has 4096 bits, so 339 clusters (341 entries,
    // 4092 bits) fit and 340 (4104 bits) do not.
    if ((std::uint64_t{b.clusterCount} + 2) * entryBits(b.type) > b.fatBytes() * 8)
        refuse("its FAT is too small for its " + std::to_string(b.clusterCount) + " clusters");
}

bool hasExtendedSignature(std::uint8_t byte)
{
    return byte == boot::extendedSignature || byte == boot::oldExtendedSignature;
}

// The FAT32 root and FSInfo fields, and the label, serial and type text of either extended block.
void readExtendedBlock(BootSector &b, const std::vector<std::uint8_t> &sector)
{
    // Needs the type and cluster count set by countClusters, since both the field offsets and the
    // valid range of the root cluster depend on them.
    const std::uint8_t *s = sector.data();
    if (b.type == FatType::Fat32) {
        b.rootCluster = get32(s + boot::rootCluster32);
        b.backupBootSector = get16(s + boot::backupBootSector32);
        const std::uint32_t infoSector = get16(s + boot::fsInfoSector32);
        // 0 and 0xFFFF both say "none"; one inside the reserved area past sector 0 is usable.
        if (infoSector > 0 && infoSector < b.reservedSectors)
            b.fsInfoSector = infoSector;
        // The root cluster is checked even without an extended signature, because the directory
        // tree starts there.
        if (b.rootCluster < firstDataCluster || b.rootCluster > b.lastCluster())
            refuse("its root directory starts at cluster " + std::to_string(b.rootCluster)
                   + ", outside the volume");
        // Without the signature the label stays empty and the serial 0, and no type text is
        // compared.
        if (hasExtendedSignature(s[boot::extendedSignature32])) {
            b.volumeLabel = trimmedText(sector, boot::volumeLabel32, boot::volumeLabelLength);
            b.volumeId = get32(s + boot::volumeSerial32);
            checkDeclaredType(trimmedText(sector, boot::fileSystemType32, boot::fileSystemTypeLength), b.type,
                              b.clusterCount);
        }
    } else if (hasExtendedSignature(s[boot::extendedSignature16])) {
        b.volumeLabel = trimmedText(sector, boot::volumeLabel16, boot::volumeLabelLength);
        b.volumeId = get32(s + boot::volumeSerial16);
        checkDeclaredType(trimmedText(sector, boot::fileSystemType16, boot::fileSystemTypeLength), b.type,
                          b.clusterCount);
    }
}

} // namespace

const char *fatTypeName(FatType type)
{
    switch (type) {
    case FatType::Fat12: return "FAT12";
    case FatType::Fat16: return "FAT16";
    case FatType::Fat32: return "FAT32";
    }
    // Reached only by a value outside the enumerators.
    return "FAT";
}

BootSector BootSector::parse(const std::vector<std::uint8_t> &sector)
{
    requireBootSectorMarks(sector);
    BootSector b = readParameterBlock(sector);
    // A zero 16-bit FAT size marks the FAT32 layout. It is read from the raw sector because the
    // parsed sectorsPerFat no longer tells which field it came from.
    const bool fat32Layout = get16(sector.data() + boot::sectorsPerFat16) == 0;
    checkParameterBlock(b, fat32Layout);
    countClusters(b, fat32Layout);
    readExtendedBlock(b, sector);
    return b;
}

// Fields are narrowed to their on-disk widths unchecked, so the caller must have set values that
// fit, and a type that matches the cluster count.
std::vector<std::uint8_t> BootSector::encode() const
{
    // Zero-filling matters: whichever of the paired 16-bit and 32-bit size fields is not written
    // must read as 0 for parsing to pick the other. The sector must have at least 512 bytes to
    // hold the signature.
    std::vector<std::uint8_t> s(bytesPerSector, 0);
    const bool fat32 = type == FatType::Fat32;
    s[boot::jump] = boot::shortJump;
    // A short jump counts from the end of its own two bytes, hence the 2 taken off: a target at
    // offset 62 is stored as 60.
    s[boot::jump + 1] = static_cast<std::uint8_t>((fat32 ? boot::bootCode32 : boot::bootCode16) - 2);
    s[boot::jump + 2] = boot::noOperation;
    putText(&s[boot::oemName], oemName, boot::oemNameLength);
    put16(&s[boot::bytesPerSector], static_cast<std::uint16_t>(bytesPerSector));
    s[boot::sectorsPerCluster] = static_cast<std::uint8_t>(sectorsPerCluster);
    put16(&s[boot::reservedSectors], static_cast<std::uint16_t>(reservedSectors));
    s[boot::fatCount] = static_cast<std::uint8_t>(fatCount);
    put16(&s[boot::rootEntryCount], static_cast<std::uint16_t>(rootEntryCount));
    // On FAT12/16, 65535 sectors still go into the 16-bit field and 65536 into the 32-bit one.
    // FAT32 uses the 32-bit field whatever the size.
    if (totalSectors <= 0xFFFF && !fat32)
        put16(&s[boot::totalSectors16], static_cast<std::uint16_t>(totalSectors));
    else
        put32(&s[boot::totalSectors32], totalSectors);
    s[boot::media] = media;
    put16(&s[boot::sectorsPerTrack], boot::sectorsPerTrackCount);
    put16(&s[boot::headCount], boot::headsCount);
    put32(&s[boot::hiddenSectors], hiddenSectors);
    // Both layouts have these five fields, but at different offsets. They start at the FAT12/16
    // places and the FAT32 branch moves them all, so the writes below serve either.
    std::size_t driveAt = boot::driveNumber16, signatureAt = boot::extendedSignature16,
                serialAt = boot::volumeSerial16, labelAt = boot::volumeLabel16, typeAt = boot::fileSystemType16;
    if (fat32) {
        put32(&s[boot::sectorsPerFat32], sectorsPerFat);
        put32(&s[boot::rootCluster32], rootCluster);
        put16(&s[boot::fsInfoSector32], static_cast<std::uint16_t>(fsInfoSector));
        put16(&s[boot::backupBootSector32], static_cast<std::uint16_t>(backupBootSector));
        driveAt = boot::driveNumber32;
        signatureAt = boot::extendedSignature32;
        serialAt = boot::volumeSerial32;
        labelAt = boot::volumeLabel32;
        typeAt = boot::fileSystemType32;
    } else {
        put16(&s[boot::sectorsPerFat16], static_cast<std::uint16_t>(sectorsPerFat));
    }
    s[driveAt] = boot::firstHardDisk;
    s[signatureAt] = boot::extendedSignature;
    put32(&s[serialAt], volumeId);
    putText(&s[labelAt], volumeLabel, boot::volumeLabelLength);
    putText(&s[typeAt], fatTypeName(type), boot::fileSystemTypeLength);
    // The signature stays at this fixed offset even when the sector is larger than 512 bytes.
    s[boot::signature] = boot::signatureByte0;
    s[boot::signature + 1] = boot::signatureByte1;
    return s;
}

} // namespace fat
