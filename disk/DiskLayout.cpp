#include "DiskLayout.h"

#include <stdexcept>
#include <string>

namespace disk {
namespace {

std::uint64_t roundUp(std::uint64_t value, std::uint64_t unit)
{
    return (value + unit - 1) / unit * unit;
}

// The sectors a table takes at the disk's end: GPT's backup table and header.
std::uint64_t trailingSectors(TableKind table, std::uint32_t sectorSize)
{
    return table == TableKind::Gpt ? gptTableSectors(sectorSize) + 1 : 0;
}

std::uint64_t firstUsable(TableKind table, std::uint32_t sectorSize)
{
    return table == TableKind::Gpt ? 2 + gptTableSectors(sectorSize) : 1;
}

void placeInOrder(DiskLayout &layout, std::uint64_t alignSectors, const std::vector<std::uint64_t> &partitionBytes)
{
    const bool extended = layout.table == TableKind::Mbr && partitionBytes.size() > mbrPrimarySlots;
    std::uint64_t next = roundUp(firstUsable(layout.table, layout.sectorSize), alignSectors);
    for (std::size_t i = 0; i < partitionBytes.size(); ++i) {
        PlacedPartition placed;
        placed.sectors = partitionBytes[i] / layout.sectorSize;
        if (extended && i + 1 >= mbrPrimarySlots) {
            if (!layout.extended)
                layout.extended = PlacedPartition{next, 0, std::nullopt};
            placed.ebr = next;
            next += alignSectors;
        }
        placed.start = next;
        layout.partitions.push_back(placed);
        next = roundUp(placed.start + placed.sectors, alignSectors);
    }
    if (layout.extended) {
        const PlacedPartition &last = layout.partitions.back();
        layout.extended->sectors = last.start + last.sectors - layout.extended->start;
    }
}

std::uint64_t endOfPartitions(const DiskLayout &layout)
{
    std::uint64_t end = firstUsable(layout.table, layout.sectorSize);
    for (const PlacedPartition &placed : layout.partitions)
        end = std::max(end, placed.start + placed.sectors);
    return end;
}

// MBR counts sectors in 32 bits.
void checkMbrReach(const DiskLayout &layout)
{
    constexpr std::uint64_t reach = 0xFFFFFFFFULL;
    if (endOfPartitions(layout) > reach)
        throw std::invalid_argument("an MBR disk reaches " + std::to_string(reach * layout.sectorSize / (1ULL << 30))
                                    + " GiB with " + std::to_string(layout.sectorSize)
                                    + "-byte sectors and these partitions need more: use --table gpt");
}

} // namespace

DiskLayout planDisk(TableKind table, std::uint32_t sectorSize, std::uint64_t alignBytes,
                    const std::vector<std::uint64_t> &partitionBytes, std::optional<std::uint64_t> diskBytes)
{
    DiskLayout layout;
    layout.table = table;
    layout.sectorSize = sectorSize;
    const std::uint64_t alignSectors = std::max<std::uint64_t>(1, alignBytes / sectorSize);
    placeInOrder(layout, alignSectors, partitionBytes);
    if (table == TableKind::Mbr)
        checkMbrReach(layout);
    const std::uint64_t needed = endOfPartitions(layout) + trailingSectors(table, sectorSize);
    if (!diskBytes) {
        layout.diskSectors = roundUp(needed, alignSectors);
        return layout;
    }
    layout.diskSectors = *diskBytes / sectorSize;
    // Past its 32-bit sector numbers an MBR disk's space could be neither partitioned nor reached.
    if (table == TableKind::Mbr && layout.diskSectors > mbrAddressableSectors)
        throw std::invalid_argument("--size " + std::to_string(*diskBytes) + ": an MBR disk addresses at most "
                                    + std::to_string(mbrAddressableSectors * sectorSize) + " bytes ("
                                    + std::to_string(mbrAddressableSectors * sectorSize >> 40) + " TiB) with "
                                    + std::to_string(sectorSize) + "-byte sectors: use --table gpt");
    if (layout.diskSectors < needed)
        throw std::invalid_argument("--size " + std::to_string(*diskBytes) + ": the partitions and the table need "
                                    + std::to_string(needed * sectorSize) + " bytes");
    return layout;
}

} // namespace disk
