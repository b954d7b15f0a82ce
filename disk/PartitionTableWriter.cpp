/*
 * Builds the bytes of a GPT or MBR partition table in memory, as blocks paired with their byte
 * offsets on the disk; it writes nothing itself. Positions come from the DiskLayout and the rest
 * from the marks, matched by index, so both lists must be in the same order. For GPT the entry
 * array is built first, because both headers carry its CRC. For MBR, partitions with an `ebr`
 * become a chain of records inside the extended partition, while the others are listed in sector
 * 0.
 */
#include "PartitionTableWriter.h"

#include "Crc32.h"
#include "GptOnDisk.h"
#include "MbrRecord.h"
#include "Utf.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace disk {
namespace {

// Partition i goes into slot i, which the reader numbers i + 1. Slots past the last partition stay
// zero, and a zero type is what marks them as unused.
std::vector<std::uint8_t> entryArray(const DiskLayout &layout, const std::vector<PartitionMarks> &marks)
{
    std::vector<std::uint8_t> entries(gptTableSectors(layout.sectorSize) * layout.sectorSize, 0);
    for (std::size_t i = 0; i < layout.partitions.size(); ++i) {
        std::uint8_t *entry = &entries[i * gptEntrySize];
        const PartitionMarks &mark = marks[i];
        std::copy(mark.type.gpt.bytes.begin(), mark.type.gpt.bytes.end(), entry + gpt::typeAt);
        std::copy(mark.uuid.bytes.begin(), mark.uuid.bytes.end(), entry + gpt::uuidAt);
        const PlacedPartition &placed = layout.partitions[i];
        const std::size_t at = i * gptEntrySize;
        putLe(entries, at + gpt::firstLbaAt, placed.start, 8);
        // The table records the last sector itself, not the one after it: 100 sectors from 2048
        // give 2147.
        putLe(entries, at + gpt::lastLbaAt, placed.start + placed.sectors - 1, 8);
        putLe(entries, at + gpt::attributesAt, mark.bootable ? gpt::legacyBiosBootable : 0, 8);
        // gptName refuses names longer than the field, so this loop cannot run into the next
        // entry. A shorter name is ended by the zeros already there.
        const std::vector<std::uint16_t> name = gptName(mark.name);
        for (std::size_t unit = 0; unit < name.size(); ++unit)
            putLe(entries, at + gpt::nameAt + 2 * unit, name[unit], 2);
    }
    return entries;
}

// A header at `myLba` whose entries are at `entriesLba`; the backup mirrors the primary.
std::vector<std::uint8_t> header(const DiskLayout &layout, const Guid &diskGuid, std::uint64_t myLba,
                                 std::uint64_t alternateLba, std::uint64_t entriesLba, std::uint32_t entriesCrc)
{
    std::vector<std::uint8_t> bytes(layout.sectorSize, 0);
    std::memcpy(&bytes[gpt::signatureAt], gpt::signature, 8);
    putLe(bytes, gpt::revisionAt, gpt::revision, 4);
    putLe(bytes, gpt::headerSizeAt, gpt::headerSize, 4);
    putLe(bytes, gpt::myLbaAt, myLba, 8);
    putLe(bytes, gpt::alternateLbaAt, alternateLba, 8);
    const std::uint64_t tableSectors = gptTableSectors(layout.sectorSize);
    // Both copies give the same usable range, which leaves room for a header and a table at each
    // end. With a table of 32 sectors on a disk of 1000000, it runs from 34 to 999966, the backup
    // entries start at 999967 and the backup header is at 999999.
    putLe(bytes, gpt::firstUsableAt, 2 + tableSectors, 8);
    putLe(bytes, gpt::lastUsableAt, layout.diskSectors - 2 - tableSectors, 8);
    std::copy(diskGuid.bytes.begin(), diskGuid.bytes.end(), bytes.begin() + gpt::diskGuidAt);
    putLe(bytes, gpt::entriesLbaAt, entriesLba, 8);
    putLe(bytes, gpt::entryCountAt, gptEntryCount, 4);
    putLe(bytes, gpt::entrySizeAt, gptEntrySize, 4);
    putLe(bytes, gpt::entriesCrcAt, entriesCrc, 4);
    // Last, over the header with its own CRC field still zero.
    putLe(bytes, gpt::headerCrcAt, imaging::Crc32::of(bytes.data(), gpt::headerSize), 4);
    return bytes;
}

std::vector<std::uint8_t> protectiveMbr(const DiskLayout &layout)
{
    mbr::Entry entry;
    entry.type = mbrProtective;
    entry.start = 1;
    // The entry's count has 32 bits, so a disk too large for it gets the highest value instead of
    // one that has wrapped; absoluteLast keeps the true last sector.
    entry.sectors = std::min<std::uint64_t>(layout.diskSectors - 1, 0xFFFFFFFFULL);
    entry.absoluteStart = 1;
    entry.absoluteLast = layout.diskSectors - 1;
    return mbr::record(layout.sectorSize, {entry});
}

// `relativeTo` is 0 for a partition listed in the MBR and the boot record's sector for a logical
// one: a partition at 62048 behind a record at 60000 gets a start of 2048. The absolute fields
// stay counted from the start of the disk.
mbr::Entry mbrEntry(const PlacedPartition &placed, const PartitionMarks &mark, std::uint64_t relativeTo)
{
    mbr::Entry entry;
    entry.status = mark.bootable ? mbr::activeFlag : 0;
    entry.type = mark.type.mbr;
    entry.start = placed.start - relativeTo;
    entry.sectors = placed.sectors;
    entry.absoluteStart = placed.start;
    entry.absoluteLast = placed.start + placed.sectors - 1;
    return entry;
}

// The link from one extended boot record to the next: relative to the extended partition's start,
// covering the next record and its logical partition.
mbr::Entry chainLink(const PlacedPartition &next, std::uint64_t extendedStart)
{
    mbr::Entry entry;
    entry.type = mbrExtendedChs;
    entry.start = *next.ebr - extendedStart;
    // Counted from the next record, not from its partition, so the gap between them is included: a
    // record at 60000 with 1000 sectors from 62048 gives 3048. `next.ebr` must be set.
    entry.sectors = next.start + next.sectors - *next.ebr;
    entry.absoluteStart = *next.ebr;
    entry.absoluteLast = next.start + next.sectors - 1;
    return entry;
}

} // namespace

