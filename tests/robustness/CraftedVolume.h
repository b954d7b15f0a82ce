#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace crafted {

enum class Width { Fat12, Fat16, Fat32 };

struct Geometry
{
    Width width = Width::Fat16;
    std::uint16_t bytesPerSector = 512;
    std::uint8_t sectorsPerCluster = 4;
    std::uint8_t fatCount = 2;
    std::uint16_t rootEntryCount = 512;   // ignored for FAT32
    std::uint32_t clusterCount = 4200;    // FAT16 needs 4,085 to 65,524
};

// A FAT volume written byte by byte, valid until a test damages exactly the structure it is
// about. The image holds the boot sector, the FATs and the root directory, and grows only as far
// as the clusters written into or used in the FAT; what lies past its end is free space, as in a
// built image. truncate() cuts it short.
class CraftedVolume
{
public:
    explicit CraftedVolume(const Geometry &geometry = Geometry());

    // Both FAT copies: `cluster` points to `next`.
    void setFat(std::uint32_t cluster, std::uint32_t next);
    // Links the clusters in the order given and ends the chain after the last.
    void chain(const std::vector<std::uint32_t> &clusters);
    std::uint32_t endOfChain() const;

    // A 32-byte slot of a directory: `directoryCluster` 0 is the root (the fixed region, or the
    // FAT32 root cluster), otherwise the first cluster of a subdirectory, which is one cluster.
    std::uint8_t *slot(std::uint32_t directoryCluster, std::uint32_t index);
    // An 8.3 entry; `name` is the 11 bytes as stored, e.g. "README  TXT".
    void shortEntry(std::uint32_t directoryCluster, std::uint32_t index, const std::string &name,
                    std::uint8_t attributes, std::uint32_t firstCluster, std::uint32_t size);
    void file(std::uint32_t directoryCluster, std::uint32_t index, const std::string &name,
              std::uint32_t firstCluster, std::uint32_t size);
    void directory(std::uint32_t directoryCluster, std::uint32_t index, const std::string &name,
                   std::uint32_t firstCluster);
    // One long-name piece holding up to 13 units of `text` (padded as a writer pads them).
    void longNamePiece(std::uint32_t directoryCluster, std::uint32_t index, std::uint8_t sequence,
                       std::uint8_t checksum, const std::u16string &text);
    static std::uint8_t checksumOf(const std::string &shortName);
    // File contents: `bytes` from the start of `cluster` on, into the clusters that follow it.
    void fill(std::uint32_t cluster, const std::string &bytes);

    void setBootByte(std::size_t offset, std::uint8_t value);
    void setBoot16(std::size_t offset, std::uint16_t value);
    void setBoot32(std::size_t offset, std::uint32_t value);
    void truncate(std::size_t size) { image.resize(size); }
    // From now on the clusters the FAT uses stay outside the file, for a chain whose clusters
    // would take gigabytes: the image is cut short.
    void leaveUsedClustersOutside() { usedClustersInside = false; }

    std::uint32_t lastCluster() const { return geometry.clusterCount + 1; }
    std::uint64_t clusterOffset(std::uint32_t cluster) const;
    const std::vector<std::uint8_t> &bytes() const { return image; }
    void writeTo(const std::string &path) const;

private:
    std::uint8_t *at(std::uint64_t offset, std::size_t length);
    void writeBootSector();

    Geometry geometry;
    std::uint32_t sectorsPerFat = 0;
    std::uint32_t reservedSectors = 0;
    std::uint32_t rootSectors = 0;
    std::uint32_t totalSectors = 0;
    std::vector<std::uint8_t> image;
    bool usedClustersInside = true;
};

} // namespace crafted
