/*
 * Lays out a FAT12, FAT16 or FAT32 volume in a byte vector that a test can then alter field by
 * field. The constructor derives the sector layout from the geometry, and later calls compute
 * their offsets from that stored layout, not from the boot sector bytes. FAT, directory and
 * content writes go through at(), which grows the image on demand, while the boot setters write in
 * place. Directory entries, chains and contents are set by separate calls and not checked against
 * each other, so a consistent file needs all three.
 */
#include "CraftedVolume.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>

namespace crafted {

namespace {

// Low byte first whatever the host's order, and with no alignment needed: 0x1234 is stored as 34
// 12.
void put16(std::uint8_t *p, std::uint16_t v)
{
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

void put32(std::uint8_t *p, std::uint32_t v)
{
    put16(p, static_cast<std::uint16_t>(v));
    put16(p + 2, static_cast<std::uint16_t>(v >> 16));
}

unsigned bitsPerEntry(Width width)
{
    return width == Width::Fat12 ? 12 : width == Width::Fat16 ? 16 : 32;
}

constexpr std::uint8_t directoryAttribute = 0x10;
constexpr std::uint8_t archiveAttribute = 0x20;
constexpr std::uint8_t longNameAttribute = 0x0F;

} // namespace

CraftedVolume::CraftedVolume(const Geometry &g)
    : geometry(g)
{
    const bool fat32 = g.width == Width::Fat32;
    if (fat32)
        geometry.rootEntryCount = 0;
    reservedSectors = fat32 ? 32 : 1;
    // Two entries more than there are clusters, because numbering starts at 2. The extra byte
    // covers the half byte an odd FAT12 count leaves. By default 4202 * 16 / 8 + 1 = 8405 bytes,
    // which rounds up to 17 sectors of 512.
    const std::uint64_t fatBytes = (std::uint64_t{g.clusterCount} + 2) * bitsPerEntry(g.width) / 8 + 1;
    sectorsPerFat = static_cast<std::uint32_t>((fatBytes + g.bytesPerSector - 1) / g.bytesPerSector);
    // Uses the member, not the argument: for FAT32 it was set to 0 above, so no fixed root region
    // is laid out.
    rootSectors = geometry.rootEntryCount * 32u / g.bytesPerSector;
    totalSectors = reservedSectors + g.fatCount * sectorsPerFat + rootSectors + g.clusterCount * g.sectorsPerCluster;
    // clusterOffset() reads the sector counts, so they must be set by now. The default image ends
    // at sector 1 + 2 * 17 + 32 = 67, byte 34304, where the data area begins.
    image.assign(clusterOffset(2), 0);
    writeBootSector();
    // setFat() cuts the value to the entry width, giving 0xFF8, 0xFFF8 or 0x0FFFFFF8. The low byte
    // repeats the media byte 0xF8 of the boot sector.
    setFat(0, 0x0FFFFFF8);
    setFat(1, endOfChain());
    if (fat32) {
        setFat(2, endOfChain());
        at(clusterOffset(2), std::size_t{g.bytesPerSector} * g.sectorsPerCluster);
    }
}

void CraftedVolume::writeBootSector()
{
    const bool fat32 = geometry.width == Width::Fat32;
    std::uint8_t *s = image.data();
    s[0] = 0xEB;
    s[1] = fat32 ? 0x58 : 0x3C;
    s[2] = 0x90;
    std::copy_n("CRAFTED ", 8, s + 3);
    put16(s + 11, geometry.bytesPerSector);
    s[13] = geometry.sectorsPerCluster;
    put16(s + 14, static_cast<std::uint16_t>(reservedSectors));
    s[16] = geometry.fatCount;
    put16(s + 17, geometry.rootEntryCount);
    if (totalSectors < 0x10000)
        put16(s + 19, static_cast<std::uint16_t>(totalSectors));
    else
        put32(s + 32, totalSectors);
    s[21] = 0xF8;
    const char *typeText = geometry.width == Width::Fat12 ? "FAT12   " : geometry.width == Width::Fat16 ? "FAT16   " : "FAT32   ";
    // The FAT32 parameter block is 28 bytes longer, so signature, label and type text move from
    // 38, 43 and 54 to 66, 71 and 82.
    if (fat32) {
        put32(s + 36, sectorsPerFat);
        put32(s + 44, 2);
        s[66] = 0x29;
        std::copy_n("CRAFTED    ", 11, s + 71);
        std::copy_n(typeText, 8, s + 82);
    } else {
        put16(s + 22, static_cast<std::uint16_t>(sectorsPerFat));
        s[38] = 0x29;
        std::copy_n("CRAFTED    ", 11, s + 43);
        std::copy_n(typeText, 8, s + 54);
    }
    s[510] = 0x55;
    s[511] = 0xAA;
}

std::uint64_t CraftedVolume::clusterOffset(std::uint32_t cluster) const
{
    const std::uint64_t dataSector = reservedSectors + std::uint64_t{geometry.fatCount} * sectorsPerFat + rootSectors;
    // The cluster must be at least 2, as the unsigned subtraction wraps below that. By default
    // cluster 3 starts at (67 + 4) * 512 = 36352.
    return (dataSector + std::uint64_t{cluster - 2} * geometry.sectorsPerCluster) * geometry.bytesPerSector;
}

// Growth may move the buffer, so a returned pointer holds only until the next call that enlarges
// the image. New bytes are zero.
std::uint8_t *CraftedVolume::at(std::uint64_t offset, std::size_t length)
{
    if (image.size() < offset + length)
        image.resize(offset + length, 0);
    return image.data() + offset;
}

std::uint32_t CraftedVolume::endOfChain() const
{
    return geometry.width == Width::Fat12 ? 0xFFF : geometry.width == Width::Fat16 ? 0xFFFF : 0x0FFFFFFF;
}

void CraftedVolume::setFat(std::uint32_t cluster, std::uint32_t next)
{
    // A cluster the FAT uses lies inside the file, as in any image that is not cut short.
    if (usedClustersInside && next != 0 && cluster >= 2 && cluster <= lastCluster())
        at(clusterOffset(cluster), std::size_t{geometry.bytesPerSector} * geometry.sectorsPerCluster);
    for (std::uint32_t copy = 0; copy < geometry.fatCount; ++copy) {
        const std::uint64_t fat = (reservedSectors + std::uint64_t{copy} * sectorsPerFat) * geometry.bytesPerSector;
        switch (geometry.width) {
        case Width::Fat12: {
            // Entries are 12 bits, so two share a byte. Cluster 3 begins at byte 3 + 1 = 4 and
            // takes the upper 12 bits of the pair; the low 4 belong to cluster 2 and must be kept.
            std::uint8_t *p = at(fat + cluster + cluster / 2, 2);
            std::uint16_t pair = static_cast<std::uint16_t>(p[0] | (p[1] << 8));
            pair = (cluster & 1) ? static_cast<std::uint16_t>((pair & 0x000F) | ((next & 0xFFF) << 4))
                                 : static_cast<std::uint16_t>((pair & 0xF000) | (next & 0xFFF));
            put16(p, pair);
            break;
        }
        case Width::Fat16: put16(at(fat + std::uint64_t{cluster} * 2, 2), static_cast<std::uint16_t>(next)); break;
        case Width::Fat32: put32(at(fat + std::uint64_t{cluster} * 4, 4), next & 0x0FFFFFFF); break;
        }
    }
}

// {5, 9, 6} gives 5 to 9, 9 to 6, and 6 the end mark. An empty list changes nothing, and for a
// repeated cluster the last link written wins.
void CraftedVolume::chain(const std::vector<std::uint32_t> &clusters)
{
    for (std::size_t i = 0; i < clusters.size(); ++i)
        setFat(clusters[i], i + 1 < clusters.size() ? clusters[i + 1] : endOfChain());
}

std::uint8_t *CraftedVolume::slot(std::uint32_t directoryCluster, std::uint32_t index)
{
    if (directoryCluster == 0 && geometry.width != Width::Fat32) {
        const std::uint64_t root = (reservedSectors + std::uint64_t{geometry.fatCount} * sectorsPerFat) * geometry.bytesPerSector;
        return at(root + std::uint64_t{index} * 32, 32);
    }
    const std::uint32_t cluster = directoryCluster == 0 ? 2 : directoryCluster;
    return at(clusterOffset(cluster) + std::uint64_t{index} * 32, 32);
}

// Clears the whole slot first, so nothing of an earlier entry survives. The first cluster is
// stored in halves: 0x00012345 puts 0x0001 at 20 and 0x2345 at 26. The FAT is not touched.
void CraftedVolume::shortEntry(std::uint32_t directoryCluster, std::uint32_t index, const std::string &name,
                               std::uint8_t attributes, std::uint32_t firstCluster, std::uint32_t size)
{
    if (name.size() != 11)
        throw std::invalid_argument("a short name is 11 bytes: " + name);
    std::uint8_t *s = slot(directoryCluster, index);
    std::fill_n(s, 32, 0);
    std::copy(name.begin(), name.end(), s);
    s[11] = attributes;
    put16(s + 20, static_cast<std::uint16_t>(firstCluster >> 16));
    put16(s + 26, static_cast<std::uint16_t>(firstCluster));
    put32(s + 28, size);
}

void CraftedVolume::file(std::uint32_t directoryCluster, std::uint32_t index, const std::string &name,
                         std::uint32_t firstCluster, std::uint32_t size)
{
    shortEntry(directoryCluster, index, name, archiveAttribute, firstCluster, size);
}

void CraftedVolume::directory(std::uint32_t directoryCluster, std::uint32_t index, const std::string &name,
                              std::uint32_t firstCluster)
{
    shortEntry(directoryCluster, index, name, directoryAttribute, firstCluster, 0);
}

void CraftedVolume::longNamePiece(std::uint32_t directoryCluster, std::uint32_t index, std::uint8_t sequence,
                                  std::uint8_t checksum, const std::u16string &text)
{
    // The units sit in runs of 5, 6 and 2, stepping round the attribute, type and checksum bytes
    // at 11 to 13 and the cluster field at 26.
    static const std::size_t unitOffsets[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};
    std::uint8_t *s = slot(directoryCluster, index);
    std::fill_n(s, 32, 0);
    s[0] = sequence;
    s[11] = longNameAttribute;
    s[13] = checksum;
    for (std::size_t k = 0; k < 13; ++k) {
        // Five units of text are followed by one zero and seven 0xFFFF. Text of exactly 13 gets no
        // terminator, and anything longer is cut.
        const std::uint16_t unit = k < text.size() ? text[k] : k == text.size() ? 0x0000 : 0xFFFF;
        put16(s + unitOffsets[k], unit);
    }
}

// Rotates the 8-bit sum right by one, then adds the next byte: after 'A' it is 0x41, and 'B' makes
// it 0xA0 + 0x42 = 0xE2. The name must be the 11 stored bytes, padding included.
std::uint8_t CraftedVolume::checksumOf(const std::string &shortName)
{
    std::uint8_t sum = 0;
    for (const char c : shortName)
        sum = static_cast<std::uint8_t>(((sum & 1) << 7) + (sum >> 1) + static_cast<std::uint8_t>(c));
    return sum;
}

// Writes straight on without consulting the FAT, so longer contents match a chain only if its
// clusters are consecutive.
void CraftedVolume::fill(std::uint32_t cluster, const std::string &bytes)
{
    std::copy(bytes.begin(), bytes.end(), at(clusterOffset(cluster), bytes.size()));
}

// The offset must lie inside the image, since nothing grows here. The stored layout stays as it
// was, so later setFat() and slot() calls still reach the original places.
void CraftedVolume::setBootByte(std::size_t offset, std::uint8_t value)
{
    image[offset] = value;
}

void CraftedVolume::setBoot16(std::size_t offset, std::uint16_t value)
{
    put16(image.data() + offset, value);
}

void CraftedVolume::setBoot32(std::size_t offset, std::uint32_t value)
{
    put32(image.data() + offset, value);
}

void CraftedVolume::writeTo(const std::string &path) const
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(image.data()), static_cast<std::streamsize>(image.size()));
    // Also catches a path that could not be opened, because writing to an unopened stream sets its
    // error state.
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

} // namespace crafted
