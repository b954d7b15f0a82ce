/*
 * Loads a directory's slots into one byte buffer, turns them into records, answers look-ups by
 * name, appends entries and writes the buffer back. Existing directories go through parse() for
 * their records, while the name indexes wait until find(), add() or shortNames() calls indexAll().
 * New entries are written into the buffer at endSlot and mark it dirty; they reach the image at
 * the next writeBack(). An empty `clusters` stands for the fixed root region, and that decides
 * where writeBack() puts the bytes.
 */
#include "Directory.h"

#include "VolumeGeometry.h"
#include "ClusterRuns.h"
#include "ImageFile.h"
#include "OnDisk.h"

#include <algorithm>

namespace fat {

namespace {

using namespace ondisk;

// The blank after the dots is part of the test, so a name such as ".A" is not taken for a dot
// entry.
bool isDotEntry(const std::uint8_t *slot)
{
    return slot[0] == '.' && (slot[1] == ' ' || (slot[1] == '.' && slot[2] == ' '));
}

bool isPathComponent(const Utf16 &name)
{
    return !name.empty() && name != u"." && name != u".." && name.find(u'/') == Utf16::npos;
}

// Every listed name must work as the last component of a path, or a walk down the tree would
// come back to where it stands ("..", an empty name) or step somewhere else ("a/..").
Utf16 listedName(const Utf16 &longName, const std::uint8_t *slot)
{
    // The long name is empty when the slot had no matching pieces, so that case falls through to
    // the short name too.
    if (isPathComponent(longName))
        return longName;
    Utf16 shortName = dirslots::displayShortName(slot);
    std::replace(shortName.begin(), shortName.end(), u'/', u'\uFFFD');
    // A stray "." or ".." entry is listed too, under a name that leads nowhere else.
    if (shortName == u"." || shortName == u"..")
        std::replace(shortName.begin(), shortName.end(), u'.', u'\uFFFD');
    // A name stored as all blanks displays as an empty string; one replacement character keeps it
    // listable.
    return shortName.empty() ? Utf16(1, u'\uFFFD') : shortName;
}

// The bytes a name takes beside its string, once too long to be kept inside it.
std::uint64_t heapBytesOf(const Utf16 &name)
{
    // An empty string's capacity is the room inside the object itself, so a larger capacity means
    // a separate allocation, with one more unit for the terminator.
    return name.capacity() > Utf16().capacity() ? (name.capacity() + 1) * sizeof(char16_t) : 0;
}

// `out` must have room for every cluster in the list. Neighbouring clusters are read in one go:
// for the chain 5, 6, 7, 10 there are two reads, of three clusters and of one, the second landing
// at out + 3 * size.
void readClusters(const ImageFile &image, const VolumeGeometry &geometry, const std::vector<std::uint32_t> &clusters,
                  std::uint8_t *out)
{
    const std::uint32_t size = geometry.bytesPerCluster();
    forEachContiguousRun(clusters, [&](std::size_t first, std::size_t count) {
        image.read(geometry.clusterOffset(clusters[first]), out + first * size, count * size);
    });
}

} // namespace

// `clusters` stays empty here, which is what marks the directory as one of fixed size.
Directory Directory::fixedRegion(const ImageFile &image, std::uint64_t offset, std::uint32_t slotCount)
{
    Directory d;
    d.fixedOffset = offset;
    d.bytes.resize(std::size_t{slotCount} * entry::size);
    image.read(offset, d.bytes.data(), d.bytes.size());
    d.parse(false);
    return d;
}

Directory Directory::clusterChain(const ImageFile &image, const VolumeGeometry &geometry, std::vector<std::uint32_t> chain,
                                  bool isRoot)
{
    Directory d;
    d.clusters = std::move(chain);
    d.bytes.resize(d.clusters.size() * geometry.bytesPerCluster());
    readClusters(image, geometry, d.clusters, d.bytes.data());
    // A root has no dot entries of its own, so one found there is listed as a stray instead of
    // being set aside.
    d.parse(!isRoot);
    return d;
}

// All slots are zero, so endSlot stays 0 and there is nothing to parse or index. The directory
// starts out dirty because the zeros themselves must reach the image.
Directory Directory::created(const VolumeGeometry &geometry, std::uint32_t cluster)
{
    Directory d;
    d.clusters.push_back(cluster);
    d.bytes.assign(geometry.bytesPerCluster(), 0);
    d.dirty = true;
    d.countHeld();
    return d;
}

void Directory::parse(bool startsWithDotEntries)
{
    dirslots::LongNameCollector longName;
    const std::uint32_t count = slotCount();
    // Without an end marker every slot counts as in use, and freeSlotsAtEnd() is then 0.
    endSlot = count;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t *slot = &bytes[std::size_t{i} * entry::size];
        if (slot[0] == entry::endMarker) {
            endSlot = i;
            break;
        }
        if (slot[0] == entry::deletedMarker) {
            // A deleted slot between the pieces and a short entry breaks the sequence, so the
            // pieces gathered so far are dropped.
            longName.reset();
            continue;
        }
        const std::uint8_t attributes = slot[entry::attributes];
        // This test must come before the volume label one: a long-name piece has the label bit set
        // as well.
        if ((attributes & attribute::longNameMask) == attribute::longName) {
            longName.addPiece(slot);
            continue;
        }
        const ShortName shortName = dirslots::shortNameOf(slot);
        // Taken even for entries that are not listed, since it also empties the collector;
        // otherwise old pieces could linger into the next entry.
        Utf16 name = longName.takeFor(shortName);
        const bool ownDotEntry = startsWithDotEntries && i < 2 && isDotEntry(slot);
        if ((attributes & attribute::volumeLabel) || ownDotEntry) {
            // Not listed, but still remembered so that indexAll() can reserve the name in the
            // short-name generator.
            unlistedShortNames.push_back(shortName);
            continue;
        }
        DirectoryRecord record;
        record.name = listedName(name, slot);
        record.strayDotName = slot[0] == '.';
        record.shortName = shortName;
        record.attributes = attributes;
        record.firstCluster = dirslots::firstCluster(slot);
        record.size = get32(slot + entry::fileSize);
        record.modified.date = get16(slot + entry::writeDate);
        record.modified.time = get16(slot + entry::writeTime);
        record.slot = i;
        nameBytes += heapBytesOf(record.name);
        entries.push_back(std::move(record));
    }
    indexed = false;
    countHeld();
}

