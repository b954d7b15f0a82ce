/*
 * Reads raw disk bytes and checks partitions already found in a table, turning a bad range or an
 * overlap into a DamagedTable error that names partitions and sectors.
 */
#include "TableChecks.h"

#include "BootSectorProbe.h"

#include <algorithm>

namespace disk::tablecheck {

Bytes readBytes(const ReadAt &read, std::uint64_t offset, std::size_t length)
{
    Bytes bytes(length, 0);
    // A short read yields an empty vector, never a partly filled one, so callers test for
    // emptiness.
    if (read(offset, bytes.data(), length) != length)
        bytes.clear();
    return bytes;
}

std::string partitionText(unsigned number)
{
    return "partition " + std::to_string(number);
}

std::string sectorsText(std::uint64_t first, std::uint64_t last)
{
    return "sectors " + std::to_string(first) + " to " + std::to_string(last);
}

bool isFatBootSector(const Bytes &sector)
{
    return fat::recognisedBootSector(sector).has_value();   // not a FAT volume: perhaps a disk
}

void checkInsideDisk(const FoundPartition &found, std::uint64_t last, std::uint64_t firstUsable, std::uint64_t endSector)
{
    // Must come first: the next check tests only the start against the lower bound and only the
    // end against the upper.
    if (last < found.start)
        throw damaged(partitionText(found.number) + " (" + sectorsText(found.start, last) + ") ends before it starts");
    // `endSector` is exclusive: with 100, a last sector of 99 passes and 100 fails.
    if (found.start < firstUsable || last >= endSector)
        throw damaged(partitionText(found.number) + " (" + sectorsText(found.start, last)
                      + ") lies outside the disk's usable " + sectorsText(firstUsable, endSector - 1));
}

void checkNoOverlaps(std::vector<FoundPartition> partitions)
{
    // Once sorted by start, any overlap also shows between two neighbours. Sorting touches only
    // this by-value copy.
    std::sort(partitions.begin(), partitions.end(),
              [](const FoundPartition &a, const FoundPartition &b) { return a.start < b.start; });
    for (std::size_t i = 1; i < partitions.size(); ++i) {
        const FoundPartition &before = partitions[i - 1], &after = partitions[i];
        if (after.start < before.start + before.sectors)
            throw damaged(partitionText(before.number) + " and " + partitionText(after.number) + " overlap");
    }
}

} // namespace disk::tablecheck
