/*
 * Reads and writes MBR partition tables and enforces their limits. tableBytes turns a placed
 * layout into the first sector plus one boot record per logical partition; readMbr settles the
 * sector size, collects the primaries, then lets readLogicalChain append the logical ones. Starts
 * change base on the way: a logical partition counts from its own extended boot record, a link
 * from the extended partition, and both directions must agree on this. The reach check on
 * partitions belongs before tableBytes, since the record writer keeps just 32 bits of each start
 * and count.
 */
#include "MbrDriver.h"

#include "DiskIds.h"
#include "OnDisk.h"
#include "TableChecks.h"

#include <algorithm>
#include <cctype>
#include <set>

namespace disk {
namespace {

using namespace tablecheck;
using mbr::entriesOf;
using mbr::hasBootSignature;
using mbr::inUse;
using mbr::isExtended;
using mbr::looksLikeMbr;

struct NamedType
{
    const char *name;
    std::uint8_t type;   // 0: by the FAT width inside
};

const std::vector<NamedType> &namedTypes()
{
    static const std::vector<NamedType> types{
        {"esp", 0xEF}, {"fat", 0}, {"linux", 0x83}, {"swap", 0x82}, {"home", 0x83}, {"xbootldr", 0xEA}, {"msdata", 0x07},
    };
    return types;
}

// FAT12, FAT16 and FAT32 with LBA addressing; a partition of unknown width is taken as FAT32.
std::uint8_t mbrFatByte(std::optional<fat::FatType> width)
{
    if (width == fat::FatType::Fat12)
        return 0x01;
    if (width == fat::FatType::Fat16)
        return 0x0E;
    return 0x0C;
}

// The name of a known type, for listings; empty when it has none.
std::string typeName(std::uint8_t type)
{
    // Accepts more FAT bytes than mbrFatByte hands out, so tables from other tools list as "fat"
    // too. "home" and "linux" share 0x83, so a home partition reads back as "linux".
    switch (type) {
    case 0x01: case 0x04: case 0x06: case 0x0B: case 0x0C: case 0x0E: return "fat";
    case 0x07: return "msdata";
    case 0x82: return "swap";
    case 0x83: return "linux";
    case 0xEA: return "xbootldr";
    case 0xEF: return "esp";
    default: return "";
    }
}

// Takes exactly "0x" and two hex digits, so the value cannot exceed 255: "0x83" gives 8 * 16 + 3 =
// 131. "0x7" or "83" gives nothing.
std::optional<std::uint8_t> mbrByte(const std::string &text)
{
    if (text.size() != 4 || lowerCase(text.substr(0, 2)) != "0x")
        return std::nullopt;
    int value = 0;
    for (char c : text.substr(2)) {
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return std::nullopt;
        value = value * 16 + (std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10);
    }
    return static_cast<std::uint8_t>(value);
}

std::string hexByte(std::uint8_t value)
{
    static const char digits[] = "0123456789abcdef";
    return std::string("0x") + digits[value >> 4] + digits[value & 15];
}

// `relativeTo` is 0 for a primary and the sector of its extended boot record for a logical
// partition. With the record at 2048 and the partition at 4096, start becomes 2048 while
// absoluteStart stays 4096 for the CHS fields.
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
    entry.type = mbr::extendedChsType;
    // With the extended partition at 2048, the next record at 6144 and its partition at 8192 for
    // 4096 sectors, start is 4096 and sectors is 8192 + 4096 - 6144 = 6144, which takes in the gap
    // between record and partition.
    entry.start = *next.ebr - extendedStart;
    entry.sectors = next.start + next.sectors - *next.ebr;
    entry.absoluteStart = *next.ebr;
    entry.absoluteLast = next.start + next.sectors - 1;
    return entry;
}

// Needs at least one sector in the entry, which inUse has established for both callers; a count of
// 0 would give the sector before the start.
std::uint64_t lastSector(const mbr::Entry &entry, std::uint64_t start)
{
    return start + entry.sectors - 1;
}

// `start` is the absolute sector and comes separately, because entry.start of a logical partition
// is relative to its boot record.
FoundPartition mbrPartition(unsigned number, const mbr::Entry &entry, std::uint64_t start)
{
    FoundPartition found;
    found.number = number;
    found.start = start;
    found.sectors = entry.sectors;
    found.type = hexByte(entry.type);
    found.typeName = typeName(entry.type);
    found.bootable = entry.status == mbr::activeFlag;
    return found;
}

// The logical partitions behind the extended partition `extended`, following the chain of
// extended boot records, each visited once.
void readLogicalChain(const ReadAt &read, PartitionTable &table, const mbr::Entry &extended, std::uint64_t endSector)
{
    std::set<std::uint64_t> visited;
    std::uint64_t ebr = extended.start;
    unsigned number = mbr::firstLogicalNumber;
    for (std::size_t records = 1;; ++records) {
        // A link whose start is 0 leads back to the first record and is caught here as well.
        if (!visited.insert(ebr).second)
            throw damaged("the chain of extended boot records loops back to sector " + std::to_string(ebr));
        if (records > mbr::largestChain)
            throw damaged("the chain of extended boot records is longer than " + std::to_string(mbr::largestChain));
        // Checked before the read, so a damaged link is reported instead of being followed to a
        // sector outside the extended partition or the disk.
        if (ebr < extended.start || ebr >= extended.start + extended.sectors || ebr >= endSector)
            throw damaged("an extended boot record at sector " + std::to_string(ebr)
                               + " lies outside its extended partition");
        const Bytes sector = readBytes(read, ebr * table.sectorSize, table.sectorSize);
        // This test also fails for fewer than 512 bytes, so entriesOf below, which does not check
        // the size itself, gets a full record.
        if (!hasBootSignature(sector))
            throw damaged("the extended boot record at sector " + std::to_string(ebr) + " has no 55 AA signature");
        const std::vector<mbr::Entry> entries = entriesOf(sector);
        // A logical slot left empty takes no number: sfdisk and the kernel give it to the next one.
        if (inUse(entries[0])) {
            FoundPartition found = mbrPartition(number++, entries[0], ebr + entries[0].start);
            // A logical partition may begin no earlier than the sector after its own record, and
            // its limit is the nearer of the disk's end and the extended partition's end.
            checkInsideDisk(found, lastSector(entries[0], found.start), ebr + 1,
                            std::min(endSector, extended.start + extended.sectors));
            table.partitions.push_back(found);
        }
        // A second entry that is not extended ends the chain; tableBytes leaves it zeroed in the
        // last record it writes.
        if (entries[1].type == 0 || !isExtended(entries[1].type))
            return;
        // Links count from the extended partition's start, not from the current record as the
        // logical partition above does. Using ebr as the base would go astray from the third
        // record on.
        ebr = extended.start + entries[1].start;
    }
}

// An MBR records no sector size. The disk's is the one under which a partition's first sector
// holds a FAT boot sector, else under which the extended partition's first sector holds an
// extended boot record; 512 when neither tells.
std::uint32_t mbrSectorSize(const ReadAt &read, const std::vector<mbr::Entry> &entries, std::uint64_t diskBytes)
{
    // All sizes are tried for FAT boot sectors before any is tried for extended boot records, so
    // FAT evidence wins where the two disagree.
    for (const bool extendedRecords : {false, true}) {
        for (const std::uint32_t size : sectorSizes) {
            for (const mbr::Entry &entry : entries) {
                // The same entry points to a different byte under each size: start 2048 is byte
                // 1048576 with 512-byte sectors and 8388608 with 4096-byte ones. A size that puts
                // the probe past the disk's end is passed over.
                if (!inUse(entry) || isExtended(entry.type) != extendedRecords || entry.start * size + 512 > diskBytes)
                    continue;
                const Bytes sector = readBytes(read, entry.start * size, 512);
                if (sector.empty())
                    continue;
                if (extendedRecords ? hasBootSignature(sector) && looksLikeMbr(entriesOf(sector)) : isFatBootSector(sector))
                    return size;
            }
        }
    }
    return sectorSizes[0];
}

PartitionTable readMbr(const ReadAt &read, const std::vector<mbr::Entry> &entries, std::uint64_t diskBytes,
                       const Bytes &first, std::optional<std::uint32_t> sectorSize)
{
    PartitionTable table;
    table.kind = TableKind::Mbr;
    table.sectorSize = sectorSize ? *sectorSize : mbrSectorSize(read, entries, diskBytes);
    table.diskBytes = diskBytes;
    const std::uint64_t signature = fat::ondisk::get32(&first[mbr::signatureOffset]);
    // Eight digits are produced from the highest down, keeping leading zeros: 0x1234 becomes
    // "0x00001234".
    table.identifier = "0x" + [&] {
        static const char digits[] = "0123456789abcdef";
        std::string text;
        for (int shift = 28; shift >= 0; shift -= 4)
            text += digits[(signature >> shift) & 15];
        return text;
    }();
    const std::uint64_t endSector = diskBytes / table.sectorSize;
    std::optional<mbr::Entry> extended;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const mbr::Entry &entry = entries[i];
        if (!inUse(entry))
            continue;
        // Primaries are numbered by slot, so an empty one leaves a gap: entries in the first and
        // third slots become partitions 1 and 3.
        FoundPartition found = mbrPartition(static_cast<unsigned>(i + 1), entry, entry.start);
        checkInsideDisk(found, lastSector(entry, entry.start), 1, endSector);
        if (isExtended(entry.type)) {
            if (extended)
                throw damaged("the MBR holds two extended partitions");
            // The extended partition is set aside, not listed. It encloses the logical partitions,
            // so listing it would make them overlap it in checkNoOverlaps.
            extended = entry;
            continue;
        }
        table.partitions.push_back(found);
    }
    // Following the chain after the loop puts the logical partitions behind the primaries,
    // whichever slot the extended partition takes.
    if (extended)
        readLogicalChain(read, table, *extended, endSector);
    checkNoOverlaps(table.partitions);
    return table;
}


} // namespace