// Const because look-ups need it: the indexes and the generator are mutable and hold nothing that
// the records and slots do not already say.
void Directory::indexAll() const
{
    if (indexed)
        return;
    indexed = true;
    for (const ShortName &shortName : unlistedShortNames)
        generator.reserve(shortName);
    for (std::size_t i = 0; i < entries.size(); ++i)
        index(i);
    countHeld();
}

// Each record goes into byName twice, the lowest bit telling which name matched: record 3 is
// stored as 6 for its listed name and 7 for its short name. The short name is read from the slot
// bytes, so those must be in place first.
void Directory::index(std::size_t recordIndex) const
{
    const DirectoryRecord &record = entries[recordIndex];
    const auto ref = static_cast<std::uint32_t>(recordIndex);
    generator.reserve(record.shortName);
    byExactName.add(exactNameHash(record.name), ref);
    byName.add(nameKeyHash(record.name), ref * 2);
    byName.add(nameKeyHash(displayShortName(record)), ref * 2 + 1);
    generator.claim(record.name);
}

// The result points into `entries`, so a later add() may leave it dangling. Hashes only narrow the
// search; the callbacks compare the names themselves.
const DirectoryRecord *Directory::find(const Utf16 &name) const
{
    indexAll();
    // Only a damaged or crafted volume holds two names that differ in case alone; the one
    // spelled exactly as asked is then the one meant.
    const std::optional<std::uint32_t> exact
        = byExactName.find(exactNameHash(name), [&](std::uint32_t ref) { return entries[ref].name == name; });
    if (exact)
        return &entries[*exact];
    const std::optional<std::uint32_t> found = byName.find(nameKeyHash(name), [&](std::uint32_t ref) {
        const DirectoryRecord &record = entries[ref / 2];
        return ref % 2 == 0 ? sameNameKey(record.name, name) : sameNameKey(displayShortName(record), name);
    });
    return found ? &entries[*found / 2] : nullptr;
}

Utf16 Directory::displayShortName(const DirectoryRecord &record) const
{
    return dirslots::displayShortName(&bytes[std::size_t{record.slot} * entry::size]);
}

// endSlot stays put, so the whole cluster becomes free slots: 4096 bytes give 128 more. The FAT is
// not touched here; linking the cluster into the chain is left to the caller.
void Directory::grow(std::uint32_t cluster, std::uint32_t bytesPerCluster)
{
    clusters.push_back(cluster);
    bytes.resize(bytes.size() + bytesPerCluster, 0);
    dirty = true;
    countHeld();
}

