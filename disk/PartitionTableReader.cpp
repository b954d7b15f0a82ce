/*
 * Reads a disk's GPT or MBR partition table into a PartitionTable, through a read function or from
 * a file. Sector 0 picks the path: with no 55 AA signature, a FAT boot sector or implausible
 * entries the result is nothing, an entry of the protective type leads to the GPT headers, and the
 * rest is read as an MBR with its chain of logical partitions. Past that point a table that breaks
 * a rule throws DamagedTable. Sizes and positions taken from the disk go through their checks
 * before the reads that depend on them, so the order of steps matters.
 */
#include "PartitionTableReader.h"

#include "BootSectorProbe.h"
#include "Crc32.h"
#include "DiskLayout.h"
#include "FileDescriptor.h"
#include "GptOnDisk.h"
#include "Guid.h"
#include "MbrRecord.h"
#include "PartitionType.h"
#include "TableBytes.h"
#include "Utf.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace disk {
namespace {

using Bytes = std::vector<std::uint8_t>;

// More than any table needs (128 entries of 128 bytes take 16 KiB): a larger claim is a lie.
constexpr std::uint64_t largestEntryArray = 1 << 20;
// Logical partitions an extended partition may chain before the chain counts as looping; the
// writer makes no longer chain.
constexpr std::size_t largestChain = mbrLargestChain;
// Tried in this order, so 512 wins where both sizes would fit; the first element is also
// mbrSectorSize's fallback.
constexpr std::uint32_t sectorSizes[] = {512, 4096};

// All or nothing: a short read gives an empty vector, never a partly filled one, so callers test
// for emptiness or a minimum size before they index.
Bytes readBytes(const ReadAt &read, std::uint64_t offset, std::size_t length)
{
    Bytes bytes(length, 0);
    if (read(offset, bytes.data(), length) != length)
        bytes.clear();
    return bytes;
}

std::string hexByte(std::uint8_t value)
{
    static const char digits[] = "0123456789abcdef";
    return std::string("0x") + digits[value >> 4] + digits[value & 15];
}

std::string partitionText(unsigned number)
{
    return "partition " + std::to_string(number);
}

// The size is tested first because a failed read arrives here as an empty sector, which must count
// as unsigned and not be indexed.
bool hasBootSignature(const Bytes &sector)
{
    return sector.size() >= 512 && sector[mbr::bootSignatureOffset] == 0x55 && sector[mbr::bootSignatureOffset + 1] == 0xAA;
}

bool isFatBootSector(const Bytes &sector)
{
    return fat::recognisedBootSector(sector).has_value();   // not a FAT volume: perhaps a disk
}

// Gives all four slots in table order, empty ones included: readMbr numbers partitions by slot,
// and readLogicalChain takes slot 0 as the partition and slot 1 as the link. `sector` must hold at
// least 512 bytes, which callers establish with hasBootSignature.
std::vector<mbr::Entry> entriesOf(const Bytes &sector)
{
    std::vector<mbr::Entry> entries;
    for (std::size_t i = 0; i < 4; ++i) {
        const std::uint8_t *at = &sector[mbr::entriesOffset + i * mbr::entrySize];
        mbr::Entry entry;
        // Bytes 1 to 3 and 5 to 7 are cylinder-head-sector addresses and are passed over;
        // positions come from the 32-bit start and count alone.
        entry.status = at[0];
        entry.type = at[4];
        entry.start = getLe(at + 8, 4);
        entry.sectors = getLe(at + 12, 4);
        entries.push_back(entry);
    }
    return entries;
}

// An entry of type 0 or of no sectors is an empty slot, as every partitioning tool reads it.
bool inUse(const mbr::Entry &entry)
{
    return entry.type != 0 && entry.sectors != 0;
}

// An MBR, as opposed to a boot sector of something else: every status byte 0 or 0x80, and at
// least one entry in use, each in use starting past sector 0.
bool looksLikeMbr(const std::vector<mbr::Entry> &entries)
{
    bool used = false;
    for (const mbr::Entry &entry : entries) {
        if (entry.status != 0 && entry.status != mbr::activeFlag)
            return false;
        if (!inUse(entry))
            continue;
        if (entry.start == 0)
            return false;
        used = true;
    }
    return used;
}

bool isExtended(std::uint8_t type)
{
    return type == mbrExtended || type == mbrExtendedChs || type == 0x85;
}

std::string sectorsText(std::uint64_t first, std::uint64_t last)
{
    return "sectors " + std::to_string(first) + " to " + std::to_string(last);
}

// `last` is the partition's last sector as the table gives it, which may lie before its first.
void checkInsideDisk(const FoundPartition &found, std::uint64_t last, std::uint64_t firstUsable, std::uint64_t endSector)
{
    // Tested before the range: once the last sector is known not to precede the first, one
    // comparison at each end places the whole partition. `endSector` is exclusive, so usable
    // sectors 34 to 999966 are passed as 34 and 999967.
    if (last < found.start)
        throw DamagedTable(partitionText(found.number) + " (" + sectorsText(found.start, last)
                           + ") ends before it starts");
    if (found.start < firstUsable || last >= endSector)
        throw DamagedTable(partitionText(found.number) + " (" + sectorsText(found.start, last)
                           + ") lies outside the disk's usable " + sectorsText(firstUsable, endSector - 1));
}

// Inclusive, hence the - 1: 100 sectors from 2048 end at 2147. Callers have already dropped empty
// slots with inUse, since a count of 0 would give the sector before the start.
std::uint64_t lastSector(const mbr::Entry &entry, std::uint64_t start)
{
    return start + entry.sectors - 1;
}

// Sorts its own copy, so the caller's table keeps the order it was read in. Comparing neighbours
// is enough: a partition that reaches into a later one also reaches into the one right after it,
// which starts no later. Touching is allowed, as when one ends at 2147 and the next starts at
// 2148.
void checkNoOverlaps(std::vector<FoundPartition> partitions)
{
    std::sort(partitions.begin(), partitions.end(),
              [](const FoundPartition &a, const FoundPartition &b) { return a.start < b.start; });
    for (std::size_t i = 1; i < partitions.size(); ++i) {
        const FoundPartition &before = partitions[i - 1], &after = partitions[i];
        if (after.start < before.start + before.sectors)
            throw DamagedTable(partitionText(before.number) + " and " + partitionText(after.number) + " overlap");
    }
}

// `start` is passed separately because a logical partition's entry holds a start relative to its
// boot record, while FoundPartition counts from the start of the disk.
FoundPartition mbrPartition(unsigned number, const mbr::Entry &entry, std::uint64_t start)
{
    FoundPartition found;
    found.number = number;
    found.start = start;
    found.sectors = entry.sectors;
    found.type = hexByte(entry.type);
    found.typeName = mbrTypeName(entry.type);
    found.bootable = entry.status == mbr::activeFlag;
    return found;
}

// The logical partitions behind the extended partition `extended`, following the chain of
// extended boot records, each visited once.
void readLogicalChain(const ReadAt &read, PartitionTable &table, const mbr::Entry &extended, std::uint64_t endSector)
{
    std::set<std::uint64_t> visited;
    std::uint64_t ebr = extended.start;
    unsigned number = 5;
    for (std::size_t records = 1;; ++records) {
        // Three checks come before the read. The set catches a return to an earlier record,
        // including a link of 0, which leads back to the extended partition's first sector; the
        // count stops a chain that never repeats but goes on too long; the range keeps the read
        // within both the extended partition and the disk.
        if (!visited.insert(ebr).second)
            throw DamagedTable("the chain of extended boot records loops back to sector " + std::to_string(ebr));
        if (records > largestChain)
            throw DamagedTable("the chain of extended boot records is longer than " + std::to_string(largestChain));
        if (ebr < extended.start || ebr >= extended.start + extended.sectors || ebr >= endSector)
            throw DamagedTable("an extended boot record at sector " + std::to_string(ebr)
                               + " lies outside its extended partition");
        const Bytes sector = readBytes(read, ebr * table.sectorSize, table.sectorSize);
        if (!hasBootSignature(sector))
            throw DamagedTable("the extended boot record at sector " + std::to_string(ebr) + " has no 55 AA signature");
        const std::vector<mbr::Entry> entries = entriesOf(sector);
        // A logical slot left empty takes no number: sfdisk and the kernel give it to the next one.
        if (inUse(entries[0])) {
            // A logical partition's start counts from its own boot record: a record at sector
            // 60000 with a start of 2048 puts the partition at 62048. The lower bound of ebr + 1
            // keeps it from covering that record.
            FoundPartition found = mbrPartition(number++, entries[0], ebr + entries[0].start);
            checkInsideDisk(found, lastSector(entries[0], found.start), ebr + 1,
                            std::min(endSector, extended.start + extended.sectors));
            table.partitions.push_back(found);
        }
        if (entries[1].type == 0 || !isExtended(entries[1].type))
            return;
        // The link counts from the start of the extended partition, whichever record it stands in:
        // with the extended partition at 10000, a link of 50000 leads to sector 60000.
        ebr = extended.start + entries[1].start;
    }
}

// An MBR records no sector size. The disk's is the one under which a partition's first sector
// holds a FAT boot sector, else under which the extended partition's first sector holds an
// extended boot record; 512 when neither tells.
std::uint32_t mbrSectorSize(const ReadAt &read, const std::vector<mbr::Entry> &entries, std::uint64_t diskBytes)
{
    // The FAT pass covers both sizes before the extended pass begins, so a FAT match at 4096
    // outweighs an extended record at 512. A partition starting at sector 2048 is probed at byte
    // 1048576 for 512 and at byte 8388608 for 4096.
    for (const bool extendedRecords : {false, true}) {
        for (const std::uint32_t size : sectorSizes) {
            for (const mbr::Entry &entry : entries) {
                // A start past the disk's end under this size only rules out the probe; it is no
                // error yet, since readMbr checks positions once the size is settled.
                if (!inUse(entry) || isExtended(entry.type) != extendedRecords || entry.start * size + 512 > diskBytes)
                    continue;
                const Bytes sector = readBytes(read, entry.start * size, 512);
                if (sector.empty())
                    continue;
                // The signature alone would not do for an extended record, because other boot
                // sectors end in 55 AA too, so its entries must also look plausible.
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
    // Settled before anything else, as the disk's end and all positions below are counted in this
    // unit. A size given by the caller skips the probing.
    table.sectorSize = sectorSize ? *sectorSize : mbrSectorSize(read, entries, diskBytes);
    table.diskBytes = diskBytes;
    const std::uint64_t signature = getLe(&first[mbr::signatureOffset], 4);
    // Eight digits with leading zeros kept: a signature of 0x1a2b becomes 0x00001a2b.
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
        // The number is that of the slot, not a running count: with only slots 1 and 3 in use, the
        // partitions are 1 and 3. The extended partition is checked like the others but stays out
        // of table.partitions, or checkNoOverlaps would report it against its own logical
        // partitions.
        FoundPartition found = mbrPartition(static_cast<unsigned>(i + 1), entry, entry.start);
        checkInsideDisk(found, lastSector(entry, entry.start), 1, endSector);
        if (isExtended(entry.type)) {
            if (extended)
                throw DamagedTable("the MBR holds two extended partitions");
            extended = entry;
            continue;
        }
        table.partitions.push_back(found);
    }
    if (extended)
        readLogicalChain(read, table, *extended, endSector);
    checkNoOverlaps(table.partitions);
    return table;
}

struct GptHeader
{
    std::uint64_t myLba = 0, alternateLba = 0, firstUsable = 0, lastUsable = 0, entriesLba = 0;
    std::uint32_t entryCount = 0, entrySize = 0, entriesCrc = 0;
    Guid diskGuid;
    // The disk ends before the header's last usable sector and its backup: it was cut short.
    bool cutShort = false;
};

// The header at `lba`, checked for sense; throws DamagedTable naming what is wrong.
GptHeader readGptHeader(const ReadAt &read, std::uint32_t sectorSize, std::uint64_t lba, std::uint64_t diskSectors)
{
    const std::string where = "the GPT header at sector " + std::to_string(lba);
    Bytes bytes = readBytes(read, lba * sectorSize, sectorSize);
    if (bytes.empty() || std::memcmp(bytes.data(), gpt::signature, 8) != 0)
        throw DamagedTable(where + " is missing");
    // Checked before the CRC because it sets how many bytes the CRC runs over; a size above one
    // sector would read past the buffer.
    const std::uint64_t headerSize = getLe(&bytes[gpt::headerSizeAt], 4);
    if (headerSize < gpt::headerSize || headerSize > sectorSize)
        throw DamagedTable(where + " gives its own size as " + std::to_string(headerSize) + " bytes");
    const std::uint32_t crc = static_cast<std::uint32_t>(getLe(&bytes[gpt::headerCrcAt], 4));
    // The stored CRC was computed with its own field at zero, so the field is cleared here, after
    // its value has been saved.
    std::fill_n(bytes.begin() + gpt::headerCrcAt, 4, 0);
    if (imaging::Crc32::of(bytes.data(), headerSize) != crc)
        throw DamagedTable(where + " has a bad CRC");
    GptHeader header;
    header.myLba = getLe(&bytes[gpt::myLbaAt], 8);
    header.alternateLba = getLe(&bytes[gpt::alternateLbaAt], 8);
    header.firstUsable = getLe(&bytes[gpt::firstUsableAt], 8);
    header.lastUsable = getLe(&bytes[gpt::lastUsableAt], 8);
    std::copy_n(bytes.begin() + gpt::diskGuidAt, 16, header.diskGuid.bytes.begin());
    header.entriesLba = getLe(&bytes[gpt::entriesLbaAt], 8);
    header.entryCount = static_cast<std::uint32_t>(getLe(&bytes[gpt::entryCountAt], 4));
    header.entrySize = static_cast<std::uint32_t>(getLe(&bytes[gpt::entrySizeAt], 4));
    header.entriesCrc = static_cast<std::uint32_t>(getLe(&bytes[gpt::entriesCrcAt], 4));
    // A header with a good CRC may still be a copy that belongs elsewhere; this ties it to the
    // sector it was read from.
    if (header.myLba != lba)
        throw DamagedTable(where + " says it is at sector " + std::to_string(header.myLba));
    // Readers of an entry use fixed offsets within the first gptEntrySize bytes, so a smaller
    // entry is refused. A larger one is accepted, and readGptEntries steps by the size given here.
    if (header.entrySize < gptEntrySize || header.entrySize % 8 != 0 || header.entrySize > sectorSize)
        throw DamagedTable(where + " gives an entry size of " + std::to_string(header.entrySize) + " bytes");
    // Widened to 64 bits so that the product of two 32-bit numbers cannot wrap, then rounded up to
    // whole sectors: 128 entries of 128 bytes are 16384 bytes, which is 32 sectors of 512 or 4 of
    // 4096.
    const std::uint64_t arrayBytes = std::uint64_t{header.entryCount} * header.entrySize;
    const std::uint64_t arraySectors = (arrayBytes + sectorSize - 1) / sectorSize;
    if (header.entryCount == 0)
        throw DamagedTable(where + " gives 0 entries; a table holds at least one");
    if (arrayBytes > largestEntryArray)
        throw DamagedTable(where + " gives " + std::to_string(header.entryCount) + " entries, more than a table holds");
    // Sectors 0 and 1 belong to the MBR and the primary header, so the array starts at 2 or later.
    // It must lie wholly before the usable sectors, as the primary's does, or wholly after them,
    // as the backup's does.
    const bool arrayInside = header.entriesLba >= 2 && header.entriesLba + arraySectors <= diskSectors;
    const bool arrayClear = header.entriesLba + arraySectors <= header.firstUsable || header.entriesLba > header.lastUsable;
    if (!arrayInside || !arrayClear)
        throw DamagedTable(where + " puts " + std::to_string(header.entryCount) + " entries of "
                           + std::to_string(header.entrySize) + " bytes at sector " + std::to_string(header.entriesLba)
                           + ", where they do not fit");
    // The primary header of a disk cut short still places its backup past the usable sectors.
    header.cutShort = lba == 1 && header.lastUsable >= diskSectors && header.alternateLba > header.lastUsable;
    // A table made for 1000000 sectors of 512 bytes has its last usable sector at 999966 and its
    // backup at 999999; on an image cut to 500000 sectors its primary header passes as cut short.
    // A backup header gets no such allowance, because cutShort requires sector 1.
    if (header.firstUsable > header.lastUsable || (header.lastUsable >= diskSectors && !header.cutShort))
        throw DamagedTable(where + " gives usable " + sectorsText(header.firstUsable, header.lastUsable)
                           + " on a disk of " + std::to_string(diskSectors) + " sectors");
    return header;
}

// Stops at the first zero unit or after gpt::nameUnits, since a name that fills the field has no
// terminator.
std::string utf16Name(const std::uint8_t *at)
{
    fat::Utf16 units;
    for (std::size_t i = 0; i < gpt::nameUnits; ++i) {
        const char16_t unit = static_cast<char16_t>(getLe(at + 2 * i, 2));
        if (unit == 0)
            break;
        units.push_back(unit);
    }
    return fat::utf16ToUtf8(units);
}

PartitionTable readGptEntries(const ReadAt &read, std::uint32_t sectorSize, const GptHeader &header,
                              std::uint64_t diskBytes)
{
    const std::string where = "the GPT table at sector " + std::to_string(header.entriesLba);
    // readGptHeader has capped this length at largestEntryArray, which bounds the allocation. The
    // CRC runs over the whole array, unused slots included.
    const Bytes entries = readBytes(read, header.entriesLba * sectorSize,
                                    std::size_t{header.entryCount} * header.entrySize);
    if (entries.empty() || imaging::Crc32::of(entries.data(), entries.size()) != header.entriesCrc)
        throw DamagedTable(where + " has a bad CRC");
    PartitionTable table;
    table.kind = TableKind::Gpt;
    table.sectorSize = sectorSize;
    table.diskBytes = diskBytes;
    table.identifier = header.diskGuid.text();
    for (std::uint32_t i = 0; i < header.entryCount; ++i) {
        const std::uint8_t *entry = &entries[std::size_t{i} * header.entrySize];
        Guid type;
        std::copy_n(entry + gpt::typeAt, 16, type.bytes.begin());
        // An all-zero type marks an unused slot. Skipping it leaves a gap in the numbers: the
        // entry at index 4 is partition 5 whatever comes before it.
        if (type.isZero())
            continue;
        Guid uuid;
        std::copy_n(entry + gpt::uuidAt, 16, uuid.bytes.begin());
        FoundPartition found;
        found.number = i + 1;
        found.start = getLe(entry + gpt::firstLbaAt, 8);
        const std::uint64_t last = getLe(entry + gpt::lastLbaAt, 8);
        // The bound is exclusive, hence the + 1, which cannot wrap: readGptHeader has made sure
        // that lastUsable lies below the disk's end or the backup's sector. The subtraction below
        // relies on this check having refused a last sector before the first.
        checkInsideDisk(found, last, header.firstUsable, header.lastUsable + 1);
        found.sectors = last - found.start + 1;
        // Can be true only under a header that is cut short, as the usable sectors otherwise end
        // within the disk. With 500000 sectors, a partition ending at 499999 is whole and one
        // ending at 500000 is cut.
        found.cutShort = last >= diskBytes / sectorSize;
        found.type = type.text();
        found.typeName = gptTypeName(type);
        found.uuid = uuid.text();
        found.name = utf16Name(entry + gpt::nameAt);
        found.bootable = (getLe(entry + gpt::attributesAt, 8) & gpt::legacyBiosBootable) != 0;
        table.partitions.push_back(found);
    }
    checkNoOverlaps(table.partitions);
    if (header.cutShort)
        table.notes.push_back("the disk ends at sector " + std::to_string(diskBytes / sectorSize)
                              + ", before the table's last usable sector " + std::to_string(header.lastUsable)
                              + ": it was cut short");
    return table;
}

// The sector size whose second sector holds a GPT header, if any; else the one whose last sector
// holds a backup header.
std::optional<std::uint32_t> gptSectorSize(const ReadAt &read, std::uint64_t diskBytes,
                                           std::optional<std::uint32_t> given)
{
    for (bool backup : {false, true}) {
        for (std::uint32_t size : sectorSizes) {
            // The disk must hold two sectors of this size, or the backup's position below would
            // wrap below zero.
            if ((given && size != *given) || diskBytes < 2 * std::uint64_t{size})
                continue;
            // Compares just the signature, so a header damaged further on still settles the size
            // and readGptHeader can name its fault. On a disk of 1 MiB the backup is sought at
            // byte 1048064 for 512 and at byte 1044480 for 4096.
            const Bytes sector = readBytes(read, backup ? (diskBytes / size - 1) * size : size, 8);
            if (!sector.empty() && std::memcmp(sector.data(), gpt::signature, 8) == 0)
                return size;
        }
    }
    return std::nullopt;
}

PartitionTable readGpt(const ReadAt &read, std::uint64_t diskBytes, std::optional<std::uint32_t> given)
{
    const std::optional<std::uint32_t> sectorSize = gptSectorSize(read, diskBytes, given);
    if (!sectorSize)
        throw DamagedTable("the protective MBR announces a GPT, but neither header is there");
    const std::uint64_t diskSectors = diskBytes / *sectorSize;
    // The entries are read inside the try as well, so a sound primary header whose array has a bad
    // CRC or overlapping partitions also leads to the backup.
    try {
        const GptHeader primary = readGptHeader(read, *sectorSize, 1, diskSectors);
        return readGptEntries(read, *sectorSize, primary, diskBytes);
    } catch (const DamagedTable &primaryProblem) {
        const std::uint64_t backupLba = diskSectors - 1;
        try {
            const GptHeader backup = readGptHeader(read, *sectorSize, backupLba, diskSectors);
            PartitionTable table = readGptEntries(read, *sectorSize, backup, diskBytes);
            table.notes.push_back(std::string(primaryProblem.what()) + "; the table was read from the backup at sector "
                                  + std::to_string(backupLba));
            return table;
        } catch (const DamagedTable &) {
            // With both copies bad, the backup's error is dropped and the primary's is the one
            // reported.
            throw primaryProblem;
        }
    }
}

} // namespace

std::optional<PartitionTable> readPartitionTable(const ReadAt &read, std::uint64_t diskBytes,
                                                 std::optional<std::uint32_t> sectorSize)
{
    if (diskBytes < 1024)
        return std::nullopt;
    const Bytes first = readBytes(read, 0, 512);
    if (!hasBootSignature(first) || isFatBootSector(first))
        return std::nullopt;
    const std::vector<mbr::Entry> entries = entriesOf(first);
    if (!looksLikeMbr(entries))
        return std::nullopt;
    // One protective entry in any slot is enough, so an MBR that lists other partitions beside it
    // is still read as GPT.
    if (std::any_of(entries.begin(), entries.end(), [](const mbr::Entry &e) { return e.type == mbrProtective; }))
        return readGpt(read, diskBytes, sectorSize);
    return readMbr(read, entries, diskBytes, first, sectorSize);
}

std::optional<PartitionTable> readPartitionTable(const std::string &path, std::optional<std::uint32_t> sectorSize)
{
    fat::FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (!fd.isOpen() || ::fstat(fd.get(), &st) != 0)
        throw std::runtime_error("cannot read " + path + ": " + std::strerror(errno));
    // The lambda holds the bare descriptor, which works because `fd` stays in scope until the call
    // returns and the reader does not keep the function.
    const int descriptor = fd.get();
    return readPartitionTable(
        [descriptor](std::uint64_t offset, void *buffer, std::size_t length) {
            // pread may return less than asked, so the loop goes on until the length, the end of
            // the file or an error. An error shows only as a short count, which readBytes turns
            // into an empty result.
            std::size_t done = 0;
            while (done < length) {
                const ssize_t got = ::pread(descriptor, static_cast<char *>(buffer) + done, length - done,
                                            static_cast<off_t>(offset + done));
                if (got < 0 && errno == EINTR)
                    continue;
                if (got <= 0)
                    break;
                done += static_cast<std::size_t>(got);
            }
            return done;
        },
        static_cast<std::uint64_t>(st.st_size), sectorSize);
}

} // namespace disk