std::size_t MbrDriver::mostPartitions() const
{
    // Readers follow no longer chain of logical partitions than this, so none is written.
    return mbr::primarySlots - 1 + mbr::largestChain;
}

std::string MbrDriver::tooManyPartitions() const
{
    return "an MBR disk holds at most " + std::to_string(mostPartitions()) + " partitions ("
        + std::to_string(mbr::primarySlots - 1) + " primary and " + std::to_string(mbr::largestChain)
        + " logical); use --table gpt";
}

// With six partitions, indexes 0 to 2 are numbered 1 to 3 and indexes 3 to 5 are numbered 5 to 7;
// 4 belongs to the extended partition. With four partitions, index 3 is simply number 4.
unsigned MbrDriver::partitionNumber(const DiskLayout &layout, std::size_t index) const
{
    const std::optional<std::size_t> logical = firstLogical(layout.partitions.size());
    if (logical && index >= *logical)
        return static_cast<unsigned>(mbr::firstLogicalNumber + (index - *logical));
    return static_cast<unsigned>(index + 1);
}

// Four partitions fit the slots and give nothing; a fifth moves the fourth one behind the extended
// partition too, so the answer is then index 3.
std::optional<std::size_t> MbrDriver::firstLogical(std::size_t count) const
{
    if (count <= mbr::primarySlots)
        return std::nullopt;
    return mbr::primarySlots - 1;   // the fourth slot holds the extended partition
}

