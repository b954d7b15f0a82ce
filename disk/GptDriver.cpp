/*
 * Builds the bytes of a GUID partition table and reads one back from a disk. Writing makes the
 * entry array first, because both headers carry its CRC, and returns each piece with its byte
 * offset. Reading finds the sector size by looking for a header's signature, checks the header,
 * and only then uses its numbers to fetch the entries; damage in the primary copy sends it to the
 * backup. The driver keeps no state between calls.
 */
#include "GptDriver.h"

#include "Crc32.h"
#include "DiskIds.h"
#include "GptOnDisk.h"
#include "OnDisk.h"
#include "TableChecks.h"
#include "Utf.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace disk {
namespace {

using namespace tablecheck;
using fat::ondisk::get16;
using fat::ondisk::get32;
using fat::ondisk::get64;
using fat::ondisk::put16;
using fat::ondisk::put32;
using fat::ondisk::put64;

// More than any table needs (128 entries of 128 bytes take 16 KiB): a larger claim is a lie.
constexpr std::uint64_t largestEntryArray = 1 << 20;

struct NamedType
{
    const char *name;
    const char *guid;
};

// The names a user may give for a type, in lower case because partitionType() lowers the text
// before comparing. Order matters where two names share a GUID: "fat" and "msdata" do, and a
// listing shows the first, "fat".
const std::vector<NamedType> &namedTypes()
{
    static const std::vector<NamedType> types{
        {"esp", "C12A7328-F81F-11D2-BA4B-00A0C93EC93B"},
        {"fat", "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7"},
        {"linux", "0FC63DAF-8483-4772-8E79-3D69D8477DE4"},
        {"swap", "0657FD6D-A4AB-43C4-84E5-0933C84B4F4F"},
        {"home", "933AC7E1-2EB4-4F13-B844-0E14E2AEF915"},
        {"xbootldr", "BC13C2FF-59E6-4262-A352-B275FD6F7172"},
        {"msdata", "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7"},
    };
    return types;
}

// The name of a known type, for listings; empty when it has none.
std::string typeName(const Guid &type)
{
    for (const NamedType &named : namedTypes())
        if (type == *Guid::parse(named.guid))
            return named.name;
    return "";
}

// The array both copies of the table share, padded with zeros to whole sectors: 16384 bytes are 32
// sectors of 512 or 4 of 4096. `marks` runs parallel to the layout's partitions, and there may be
// no more of these than the table has entries. Slots left over stay zero, and a zero type is what
// marks them empty to a reader.
std::vector<std::uint8_t> entryArray(const DiskLayout &layout, const std::vector<PartitionMarks> &marks)
{
    std::vector<std::uint8_t> entries(gpt::tableSectors(layout.sectorSize) * layout.sectorSize, 0);
    for (std::size_t i = 0; i < layout.partitions.size(); ++i) {
        std::uint8_t *entry = &entries[i * gpt::entrySize];
        const PartitionMarks &mark = marks[i];
        std::copy(mark.type.gpt.bytes.begin(), mark.type.gpt.bytes.end(), entry + gpt::typeAt);
        std::copy(mark.uuid.bytes.begin(), mark.uuid.bytes.end(), entry + gpt::uuidAt);
        const PlacedPartition &placed = layout.partitions[i];
        const std::size_t at = i * gpt::entrySize;
        put64(&entries[at + gpt::firstLbaAt], placed.start);
        // The last sector is inclusive: 2048 sectors from 2048 on end at 4095.
        put64(&entries[at + gpt::lastLbaAt], placed.start + placed.sectors - 1);
        put64(&entries[at + gpt::attributesAt], mark.bootable ? gpt::legacyBiosBootable : 0);
        // The array is already zero, so a shorter name ends in a zero unit; one of the full 36
        // units fills the field and has no terminator.
        const std::vector<std::uint16_t> name = gptName(mark.name);
        for (std::size_t unit = 0; unit < name.size(); ++unit)
            put16(&entries[at + gpt::nameAt + 2 * unit], static_cast<std::uint16_t>(name[unit]));
    }
    return entries;
}

// A header at `myLba` whose entries are at `entriesLba`; the backup mirrors the primary.
std::vector<std::uint8_t> header(const DiskLayout &layout, const Guid &diskGuid, std::uint64_t myLba,
                                 std::uint64_t alternateLba, std::uint64_t entriesLba, std::uint32_t entriesCrc)
{
    // The header takes a whole sector, but its CRC covers only the first 92 bytes; the rest stays
    // zero.
    std::vector<std::uint8_t> bytes(layout.sectorSize, 0);
    std::memcpy(&bytes[gpt::signatureAt], gpt::signature, 8);
    put32(&bytes[gpt::revisionAt], static_cast<std::uint32_t>(gpt::revision));
    put32(&bytes[gpt::headerSizeAt], static_cast<std::uint32_t>(gpt::headerSize));
    put64(&bytes[gpt::myLbaAt], myLba);
    put64(&bytes[gpt::alternateLbaAt], alternateLba);
    const std::uint64_t tableSectors = gpt::tableSectors(layout.sectorSize);
    put64(&bytes[gpt::firstUsableAt], 2 + tableSectors);
    // The backup's entries and header follow the last usable sector. On a disk of 6144 sectors of
    // 512 bytes this is 6110: the entries lie at 6111 to 6142, the header at 6143.
    put64(&bytes[gpt::lastUsableAt], layout.diskSectors - 2 - tableSectors);
    std::copy(diskGuid.bytes.begin(), diskGuid.bytes.end(), bytes.begin() + gpt::diskGuidAt);
    put64(&bytes[gpt::entriesLbaAt], entriesLba);
    put32(&bytes[gpt::entryCountAt], static_cast<std::uint32_t>(gpt::entryCount));
    put32(&bytes[gpt::entrySizeAt], static_cast<std::uint32_t>(gpt::entrySize));
    put32(&bytes[gpt::entriesCrcAt], static_cast<std::uint32_t>(entriesCrc));
    // Last, over the header with its own CRC field still zero.
    put32(&bytes[gpt::headerCrcAt], static_cast<std::uint32_t>(imaging::Crc32::of(bytes.data(), gpt::headerSize)));
    return bytes;
}

// One MBR entry spanning everything after sector 0, so that a tool knowing only MBR sees the disk
// as taken.
std::vector<std::uint8_t> protectiveMbr(const DiskLayout &layout)
{
    mbr::Entry entry;
    entry.type = mbr::protectiveType;
    entry.start = 1;
    // The MBR's sector count has 32 bits, so a larger disk is given the highest count instead of
    // one that wraps.
    entry.sectors = std::min<std::uint64_t>(layout.diskSectors - 1, 0xFFFFFFFFULL);
    entry.absoluteStart = 1;
    entry.absoluteLast = layout.diskSectors - 1;
    return mbr::record(layout.sectorSize, {entry});
}

// The header's fields as readGptHeader() hands them on, after its checks.
struct GptHeader
{
    std::uint64_t myLba = 0, alternateLba = 0, firstUsable = 0, lastUsable = 0, entriesLba = 0;
    std::uint32_t entryCount = 0, entrySize = 0, entriesCrc = 0;
    Guid diskGuid;
    // The disk ends before the header's last usable sector and its backup: it was cut short.
    bool cutShort = false;
};

// The header at `lba`, checked for sense; throws a damaged table's error naming what is wrong.
GptHeader readGptHeader(const ReadAt &read, std::uint32_t sectorSize, std::uint64_t lba, std::uint64_t diskSectors)
{
    const std::string where = "the GPT header at sector " + std::to_string(lba);
    Bytes bytes = readBytes(read, lba * sectorSize, sectorSize);
    if (bytes.empty() || std::memcmp(bytes.data(), gpt::signature, 8) != 0)
        throw damaged(where + " is missing");
    const std::uint64_t headerSize = get32(&bytes[gpt::headerSizeAt]);
    // Checked before the CRC, which runs over as many bytes as the header claims while the buffer
    // holds a single sector. A larger header than the 92 bytes known here is accepted.
    if (headerSize < gpt::headerSize || headerSize > sectorSize)
        throw damaged(where + " gives its own size as " + std::to_string(headerSize) + " bytes");
    const std::uint32_t crc = static_cast<std::uint32_t>(get32(&bytes[gpt::headerCrcAt]));
    // The stored CRC was computed with its own field zero, so the field is saved and cleared
    // before computing it again.
    std::fill_n(bytes.begin() + gpt::headerCrcAt, 4, 0);
    if (imaging::Crc32::of(bytes.data(), headerSize) != crc)
        throw damaged(where + " has a bad CRC");
    GptHeader header;
    header.myLba = get64(&bytes[gpt::myLbaAt]);
    header.alternateLba = get64(&bytes[gpt::alternateLbaAt]);
    header.firstUsable = get64(&bytes[gpt::firstUsableAt]);
    header.lastUsable = get64(&bytes[gpt::lastUsableAt]);
    std::copy_n(bytes.begin() + gpt::diskGuidAt, 16, header.diskGuid.bytes.begin());
    header.entriesLba = get64(&bytes[gpt::entriesLbaAt]);
    header.entryCount = static_cast<std::uint32_t>(get32(&bytes[gpt::entryCountAt]));
    header.entrySize = static_cast<std::uint32_t>(get32(&bytes[gpt::entrySizeAt]));
    header.entriesCrc = static_cast<std::uint32_t>(get32(&bytes[gpt::entriesCrcAt]));
    // A header with a good CRC can still be in the wrong place, such as a primary copied to the
    // last sector; its other positions would then mislead.
    if (header.myLba != lba)
        throw damaged(where + " says it is at sector " + std::to_string(header.myLba));
    // The lower bound keeps the field offsets used by readGptEntries() inside each entry, the
    // name's last unit included, as it ends at byte 128.
    if (header.entrySize < gpt::entrySize || header.entrySize % 8 != 0 || header.entrySize > sectorSize)
        throw damaged(where + " gives an entry size of " + std::to_string(header.entrySize) + " bytes");
    // Widened to 64 bits first: the product of two 32-bit fields could wrap and slip under the
    // limit below.
    const std::uint64_t arrayBytes = std::uint64_t{header.entryCount} * header.entrySize;
    const std::uint64_t arraySectors = (arrayBytes + sectorSize - 1) / sectorSize;
    if (header.entryCount == 0)
        throw damaged(where + " gives 0 entries; a table holds at least one");
    if (arrayBytes > largestEntryArray)
        throw damaged(where + " gives " + std::to_string(header.entryCount) + " entries, more than a table holds");
    const bool arrayInside = header.entriesLba >= 2 && header.entriesLba + arraySectors <= diskSectors;
    // The primary's entries lie before the usable sectors and the backup's after them, so either
    // side will do; entries among the usable sectors could be overwritten by a partition.
    const bool arrayClear = header.entriesLba + arraySectors <= header.firstUsable || header.entriesLba > header.lastUsable;
    if (!arrayInside || !arrayClear)
        throw damaged(where + " puts " + std::to_string(header.entryCount) + " entries of "
                           + std::to_string(header.entrySize) + " bytes at sector " + std::to_string(header.entriesLba)
                           + ", where they do not fit");
    // The primary header of a disk cut short still places its backup past the usable sectors.
    header.cutShort = lba == 1 && header.lastUsable >= diskSectors && header.alternateLba > header.lastUsable;
    // A usable range running past the disk is let through only for a disk cut short. With 4000
    // sectors left of 6144, the primary still gives 6110 as last usable and 6143 as its backup,
    // which passes; the same range with a backup at 3999 does not.
    if (header.firstUsable > header.lastUsable || (header.lastUsable >= diskSectors && !header.cutShort))
        throw damaged(where + " gives usable " + sectorsText(header.firstUsable, header.lastUsable)
                           + " on a disk of " + std::to_string(diskSectors) + " sectors");
    return header;
}

// Stops at the first zero unit or after 36, since a name of full length has no terminator.
std::string utf16Name(const std::uint8_t *at)
{
    fat::Utf16 units;
    for (std::size_t i = 0; i < gpt::nameUnits; ++i) {
        const char16_t unit = static_cast<char16_t>(get16(at + 2 * i));
        if (unit == 0)
            break;
        units.push_back(unit);
    }
    return fat::utf16ToUtf8(units);
}

// Expects a header that passed readGptHeader(), whose limits on entry count and size bound the
// memory read here.
PartitionTable readGptEntries(const ReadAt &read, std::uint32_t sectorSize, const GptHeader &header,
                              std::uint64_t diskBytes)
{
    const std::string where = "the GPT table at sector " + std::to_string(header.entriesLba);
    // Exactly count times size bytes, not rounded up to a sector, because the CRC covers just
    // these.
    const Bytes entries = readBytes(read, header.entriesLba * sectorSize,
                                    std::size_t{header.entryCount} * header.entrySize);
    if (entries.empty() || imaging::Crc32::of(entries.data(), entries.size()) != header.entriesCrc)
        throw damaged(where + " has a bad CRC");
    PartitionTable table;
    table.kind = TableKind::Gpt;
    table.sectorSize = sectorSize;
    table.diskBytes = diskBytes;
    table.identifier = header.diskGuid.text();
    for (std::uint32_t i = 0; i < header.entryCount; ++i) {
        const std::uint8_t *entry = &entries[std::size_t{i} * header.entrySize];
        Guid type;
        std::copy_n(entry + gpt::typeAt, 16, type.bytes.begin());
        // An empty slot is skipped but still counts in the numbering: with the first and third
        // entries in use, the partitions are numbers 1 and 3.
        if (type.isZero())
            continue;
        Guid uuid;
        std::copy_n(entry + gpt::uuidAt, 16, uuid.bytes.begin());
        FoundPartition found;
        found.number = i + 1;
        found.start = get64(entry + gpt::firstLbaAt);
        const std::uint64_t last = get64(entry + gpt::lastLbaAt);
        // Measured against the header's usable range, not the disk's present end, so that on a
        // disk cut short a partition lying past the cut can still be listed, marked by `cutShort`
        // below.
        checkInsideDisk(found, last, header.firstUsable, header.lastUsable + 1);
        found.sectors = last - found.start + 1;
        found.cutShort = last >= diskBytes / sectorSize;
        found.type = type.text();
        found.typeName = typeName(type);
        found.uuid = uuid.text();
        found.name = utf16Name(entry + gpt::nameAt);
        found.bootable = (get64(entry + gpt::attributesAt) & gpt::legacyBiosBootable) != 0;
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
    // Every sector size is tried for a primary header before a backup is looked for, so a primary
    // signature wins. Only the signature is compared here; readGptHeader() does the real checks.
    for (bool backup : {false, true}) {
        for (std::uint32_t size : sectorSizes) {
            // Two sectors are the least that can hold an MBR and a header; this also keeps the
            // last sector's number from being 0, where the MBR is.
            if ((given && size != *given) || diskBytes < 2 * std::uint64_t{size})
                continue;
            const Bytes sector = readBytes(read, backup ? (diskBytes / size - 1) * size : size, 8);
            if (!sector.empty() && std::memcmp(sector.data(), gpt::signature, 8) == 0)
                return size;
        }
    }
    return std::nullopt;
}

// The table from the primary header, else from the backup, told in a note.
PartitionTable readGpt(const ReadAt &read, std::uint64_t diskBytes, std::optional<std::uint32_t> given)
{
    const std::optional<std::uint32_t> sectorSize = gptSectorSize(read, diskBytes, given);
    if (!sectorSize)
        throw damaged("the protective MBR announces a GPT, but neither header is there");
    const std::uint64_t diskSectors = diskBytes / *sectorSize;
    // The entries are read inside the same try, so a sound primary header with a damaged entry
    // array also leads to the backup.
    try {
        const GptHeader primary = readGptHeader(read, *sectorSize, 1, diskSectors);
        return readGptEntries(read, *sectorSize, primary, diskBytes);
    } catch (const fat::Error &primaryProblem) {
        // Only a damaged table is worth a second attempt; another kind of error goes to the caller
        // as it is.
        if (primaryProblem.kind() != fat::ErrorKind::DamagedTable)
            throw;
        const std::uint64_t backupLba = diskSectors - 1;
        try {
            const GptHeader backup = readGptHeader(read, *sectorSize, backupLba, diskSectors);
            PartitionTable table = readGptEntries(read, *sectorSize, backup, diskBytes);
            // The note carries the primary's problem, so the caller learns that the table was read
            // in spite of damage.
            table.notes.push_back(std::string(primaryProblem.what()) + "; the table was read from the backup at sector "
                                  + std::to_string(backupLba));
            return table;
        } catch (const fat::Error &backupProblem) {
            if (backupProblem.kind() != fat::ErrorKind::DamagedTable)
                throw;
            // With both copies damaged, the primary's problem is the one reported.
            throw primaryProblem;
        }
    }
}

} // namespace

// The limit counts UTF-16 code units, not characters: one outside the Basic Multilingual Plane
// takes two, so 18 of those fill a name. An empty name gives an empty vector.
std::vector<std::uint16_t> gptName(const std::string &utf8)
{
    const std::optional<fat::Utf16> units = fat::utf8ToUtf16(utf8);
    if (!units)
        throw fat::Error(fat::ErrorKind::BadUsage, "name=" + utf8 + ": a partition name is UTF-8 text");
    if (units->size() > gpt::nameUnits)
        throw fat::Error(fat::ErrorKind::BadUsage, "name=" + utf8 + ": a GPT partition name holds at most "
                                                       + std::to_string(gpt::nameUnits) + " UTF-16 code units");
    return std::vector<std::uint16_t>(units->begin(), units->end());
}

std::size_t GptDriver::mostPartitions() const
{
    return gpt::entryCount;
}

std::string GptDriver::tooManyPartitions() const
{
    return "a GPT disk holds at most " + std::to_string(gpt::entryCount) + " partitions";
}

// A partition is numbered by its entry, and the writer fills them in order.
unsigned GptDriver::partitionNumber(const DiskLayout &, std::size_t index) const
{
    return static_cast<unsigned>(index + 1);
}

// Past the MBR, the header and the entries: 34 with sectors of 512 bytes, 6 with 4096. It must
// agree with the first usable sector that header() writes.
std::uint64_t GptDriver::firstUsableSector(std::uint32_t sectorSize) const
{
    return 2 + gpt::tableSectors(sectorSize);
}

// The backup's entries and its header: 33 sectors of 512 bytes or 5 of 4096. planDisk() adds them
// after the last partition, which keeps the backup clear of it.
std::uint64_t GptDriver::trailingSectors(std::uint32_t sectorSize) const
{
    return gpt::tableSectors(sectorSize) + 1;
}

// Known names are tried first, in either case, then the text is read as a GUID. A known type given
// by its GUID keeps the GUID's text as its label. The FAT width plays no part.
PartitionType GptDriver::partitionType(const std::string &text, std::optional<fat::FatType>) const
{
    for (const NamedType &named : namedTypes())
        if (lowerCase(text) == named.name)
            return {*Guid::parse(named.guid), 0, named.name};
    const std::optional<Guid> guid = Guid::parse(text);
    if (!guid)
        throw fat::Error(fat::ErrorKind::BadUsage, "type=" + text + ": a GPT partition type is esp, fat, linux, swap, "
                                                   "home, xbootldr, msdata or a GUID such as "
                                                   "0FC63DAF-8483-4772-8E79-3D69D8477DE4");
    // readGptEntries() would skip such an entry too, and the partition would vanish from the
    // listing.
    if (guid->isZero())
        throw fat::Error(fat::ErrorKind::BadUsage, "type=" + text + ": a GPT type of all zeros marks an empty slot, "
                                                   "which every reader passes over");
    return {*guid, 0, guid->text()};
}

// Five blocks in rising order of offset. The layout must already have room for the backup at its
// end, as planDisk() sees to. With 6144 sectors of 512 bytes, they start at sectors 0, 1, 2, 6111
// and 6143.
std::vector<TableBytes> GptDriver::tableBytes(const DiskLayout &layout, const std::vector<PartitionMarks> &marks,
                                              const DiskIds &ids) const
{
    const Guid diskGuid = ids.diskGuid();
    const std::uint64_t sectorSize = layout.sectorSize;
    const std::uint64_t last = layout.diskSectors - 1;
    const std::uint64_t backupEntries = last - gpt::tableSectors(layout.sectorSize);
    std::vector<std::uint8_t> entries = entryArray(layout, marks);
    // Covers the 16384 bytes of entries without any padding, matching the count times size that a
    // reader checks. Both copies are identical, so one CRC serves both headers.
    const std::uint32_t entriesCrc = imaging::Crc32::of(entries.data(), gpt::tableBytes);
    std::vector<TableBytes> blocks;
    blocks.push_back({0, protectiveMbr(layout)});
    blocks.push_back({sectorSize, header(layout, diskGuid, 1, last, 2, entriesCrc)});
    blocks.push_back({2 * sectorSize, entries});
    blocks.push_back({backupEntries * sectorSize, entries});
    // Own and alternate positions are swapped against the primary, and the entries' position is
    // the backup's, so this header's CRC differs from the primary's.
    blocks.push_back({last * sectorSize, header(layout, diskGuid, last, 1, backupEntries, entriesCrc)});
    return blocks;
}

// Any of the entries may announce the GPT, not just the first, so an MBR that lists other
// partitions beside the protective one is still read as GPT.
bool GptDriver::announcedBy(const std::vector<mbr::Entry> &entries) const
{
    return std::any_of(entries.begin(), entries.end(),
                       [](const mbr::Entry &e) { return e.type == mbr::protectiveType; });
}

// The MBR's bytes are not needed, since the GPT headers describe the table in full. Without a
// given sector size, it is found from the header's position.
PartitionTable GptDriver::read(const ReadAt &read, std::uint64_t diskBytes, const std::vector<std::uint8_t> &,
                               std::optional<std::uint32_t> sectorSize) const
{
    return readGpt(read, diskBytes, sectorSize);
}

} // namespace disk
