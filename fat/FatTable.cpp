#include "FatTable.h"

#include "Error.h"
#include "FatEntryBytes.h"
#include "ImageFile.h"
#include "OnDisk.h"
#include "VolumeFormatter.h"
#include "WorkCounters.h"

#include <algorithm>
#include <bitset>

namespace fat {

namespace {

using ondisk::get16;
using ondisk::get32;
using ondisk::get64;

struct Marks
{
    std::uint32_t bad;
    std::uint32_t endOfChainFrom;
    std::uint32_t endOfChain;
};

Marks marksFor(FatType type)
{
    switch (type) {
    case FatType::Fat12: return {0xFF7, 0xFF8, 0xFFF};
    case FatType::Fat16: return {0xFFF7, 0xFFF8, 0xFFFF};
    case FatType::Fat32: return {0x0FFFFFF7, 0x0FFFFFF8, 0x0FFFFFFF};
    }
    return {0, 0, 0};
}

std::uint64_t tableBytes(const VolumeGeometry &geometry)
{
    const std::uint64_t entries = std::uint64_t{geometry.clusterCount} + 2;
    const std::uint64_t used = (entries * entryBits(geometry.type) + 7) / 8;
    const std::uint64_t sector = geometry.bytesPerSector;
    return (used + sector - 1) / sector * sector;
}

// How many of the first `entries` entries of `table`, `width` bytes each (2 or 4), have none of
// the bits of `entryMask` set. The entries of one 64-bit word are tested together: masked, a
// lane's top bit ends up set exactly when the lane is not zero, and the set top bits are counted.
std::uint32_t zeroEntries(const std::uint8_t *table, std::size_t entries, std::size_t width, std::uint64_t entryMask)
{
    const std::size_t perWord = 8 / width;
    const std::uint64_t laneOnes = ~std::uint64_t{0} / ((std::uint64_t{1} << (8 * width - 1) << 1) - 1);
    const std::uint64_t topBit = std::uint64_t{1} << (8 * width - 1);
    const std::uint64_t mask = laneOnes * entryMask, low = laneOnes * (topBit - 1), tops = laneOnes * topBit;
    std::uint32_t nonZero = 0;
    std::size_t i = 0;
    for (; i + perWord <= entries; i += perWord) {
        const std::uint64_t word = get64(table + width * i) & mask;
        nonZero += static_cast<std::uint32_t>(std::bitset<64>((((word & low) + low) | word) & tops).count());
    }
    for (; i < entries; ++i)
        nonZero += ((width == 2 ? get16(table + 2 * i) : get32(table + 4 * i)) & entryMask) != 0;
    return static_cast<std::uint32_t>(entries) - nonZero;
}

// The table is sized by what the file holds, not only by what the boot sector claims: a FAT
// said to run past the end of the file is a damaged volume, not a table of zeros.
std::uint64_t tableBytesInFile(const VolumeGeometry &geometry, const ImageFile &image)
{
    const std::uint64_t size = tableBytes(geometry);
    const std::uint64_t end = geometry.fatOffset(0) + size;
    if (image.size() < end)
        throw Error(ErrorKind::DamagedVolume,
                    "cannot open " + image.path() + " as a FAT volume: the file is " + std::to_string(image.size())
                    + " bytes long and ends inside its FAT, which runs to byte " + std::to_string(end));
    return size;
}

std::vector<std::uint64_t> copyOffsets(const VolumeGeometry &geometry)
{
    std::vector<std::uint64_t> offsets;
    for (std::uint32_t copy = 0; copy < geometry.fatCount; ++copy)
        offsets.push_back(geometry.fatOffset(copy));
    return offsets;
}

} // namespace

FatTable::FatTable(const VolumeGeometry &geometry, const ImageFile &image)
    : FatTable(geometry, image, nullptr)
{
}

FatTable::FatTable(const VolumeGeometry &geometry, ImageFile &image, State state)
    : FatTable(geometry, image, image.isWritable() ? &image : nullptr)
{
    if (state == State::JustFormatted) {
        freeCount = freeClustersAfterFormat(geometry);
        return;
    }
    // Only a table that may be written back needs to know: it then writes all of itself.
    if (image.isWritable() && copiesDiffer(image))
        windows.rewriteAll();
}

FatTable::FatTable(const VolumeGeometry &geometry, const ImageFile &image, ImageFile *writable)
    : boot(geometry)
    , windows(image, writable, copyOffsets(geometry), tableBytesInFile(geometry, image), geometry.bytesPerSector)
{
}

std::uint32_t FatTable::freeClusters() const
{
    // Counted when first asked, so a volume opened to be listed or extracted never counts.
    if (!freeCount)
        freeCount = countFree();
    return *freeCount;
}

// Every build counts them, the smallest included: eight bytes of the table at a time for the
// 16- and 32-bit widths, rather than an entry at a time, a window of the table after another.
std::uint32_t FatTable::countFree() const
{
    const std::uint32_t first = ondisk::firstDataCluster, last = boot.lastCluster();
    std::size_t width = 0;
    std::uint64_t mask = 0;
    switch (boot.type) {
    case FatType::Fat16: width = 2, mask = 0xFFFF; break;
    case FatType::Fat32: width = 4, mask = fatentry::fat32Mask; break;
    case FatType::Fat12: {
        std::uint32_t count = 0;
        for (std::uint32_t c = first; c <= last; ++c)
            count += isFree(c);
        return count;
    }
    }
    std::uint32_t count = 0;
    for (std::uint64_t entry = first; entry <= last;) {
        const std::uint64_t end = std::min<std::uint64_t>(windows.windowEnd(entry * width) / width, std::uint64_t{last} + 1);
        count += zeroEntries(windows.at(entry * width), static_cast<std::size_t>(end - entry), width, mask);
        entry = end;
    }
    return count;
}

std::uint32_t FatTable::raw(std::uint32_t cluster) const
{
    const std::uint64_t at = fatentry::offsetOf(boot.type, cluster);
    if (boot.type != FatType::Fat12)
        return fatentry::unpack(boot.type, cluster, windows.at(at));
    // Twelve bits: the entry's two bytes may lie in two windows.
    const std::uint8_t pair[2] = {*windows.at(at), *windows.at(at + 1)};
    return fatentry::unpack12(cluster, pair);
}

// Reads the copies in pieces and compares them with the first, so memory holds no whole table.
bool FatTable::copiesDiffer(const ImageFile &image) const
{
    const std::uint64_t size = windows.size();
    const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(FatWindows::windowBytes, size));
    std::vector<std::uint8_t> first(piece), other(piece);
    noteBytesHeldBriefly(2 * piece);
    for (std::uint32_t copy = 1; copy < boot.fatCount; ++copy) {
        for (std::uint64_t at = 0; at < size; at += piece) {
            const std::size_t length = static_cast<std::size_t>(std::min<std::uint64_t>(piece, size - at));
            image.read(boot.fatOffset(0) + at, first.data(), length);
            image.read(boot.fatOffset(copy) + at, other.data(), length);
            if (!std::equal(other.begin(), other.begin() + static_cast<long>(length), first.begin()))
                return true;
        }
    }
    return false;
}