// The sector after the last partition is the last one an entry's 32 bits can count.
void MbrDriver::checkPartitionsReach(const DiskLayout &layout) const
{
    constexpr std::uint64_t reach = mbr::addressableSectors - 1;
    std::uint64_t end = 0;
    for (const PlacedPartition &placed : layout.partitions)
        end = std::max(end, placed.start + placed.sectors);
    // The size in the message is rounded down: 4294967295 sectors of 512 bytes are reported as
    // 2047 GiB.
    if (end > reach)
        throw fat::Error(fat::ErrorKind::BadUsage,
                         "an MBR disk reaches " + std::to_string(reach * layout.sectorSize / (1ULL << 30)) + " GiB with "
                             + std::to_string(layout.sectorSize)
                             + "-byte sectors and these partitions need more: use --table gpt");
}

// Past its 32-bit sector numbers an MBR disk's space could be neither partitioned nor reached.
void MbrDriver::checkDiskReach(const DiskLayout &layout, std::uint64_t diskBytes) const
{
    const std::uint32_t sectorSize = layout.sectorSize;
    // A disk of exactly 2^32 sectors passes, as its last sector is number 2^32 - 1. With 512-byte
    // sectors the message gives 2199023255552 bytes, or 2 TiB.
    if (layout.diskSectors > mbr::addressableSectors)
        throw fat::Error(fat::ErrorKind::BadUsage,
                         "--size " + std::to_string(diskBytes) + ": an MBR disk addresses at most "
                             + std::to_string(mbr::addressableSectors * sectorSize) + " bytes ("
                             + std::to_string(mbr::addressableSectors * sectorSize >> 40) + " TiB) with "
                             + std::to_string(sectorSize) + "-byte sectors: use --table gpt");
}