std::vector<std::uint16_t> gptName(const std::string &utf8)
{
    const std::optional<fat::Utf16> units = fat::utf8ToUtf16(utf8);
    if (!units)
        throw std::invalid_argument("name=" + utf8 + ": a partition name is UTF-8 text");
    if (units->size() > gpt::nameUnits)
        throw std::invalid_argument("name=" + utf8 + ": a GPT partition name holds at most "
                                    + std::to_string(gpt::nameUnits) + " UTF-16 code units");
    return std::vector<std::uint16_t>(units->begin(), units->end());
}

std::vector<TableBytes> gptTable(const DiskLayout &layout, const std::vector<PartitionMarks> &marks, const Guid &diskGuid)
{
    const std::uint64_t sectorSize = layout.sectorSize;
    const std::uint64_t last = layout.diskSectors - 1;
    const std::uint64_t backupEntries = last - gptTableSectors(layout.sectorSize);
    std::vector<std::uint8_t> entries = entryArray(layout, marks);
    // Must run over exactly the entry count times the entry size that the header states, because
    // the reader computes its CRC over that product.
    const std::uint32_t entriesCrc = imaging::Crc32::of(entries.data(), gptTableBytes);
    std::vector<TableBytes> blocks;
    blocks.push_back({0, protectiveMbr(layout)});
    blocks.push_back({sectorSize, header(layout, diskGuid, 1, last, 2, entriesCrc)});
    blocks.push_back({2 * sectorSize, entries});
    blocks.push_back({backupEntries * sectorSize, entries});
    // The backup swaps the two header positions and points to its own array, which lies just
    // before it, whereas the primary's follows its header.
    blocks.push_back({last * sectorSize, header(layout, diskGuid, last, 1, backupEntries, entriesCrc)});
    return blocks;
}

std::vector<TableBytes> mbrTable(const DiskLayout &layout, const std::vector<PartitionMarks> &marks,
                                 std::uint32_t signature)
{
    std::vector<mbr::Entry> primaries;
    // Holds indexes and not partitions, so that each logical partition still finds its marks.
    std::vector<std::size_t> logical;
    for (std::size_t i = 0; i < layout.partitions.size(); ++i) {
        if (layout.partitions[i].ebr)
            logical.push_back(i);
        else
            primaries.push_back(mbrEntry(layout.partitions[i], marks[i], 0));
    }
    // Added after the primaries, so it takes the slot behind them and leaves their numbers as the
    // layout orders them.
    if (layout.extended) {
        mbr::Entry extended;
        extended.type = mbrExtended;
        extended.start = layout.extended->start;
        extended.sectors = layout.extended->sectors;
        extended.absoluteStart = extended.start;
        extended.absoluteLast = extended.start + extended.sectors - 1;
        primaries.push_back(extended);
    }
    std::vector<TableBytes> blocks;
    std::vector<std::uint8_t> first = mbr::record(layout.sectorSize, primaries);
    putLe(first, mbr::signatureOffset, signature, 4);
    blocks.push_back({0, first});
    // Each logical partition gets its own record, with the partition first and the link second, as
    // the reader expects. The last has no link, which ends the chain. The reader starts at the
    // extended partition's first sector, so the first record has to lie there.
    for (std::size_t k = 0; k < logical.size(); ++k) {
        const PlacedPartition &placed = layout.partitions[logical[k]];
        std::vector<mbr::Entry> entries{mbrEntry(placed, marks[logical[k]], *placed.ebr)};
        if (k + 1 < logical.size())
            entries.push_back(chainLink(layout.partitions[logical[k + 1]], layout.extended->start));
        blocks.push_back({*placed.ebr * layout.sectorSize, mbr::record(layout.sectorSize, entries)});
    }
    return blocks;
}

} // namespace disk