void FatTable::setRaw(std::uint32_t cluster, std::uint32_t value)
{
    const std::uint64_t at = fatentry::offsetOf(boot.type, cluster);
    if (boot.type != FatType::Fat12) {
        fatentry::pack(boot.type, cluster, value, windows.changeAt(at, fatentry::bytesTouched(boot.type)));
        return;
    }
    // Twelve bits: the entry shares a byte with its neighbour and may straddle two windows, so
    // the pair is changed in a copy and put back a byte at a time.
    std::uint8_t pair[2] = {*windows.at(at), *windows.at(at + 1)};
    fatentry::pack12(cluster, value, pair);
    *windows.changeAt(at, 1) = pair[0];
    *windows.changeAt(at + 1, 1) = pair[1];
}

void FatTable::setEndOfChain(std::uint32_t cluster)
{
    setRaw(cluster, marksFor(boot.type).endOfChain);
}

FatEntry FatTable::entry(std::uint32_t cluster) const
{
    const std::uint32_t value = raw(cluster);
    const Marks marks = marksFor(boot.type);
    if (value == 0)
        return {FatEntry::Kind::Free};
    if (value >= marks.endOfChainFrom)
        return {FatEntry::Kind::EndOfChain};
    if (value == marks.bad)
        return {FatEntry::Kind::Bad};
    if (value < ondisk::firstDataCluster || value > boot.lastCluster())
        return {FatEntry::Kind::Reserved};
    return {FatEntry::Kind::Next, value};
}

