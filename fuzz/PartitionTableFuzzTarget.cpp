// Arbitrary bytes as a disk image: the partition-table reader reads a table or refuses it with a
// sentence, and a table it reads has every partition inside the disk (or marked cut short where
// the disk ends before it) and none overlapping. The same bytes as an image file: opening it tells
// what it is or refuses it with a sentence, and every region it hands out is one the file holds.
#include "Error.h"
#include "MemoryImage.h"
#include "OpenImage.h"
#include "PartitionTableReader.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <vector>

namespace {

// A small input stands for a large disk: the bytes repeat, so both ends of a disk of many
// sectors hold tables the fuzzer wrote.
constexpr std::uint64_t diskBytes = 64ULL << 20;

void checkTable(const disk::PartitionTable &table)
{
    std::vector<std::pair<std::uint64_t, std::uint64_t>> spans;
    const std::uint64_t diskSectors = table.diskBytes / table.sectorSize;
    for (const disk::FoundPartition &partition : table.partitions) {
        const std::uint64_t end = partition.start + partition.sectors;
        if (partition.sectors == 0 || end < partition.start)
            std::abort();   // a partition of no sectors, or one that wraps, was let through
        if ((end > diskSectors) != partition.cutShort)
            std::abort();   // a partition past the disk's end was not marked cut short, or one inside was
        spans.emplace_back(partition.start, end);
    }
    std::sort(spans.begin(), spans.end());
    for (std::size_t i = 1; i < spans.size(); ++i)
        if (spans[i].first < spans[i - 1].second)
            std::abort();   // overlapping partitions were let through
}

// A smaller disk for the image file, which a firmware header's checksum reads whole.
constexpr std::uint64_t fileBytes = 8ULL << 20;

void checkRegions(const images::OpenedImage &image)
{
    if (image.isDisk() != image.table.has_value() || (image.kind == images::ImageKind::Firmware) != image.firmware.has_value())
        std::abort();   // the kind and what was read disagree
    if (image.table && image.regions.size() != image.table->partitions.size())
        std::abort();   // a partition was left out, or made up
    if (!image.table && image.regions.size() != 1)
        std::abort();   // a volume, a firmware image or an unknown file is one region
    for (const images::ImageRegion &region : image.regions) {
        if (region.range.offset != region.offset || (region.range.length && *region.range.length != region.length))
            std::abort();   // the range a volume is opened on is not the region's
        if (region.offset + region.length < region.offset)
            std::abort();   // a region that wraps
        if (region.partition && !region.partition->cutShort && region.offset + region.length > image.fileBytes)
            std::abort();   // a whole partition past the file's end
        if (region.holdsFat() && region.claimedBytes == 0)
            std::abort();   // a volume that claims no bytes was taken for one
    }
}

void openAsImageFile(const std::uint8_t *data, std::size_t size)
{
    static fuzzing::MemoryImage file;
    file.assign(data, size);
    if (size <= fileBytes / 2)
        file.writeAt(fileBytes - size, data, size);
    try {
        checkRegions(images::openImage(file.path()));
    } catch (const std::exception &) {
        // Refused with a sentence: a damaged table, or a file that cannot be read.
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    const disk::ReadAt read = [&](std::uint64_t offset, void *buffer, std::size_t length) {
        if (offset >= diskBytes)
            return std::size_t{0};
        const std::size_t available = static_cast<std::size_t>(std::min<std::uint64_t>(length, diskBytes - offset));
        auto *out = static_cast<std::uint8_t *>(buffer);
        // The input fills the disk's first bytes and, again, its last ones.
        for (std::size_t i = 0; i < available; ++i) {
            const std::uint64_t at = offset + i;
            const std::uint64_t fromEnd = diskBytes - at;
            out[i] = at < size ? data[at] : fromEnd <= size ? data[size - fromEnd] : 0;
        }
        return available;
    };
    try {
        if (const std::optional<disk::PartitionTable> table = disk::readPartitionTable(read, diskBytes))
            checkTable(*table);
    } catch (const fat::Error &e) {
        // Refused with a sentence: what a damaged table should get, and nothing else.
        if (e.kind() != fat::ErrorKind::DamagedTable)
            std::abort();
    }
    openAsImageFile(data, size);
    return 0;
}