const DirectoryRecord *Directory::atSlot(std::uint32_t slot) const
{
    // Records are kept in slot order: parsed front to back, added at the end.
    const auto found = std::lower_bound(entries.begin(), entries.end(), slot,
                                        [](const DirectoryRecord &record, std::uint32_t s) { return record.slot < s; });
    // A slot holding a long-name piece, a deleted entry or an unlisted one has no record, and the
    // search then lands on a later record or the end.
    return found != entries.end() && found->slot == slot ? &*found : nullptr;
}

// The caller must first make sure that freeSlotsAtEnd() covers the pieces plus one short entry,
// growing the directory if need be. The returned reference holds until the next add().
const DirectoryRecord &Directory::add(const Utf16 &name, bool withLongName, const dirslots::ShortEntry &entry)
{
    // Must run before the new record is appended, or that record would be indexed here and again
    // below.
    indexAll();
    const std::size_t pieces = withLongName ? dirslots::longNamePieceCount(name) : 0;
    std::uint8_t *first = &bytes[std::size_t{endSlot} * entry::size];
    if (pieces > 0)
        dirslots::writeLongNamePieces(first, name, dirslots::checksum(entry.name));
    std::uint8_t *shortSlot = first + pieces * entry::size;
    dirslots::writeShortEntry(shortSlot, entry);

    DirectoryRecord record;
    record.name = name;
    record.shortName = entry.name;
    record.attributes = entry.attributes;
    record.firstCluster = entry.firstCluster;
    record.size = entry.size;
    record.modified = entry.stamp;
    // A slot stores no hundredths for the last write, so the record matches what a later parse
    // would give.
    record.modified.hundredths = 0;
    // With endSlot at 10 and a name of 20 units, two pieces fill slots 10 and 11, the short entry
    // gets 12 and endSlot becomes 13.
    record.slot = endSlot + static_cast<std::uint32_t>(pieces);
    endSlot = record.slot + 1;
    nameBytes += heapBytesOf(record.name);
    entries.push_back(std::move(record));
    index(entries.size() - 1);
    dirty = true;
    countHeld();
    return entries.back();
}

// Belongs before any add(), because it writes slots 0 and 1 outright and sets endSlot to 2. No
// records are made, so the two entries are not listed.
void Directory::addDotEntries(const dirslots::ShortEntry &self, std::uint32_t parentCluster)
{
    dirslots::ShortEntry dot = self;
    dot.name.fill(' ');
    dot.name[0] = '.';
    dirslots::writeShortEntry(&bytes[0], dot);
    dirslots::ShortEntry dotDot = dot;
    dotDot.name[1] = '.';
    dotDot.firstCluster = parentCluster;   // 0 stands for the root
    dirslots::writeShortEntry(&bytes[entry::size], dotDot);
    endSlot = 2;
    dirty = true;
}

std::uint64_t Directory::heldBytes() const
{
    // Capacities are counted, not sizes, as they are what is allocated. nameBytes is a running
    // total, which spares a walk over all names on each change.
    return bytes.capacity() + clusters.capacity() * sizeof(std::uint32_t)
        + entries.capacity() * sizeof(DirectoryRecord) + nameBytes
        + unlistedShortNames.capacity() * sizeof(ShortName) + byName.heldBytes() + byExactName.heldBytes()
        + generator.heldBytes();
}

void Directory::writeBack(ImageFile &image, const VolumeGeometry &geometry, bool zerosPastEnd)
{
    if (!dirty)
        return;
    const std::uint64_t used = std::uint64_t{endSlot} * entry::size;
    // Writes bytes [from, from + length) of the directory to `offset`, or what holds slots in use.
    const auto put = [&](std::uint64_t offset, std::uint64_t from, std::uint64_t length) {
        if (zerosPastEnd) {
            // A run that starts past the used slots has nothing in use. For a run at offset 8192
            // with 8192 bytes, 96 of them used, and host blocks of 4096, the length shrinks to
            // 4096.
            const std::uint64_t inUse = used > from ? used - from : 0;
            length = std::min(length, ImageFile::roundedUpToHostBlock(offset + inUse) - offset);
        }
        if (length > 0)
            image.write(offset, &bytes[from], static_cast<std::size_t>(length));
    };
    if (clusters.empty()) {
        put(fixedOffset, 0, bytes.size());
    } else {
        const std::uint32_t size = geometry.bytesPerCluster();
        forEachContiguousRun(clusters, [&](std::size_t first, std::size_t count) {
            put(geometry.clusterOffset(clusters[first]), std::uint64_t{first} * size, std::uint64_t{count} * size);
        });
    }
    // Cleared last, so a write that throws leaves the directory dirty and its changes can be
    // written again.
    dirty = false;
}

} // namespace fat
