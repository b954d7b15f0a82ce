#include "OpenImage.h"

#include "BootSectorProbe.h"
#include "Error.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace images {
namespace {

std::uint64_t fileBytesOf(const std::string &path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        throw fat::Error(fat::ErrorKind::HostIo, "cannot read " + path + ": " + std::strerror(errno));
    return static_cast<std::uint64_t>(st.st_size);
}

// What the region's first sector says it holds.
void probeContent(const std::string &path, ImageRegion &region)
{
    if (const std::optional<fat::BootSector> boot = fat::bootSectorAt(path, region.offset)) {
        region.content.fatWidth = boot->type;
        region.content.label = boot->volumeLabel;
        region.claimedBytes = boot->sizeBytes();
        if (region.sectorSize == 0)
            region.sectorSize = boot->bytesPerSector;
    }
}

ImageRegion partitionRegion(const std::string &path, const disk::PartitionTable &table,
                            const disk::FoundPartition &partition)
{
    ImageRegion region;
    region.range = disk::partitionRange(table, partition);
    region.offset = disk::byteOffset(table, partition);
    region.length = partition.sectors * table.sectorSize;
    region.sectorSize = table.sectorSize;
    region.partition = partition;
    // One the disk's end cuts into still says what it holds when its first sector is there.
    probeContent(path, region);
    return region;
}

void openDisk(OpenedImage &image, disk::PartitionTable table)
{
    image.kind = table.kind == disk::TableKind::Gpt ? ImageKind::GptDisk : ImageKind::MbrDisk;
    image.sectorSize = table.sectorSize;
    for (const disk::FoundPartition &partition : table.partitions)
        image.regions.push_back(partitionRegion(image.path, table, partition));
    image.table = std::move(table);
}

void openFirmware(OpenedImage &image, const imaging::FirmwareCheck &firmware)
{
    image.kind = ImageKind::Firmware;
    ImageRegion payload;
    payload.range = firmware.payloadRange();
    payload.offset = payload.range.offset;
    payload.length = *payload.range.length;
    probeContent(image.path, payload);
    image.sectorSize = payload.sectorSize;
    image.regions.push_back(payload);
    image.firmware = firmware;
}

// A bare volume, or what is opened as one to be refused: the whole file, bounded by its end only.
void openWholeFile(OpenedImage &image)
{
    ImageRegion whole;
    whole.length = image.fileBytes;
    probeContent(image.path, whole);
    image.kind = whole.holdsFat() ? ImageKind::FatVolume : ImageKind::Unknown;
    image.sectorSize = whole.sectorSize;
    image.regions.push_back(whole);
}

} // namespace

OpenedImage openImage(const std::string &path, const OpenOptions &options)
{
    OpenedImage image;
    image.path = path;
    // The header's magic decides first, so that a broken firmware image is refused for what is
    // wrong with it rather than taken for something else.
    const std::optional<imaging::FirmwareCheck> firmware = imaging::FirmwareCheck::of(path);
    image.fileBytes = fileBytesOf(path);
    if (firmware) {
        openFirmware(image, *firmware);
        return image;
    }
    if (std::optional<disk::PartitionTable> table = disk::readPartitionTable(path, options.sectorSize)) {
        openDisk(image, std::move(*table));
        return image;
    }
    if (options.sectorSize)
        throw fat::Error(fat::ErrorKind::WrongType,
                         path + " is not a partitioned disk image: --sector-size goes with a disk image");
    openWholeFile(image);
    return image;
}

} // namespace images