// Names are matched first, in either case, and come back in the table's spelling; a byte such as
// "0x83" keeps the text as written. The GUID stays zero because an MBR entry has no place for one.
PartitionType MbrDriver::partitionType(const std::string &text, std::optional<fat::FatType> fatWidth) const
{
    for (const NamedType &named : namedTypes())
        if (lowerCase(text) == named.name)
            return {Guid{}, named.type != 0 ? named.type : mbrFatByte(fatWidth), named.name};
    const std::optional<std::uint8_t> byte = mbrByte(text);
    if (!byte || *byte == 0 || mbr::isExtended(*byte) || *byte == mbr::protectiveType)
        throw fat::Error(fat::ErrorKind::BadUsage,
                         "type=" + text + ": an MBR partition type is esp, fat, linux, swap, home, "
                         "xbootldr, msdata or a byte such as 0x83 (not 0x00, an extended partition's "
                         "0x05, 0x0F or 0x85, nor GPT's 0xEE)");
    return {Guid{}, *byte, text};
}

// `marks` runs parallel to layout.partitions. A partition with an ebr is logical and needs
// layout.extended set, since each chain link is measured from it.
std::vector<TableBytes> MbrDriver::tableBytes(const DiskLayout &layout, const std::vector<PartitionMarks> &marks,
                                              const DiskIds &ids) const
{
    std::vector<mbr::Entry> primaries;
    std::vector<std::size_t> logical;
    for (std::size_t i = 0; i < layout.partitions.size(); ++i) {
        if (layout.partitions[i].ebr)
            logical.push_back(i);
        else
            primaries.push_back(mbrEntry(layout.partitions[i], marks[i], 0));
    }
    if (layout.extended) {
        mbr::Entry extended;
        extended.type = mbr::extendedType;
        extended.start = layout.extended->start;
        extended.sectors = layout.extended->sectors;
        extended.absoluteStart = extended.start;
        extended.absoluteLast = extended.start + extended.sectors - 1;
        // Added after the primaries, so behind the three that firstLogical leaves it takes the
        // fourth slot.
        primaries.push_back(extended);
    }
    std::vector<TableBytes> blocks;
    std::vector<std::uint8_t> first = mbr::record(layout.sectorSize, primaries);
    // The signature lies at bytes 440 to 443, ahead of the entries at 446, so it can be set once
    // the record is built.
    fat::ondisk::put32(&first[mbr::signatureOffset], ids.mbrSignature());
    blocks.push_back({0, first});
    for (std::size_t k = 0; k < logical.size(); ++k) {
        const PlacedPartition &placed = layout.partitions[logical[k]];
        // Each record describes its own partition first and then the link to the next record, the
        // order in which readLogicalChain reads them. The last record gets no link.
        std::vector<mbr::Entry> entries{mbrEntry(placed, marks[logical[k]], *placed.ebr)};
        if (k + 1 < logical.size())
            entries.push_back(chainLink(layout.partitions[logical[k + 1]], layout.extended->start));
        blocks.push_back({*placed.ebr * layout.sectorSize, mbr::record(layout.sectorSize, entries)});
    }
    return blocks;
}

// This does not turn away a protective 0xEE entry, so the GPT driver has to be asked first, as
// tableDrivers() orders them.
bool MbrDriver::announcedBy(const std::vector<mbr::Entry> &entries) const
{
    return mbr::looksLikeMbr(entries);
}

PartitionTable MbrDriver::read(const ReadAt &read, std::uint64_t diskBytes, const std::vector<std::uint8_t> &first,
                               std::optional<std::uint32_t> sectorSize) const
{
    return readMbr(read, mbr::entriesOf(first), diskBytes, first, sectorSize);
}

} // namespace disk
