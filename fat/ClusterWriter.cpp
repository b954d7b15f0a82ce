#include "ClusterWriter.h"

#include "BootSector.h"
#include "FatTable.h"
#include "ImageFile.h"
#include "SourceHoles.h"
#include "Volume.h"

#include <algorithm>

namespace fat {

namespace {

// File contents move in pieces of this size, so memory stays flat whatever the file size.
constexpr std::size_t transferSize = 4 * 1024 * 1024;

Error endedEarly(const ByteSource &source)
{
    return Error(ErrorKind::HostIo, source.description() + " ended before its " + std::to_string(source.size())
                 + " bytes were read; it changed while being copied");
}

} // namespace

ClusterWriter::ClusterWriter(ImageFile &imageFile, const BootSector &bootSector, const FatTable &fat)
    : image(imageFile)
    , boot(bootSector)
    , table(fat)
{
}

// Streams the source into its clusters, in large pieces per contiguous run. The last cluster
// is filled up with zeros, so no stale bytes of a reused cluster stay behind the end, unless the
// image is known to hold zeros there already.
void ClusterWriter::write(std::uint32_t firstCluster, ByteSource &source, bool zerosTrusted)
{
    freeClustersAreZero = zerosTrusted;
    const std::uint32_t clusterSize = boot.bytesPerCluster();
    std::uint64_t remaining = source.size();
    if (remaining <= Volume::stagedFileLimit) {
        stageData(firstCluster, source);
        return;
    }
    table.forEachRunOf(firstCluster, [&](std::uint32_t first, std::uint32_t run) {
        const std::uint64_t offset = boot.clusterOffset(first);
        const std::uint64_t runBytes = std::uint64_t{run} * clusterSize;
        const std::uint64_t dataBytes = std::min(runBytes, remaining);
        copyRun(source, offset, dataBytes);
        if (runBytes > dataBytes && !freeClustersAreZero) {
            // Less than one cluster: the chain holds just enough clusters for the data.
            const std::size_t slack = static_cast<std::size_t>(runBytes - dataBytes);
            zeroCluster.resize(clusterSize);
            image.write(offset + dataBytes, zeroCluster.data(), slack);
        }
        remaining -= dataBytes;
    });
}

// The same for a small file, through the image's staging room: the source is read straight into
// it, and the rest of the last cluster is zeroed there.
void ClusterWriter::stageData(std::uint32_t firstCluster, ByteSource &source)
{
    const std::uint32_t clusterSize = boot.bytesPerCluster();
    std::uint64_t remaining = source.size();
    table.forEachRunOf(firstCluster, [&](std::uint32_t first, std::uint32_t run) {
        const std::uint64_t offset = boot.clusterOffset(first);
        const std::size_t runBytes = std::size_t{run} * clusterSize;
        const std::size_t dataBytes = static_cast<std::size_t>(std::min<std::uint64_t>(runBytes, remaining));
        const std::size_t staged = stagedPart(offset, dataBytes, runBytes);
        std::uint8_t *room = image.stage(offset, staged);
        readExactly(source, room, dataBytes);
        std::fill(room + dataBytes, room + staged, 0);
        remaining -= dataBytes;
    });
}

// How much of a run to stage. Zeros the image already holds are left out only when they cover a
// whole block of the host's file system: that saves disk, where a shorter gap would only end
// the staged piece early and cost a write of its own for the next file.
std::size_t ClusterWriter::stagedPart(std::uint64_t offset, std::size_t dataBytes, std::size_t runBytes) const
{
    if (!freeClustersAreZero)
        return runBytes;
    const std::uint64_t dataEnd = ImageFile::roundedUpToHostBlock(offset + dataBytes);
    if (dataEnd + ImageFile::hostBlockSize > offset + runBytes)
        return runBytes;
    return static_cast<std::size_t>(dataEnd - offset);
}

void ClusterWriter::readExactly(ByteSource &source, std::uint8_t *buffer, std::size_t length)
{
    while (length > 0) {
        const std::size_t got = source.read(buffer, length);
        if (got == 0)
            throw endedEarly(source);
        buffer += got;
        length -= got;
    }
}

void ClusterWriter::copyRun(ByteSource &source, std::uint64_t offset, std::uint64_t length)
{
    const std::uint32_t clusterSize = boot.bytesPerCluster();
    const std::size_t pieceSize = std::max<std::size_t>(transferSize / clusterSize, 1) * clusterSize;
    const int sourceFd = source.fileDescriptor();
    while (length > 0) {
        std::uint64_t dataLength = length;
        if (freeClustersAreZero && sourceFd >= 0) {
            // A hole of a sparse source reads as the zeros the image holds there already: passed
            // over, it costs neither time nor disk, and the image stays sparse where the source is.
            const HoleThenData next = skipHole(sourceFd, length);
            offset += next.hole;
            length -= next.hole;
            dataLength = next.data;
            if (length == 0)
                break;
        }
        const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(dataLength, pieceSize));
        std::optional<std::size_t> copied;
        if (sourceFd >= 0 && kernelCopyWorks) {
            copied = image.copyFrom(sourceFd, offset, piece);
            kernelCopyWorks = copied.has_value();
        }
        if (!copied) {
            // Taken only when the kernel cannot copy, and left uninitialised: filling 4 MiB with
            // zeros that are overwritten at once was most of a small build's time.
            if (!transferBuffer)
                transferBuffer.reset(new std::uint8_t[pieceSize]);
            copied = source.read(transferBuffer.get(), piece);
            image.write(offset, transferBuffer.get(), *copied);
        }
        if (*copied == 0)
            throw endedEarly(source);
        offset += *copied;
        length -= *copied;
    }
}

} // namespace fat