std::vector<std::uint32_t> FatTable::chain(std::uint32_t first) const
{
    std::vector<std::uint32_t> clusters;
    std::uint32_t cluster = first;
    for (;;) {
        if (cluster < ondisk::firstDataCluster || cluster > boot.lastCluster())
            throw Error(ErrorKind::DamagedVolume,
                        "a cluster chain points to cluster " + std::to_string(cluster) + ", outside the volume");
        // A chain longer than the volume has clusters must run in a circle.
        if (clusters.size() >= boot.clusterCount)
            throw Error(ErrorKind::DamagedVolume, "the cluster chain starting at " + std::to_string(first) + " loops");
        clusters.push_back(cluster);
        const FatEntry next = entry(cluster);
        if (next.kind == FatEntry::Kind::EndOfChain) {
            noteBytesHeldBriefly(clusters.capacity() * sizeof(std::uint32_t));
            return clusters;
        }
        if (next.kind != FatEntry::Kind::Next)
            throw Error(ErrorKind::DamagedVolume,
                        "the cluster chain starting at " + std::to_string(first) + " is broken at cluster "
                        + std::to_string(cluster));
        cluster = next.next;
    }
}

std::vector<std::uint32_t> FatTable::allocate(std::uint32_t count)
{
    const std::uint32_t first = allocateChain(count);
    if (first == 0)
        return {};
    return chain(first);
}

std::uint32_t FatTable::allocateChain(std::uint32_t count)
{
    const std::uint32_t free = freeClusters();
    if (count > free)
        throw Error(ErrorKind::NoSpace, "not enough free space: " + std::to_string(count) + " clusters needed, "
                    + std::to_string(free) + " free");
    if (count == 0)
        return 0;
    const std::uint32_t last = boot.lastCluster();
    while (firstFreeHint <= last && !isFree(firstFreeHint)) {
        ++workCounters.fatEntriesVisited;
        ++firstFreeHint;
    }

    std::uint32_t first = 0;
    if (const std::uint32_t runStart = firstRunOf(count)) {
        first = runStart;
        for (std::uint32_t i = 0; i + 1 < count; ++i)
            setRaw(runStart + i, runStart + i + 1);
        setEndOfChain(runStart + count - 1);
    } else {
        // No single run is long enough: take the free clusters in order, each linked to the next
        // as it is found.
        std::uint32_t previous = 0, taken = 0;
        for (std::uint32_t c = firstFreeHint; c <= last && taken < count; ++c) {
            ++workCounters.fatEntriesVisited;
            if (!isFree(c))
                continue;
            if (previous == 0)
                first = c;
            else
                setRaw(previous, c);
            setEndOfChain(c);   // marks it taken, so no later cluster of this search takes it twice
            previous = c;
            ++taken;
        }
    }
    freeCount = free - count;
    return first;
}

std::uint32_t FatTable::firstRunOf(std::uint32_t count)
{
    if (count == 0)
        return 0;
    const std::uint32_t last = boot.lastCluster();
    std::uint32_t from = firstFreeHint;
    if (runBound != 0 && count >= runBound)
        from = std::max(from, runSearchFrom);
    std::uint32_t runStart = 0;
    std::uint32_t runLength = 0;
    for (std::uint32_t c = from; c <= last && runLength < count; ++c) {
        ++workCounters.fatEntriesVisited;
        if (!isFree(c)) {
            runLength = 0;
            continue;
        }
        if (runLength++ == 0)
            runStart = c;
    }
    const bool found = runLength == count;
    runSearchFrom = found ? runStart : last + 1;
    runBound = count;
    return found ? runStart : 0;
}

std::uint32_t FatTable::lastUsedCluster() const
{
    for (std::uint32_t c = boot.lastCluster(); c >= ondisk::firstDataCluster; --c) {
        const FatEntry::Kind kind = entry(c).kind;
        if (kind != FatEntry::Kind::Free && kind != FatEntry::Kind::Bad)
            return c;
    }
    return 0;
}

void FatTable::link(std::uint32_t last, std::uint32_t next)
{
    setRaw(last, next);
}

void FatTable::release(const std::vector<std::uint32_t> &clusters)
{
    for (std::uint32_t c : clusters)
        releaseOne(c);
    runBound = 0;   // a freed cluster may join two runs into a longer one
}

void FatTable::releaseChain(std::uint32_t first)
{
    for (std::uint32_t c = first; c != 0;) {
        const FatEntry next = entry(c);
        releaseOne(c);
        c = next.kind == FatEntry::Kind::Next ? next.next : 0;
    }
    runBound = 0;
}

void FatTable::releaseOne(std::uint32_t cluster)
{
    setRaw(cluster, 0);
    if (freeCount)   // else counted from the table when asked
        ++*freeCount;
    if (cluster < firstFreeHint)
        firstFreeHint = cluster;
}

std::optional<std::uint32_t> FatTable::firstFreeCluster() const
{
    for (std::uint32_t c = firstFreeHint; c <= boot.lastCluster(); ++c) {
        if (isFree(c))
            return c;
    }
    return std::nullopt;
}

void FatTable::writeBack(ImageFile &image)
{
    windows.writeBack(image);
}

} // namespace fat
