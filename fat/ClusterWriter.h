#pragma once

#include "ByteSource.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace fat {

struct BootSector;
class FatTable;
class ImageFile;

// Puts a file's bytes into the clusters of a chain already taken for it: small files through
// the image's staging room, larger ones in large pieces per contiguous run, by the kernel when
// it can copy. The rest of the last cluster is zeroed unless the image holds zeros there already.
class ClusterWriter
{
public:
    ClusterWriter(ImageFile &image, const BootSector &boot, const FatTable &table);

    // `zerosTrusted`: every free cluster of the image reads as zeros, so none need be written.
    void write(std::uint32_t firstCluster, ByteSource &source, bool zerosTrusted);

private:
    void stageData(std::uint32_t firstCluster, ByteSource &source);
    std::size_t stagedPart(std::uint64_t offset, std::size_t dataBytes, std::size_t runBytes) const;
    void copyRun(ByteSource &source, std::uint64_t offset, std::uint64_t length);
    static void readExactly(ByteSource &source, std::uint8_t *buffer, std::size_t length);

    ImageFile &image;
    const BootSector &boot;
    const FatTable &table;
    std::unique_ptr<std::uint8_t[]> transferBuffer;
    std::vector<std::uint8_t> zeroCluster;
    bool kernelCopyWorks = true;
    bool freeClustersAreZero = false;
};

} // namespace fat
