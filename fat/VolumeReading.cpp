// Reading a file out of the volume through the entry a listing gave.
#include "Volume.h"

#include "BootSector.h"
#include "ClusterRuns.h"
#include "Directory.h"
#include "FatTable.h"
#include "ImageFile.h"
#include "VolumeInternals.h"

namespace fat {

namespace {

using internals::clustersFor;
using internals::typeOf;

} // namespace

Volume::FileExtent Volume::fileExtent(const DirectoryEntry &file) const
{
    const DirectoryRecord &record = recordAt(file.place);
    const std::string path = pathOf(file.place, file.name);
    if (typeOf(record.attributes) != EntryType::File)
        throw Error(ErrorKind::WrongType, path + " is not a file");

    FileExtent extent;
    extent.size = record.size;
    if (record.size == 0)
        return extent;
    extent.chain = table->chain(record.firstCluster);
    // Checked before any memory is taken or any byte is handed on: a damaged entry may claim up to 4 GiB.
    if (extent.chain.size() < clustersFor(record.size, boot->bytesPerCluster()))
        throw Error(ErrorKind::DamagedVolume,
                    "the cluster chain of " + path + " is shorter than its size of " + std::to_string(record.size)
                    + " bytes");
    requireInFile(extent.chain, record.size, "the data of " + path);
    claimClusters(extent.chain, path);
    return extent;
}

std::vector<std::uint8_t> Volume::readFile(const DirectoryEntry &file) const
{
    const FileExtent extent = fileExtent(file);
    const std::vector<std::uint32_t> &chain = extent.chain;
    const std::uint32_t clusterSize = boot->bytesPerCluster();
    std::vector<std::uint8_t> data(extent.size);
    std::size_t done = 0;
    forEachContiguousRun(chain, [&](std::size_t first, std::size_t run) {
        // A damaged chain may run on past the file's size; those clusters are not read.
        const std::size_t length = std::min<std::size_t>(run * clusterSize, data.size() - done);
        if (length > 0)
            image->read(boot->clusterOffset(chain[first]), data.data() + done, length);
        done += length;
    });
    return data;
}

void Volume::readFileTo(const DirectoryEntry &file, const ByteSink &sink) const
{
    constexpr std::size_t readPieceSize = 1024 * 1024;
    const FileExtent extent = fileExtent(file);
    const std::uint32_t clusterSize = boot->bytesPerCluster();
    std::vector<std::uint8_t> piece(std::min<std::size_t>(readPieceSize, extent.size));
    std::uint64_t remaining = extent.size;
    forEachContiguousRun(extent.chain, [&](std::size_t first, std::size_t run) {
        // A damaged chain may run on past the file's size; those clusters are not read.
        std::uint64_t offset = boot->clusterOffset(extent.chain[first]);
        std::uint64_t length = std::min<std::uint64_t>(std::uint64_t{run} * clusterSize, remaining);
        remaining -= length;
        while (length > 0) {
            const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(length, piece.size()));
            image->read(offset, piece.data(), count);
            sink(piece.data(), count);
            offset += count;
            length -= count;
        }
    });
}

} // namespace fat
