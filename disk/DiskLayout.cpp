/*
 * Turns partition sizes into sector positions and a disk size. The table's driver says which
 * sectors it keeps at either end and which partitions become logical ones; the partitions are
 * placed first, since both the extended partition and the disk's size follow from where the last
 * one ends.
 */
#include "DiskLayout.h"

#include "Error.h"
#include "PartitionTableDriver.h"

#include <algorithm>
#include <string>

namespace disk {
namespace {

// `next` stays on the alignment throughout: with 512-byte sectors and 1 MiB alignment, a first
// usable sector of 34 becomes 2048, and a partition of 3000 sectors there moves `next` from 5048
// to 6144.
void placeInOrder(DiskLayout &layout, const PartitionTableDriver &driver, std::uint64_t alignSectors,
                  const std::vector<std::uint64_t> &partitionBytes)
{
    const std::optional<std::size_t> firstLogical = driver.firstLogical(partitionBytes.size());
    std::uint64_t next = fat::roundUp(driver.firstUsableSector(layout.sectorSize), alignSectors);
    for (std::size_t i = 0; i < partitionBytes.size(); ++i) {
        PlacedPartition placed;
        placed.sectors = partitionBytes[i] / layout.sectorSize;
        if (firstLogical && i >= *firstLogical) {
            if (!layout.extended)
                layout.extended = PlacedPartition{next, 0, std::nullopt};
            placed.ebr = next;
            next += alignSectors;
        }
        placed.start = next;
        layout.partitions.push_back(placed);
        next = fat::roundUp(placed.start + placed.sectors, alignSectors);
    }
    if (layout.extended) {
        // From the first logical partition on all are logical, so the last one placed also ends
        // the extended partition.
        const PlacedPartition &last = layout.partitions.back();
        layout.extended->sectors = last.start + last.sectors - layout.extended->start;
    }
}

std::uint64_t endOfPartitions(const DiskLayout &layout, const PartitionTableDriver &driver)
{
    std::uint64_t end = driver.firstUsableSector(layout.sectorSize);
    for (const PlacedPartition &placed : layout.partitions)
        end = std::max(end, placed.start + placed.sectors);
    return end;
}

} // namespace

DiskLayout planDisk(TableKind table, std::uint32_t sectorSize, std::uint64_t alignBytes,
                    const std::vector<std::uint64_t> &partitionBytes, std::optional<std::uint64_t> diskBytes)
{
    const PartitionTableDriver &driver = tableDriver(table);
    DiskLayout layout;
    layout.table = table;
    layout.sectorSize = sectorSize;
    const std::uint64_t alignSectors = std::max<std::uint64_t>(1, alignBytes / sectorSize);
    placeInOrder(layout, driver, alignSectors, partitionBytes);
    driver.checkPartitionsReach(layout);
    // One GPT partition of 2048 sectors at 2048 ends at 4096; 33 trailing sectors make 4129, which
    // rounds up to a disk of 6144.
    const std::uint64_t needed = endOfPartitions(layout, driver) + driver.trailingSectors(sectorSize);
    if (!diskBytes) {
        layout.diskSectors = fat::roundUp(needed, alignSectors);
        return layout;
    }
    // Bytes beyond the last whole sector don't count.
    layout.diskSectors = *diskBytes / sectorSize;
    driver.checkDiskReach(layout, *diskBytes);
    if (layout.diskSectors < needed)
        throw fat::Error(fat::ErrorKind::BadUsage, "--size " + std::to_string(*diskBytes)
                                                       + ": the partitions and the table need "
                                                       + std::to_string(needed * sectorSize) + " bytes");
    return layout;
}

} // namespace disk
