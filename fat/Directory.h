#pragma once

#include "DirectorySlots.h"
#include "HeldBytes.h"
#include "NameIndex.h"
#include "OnDisk.h"
#include "ShortNameGenerator.h"
#include "Utf.h"

#include <cstdint>
#include <vector>

namespace fat {

class ImageFile;
struct VolumeGeometry;

// One entry as a directory listing knows it.
struct DirectoryRecord
{
    Utf16 name;            // the long name, or the 8.3 name with its dot
    ShortName shortName {};
    std::uint8_t attributes = 0;
    std::uint32_t firstCluster = 0;
    std::uint32_t size = 0;
    FatTimestamp modified;    // last write; the hundredths stay 0
    std::uint32_t slot = 0;   // index of its short entry
    // Its short name starts with a dot, as only a subdirectory's own "." and ".." entries (its
    // first two slots) may: FAT readers skip it, so no reader but this one sees it.
    bool strayDotName = false;
};

// A directory's slots, held in memory from the first time they are needed until close or until
// its volume lets go of it, with an index of its names (long and short, compared without regard to case, the exact spelling
// first) and of its short names. The index is made at the first look-up or addition: a listing,
// a scan or an extract reads thousands of entries and never looks one up by name.
class Directory
{
public:
    // The fixed root region of FAT12/16.
    static Directory fixedRegion(const ImageFile &image, std::uint64_t offset, std::uint32_t slotCount);
    // A directory stored in a cluster chain: a subdirectory, which starts with its "." and ".."
    // entries, or the FAT32 root, which has none.
    static Directory clusterChain(const ImageFile &image, const VolumeGeometry &geometry, std::vector<std::uint32_t> clusters,
                                  bool isRoot = false);
    // A new, empty subdirectory in a cluster that was just taken.
    static Directory created(const VolumeGeometry &geometry, std::uint32_t cluster);

    const std::vector<DirectoryRecord> &records() const { return entries; }
    // The entry whose name is spelled exactly so, else one whose long or short name differs in case only.
    const DirectoryRecord *find(const Utf16 &name) const;
    // The record's 8.3 name as shown to a person ("NAME.EXT"), which finds it as well.
    Utf16 displayShortName(const DirectoryRecord &record) const;
    // The entry whose short entry is in slot `slot`, if any.
    const DirectoryRecord *atSlot(std::uint32_t slot) const;

    bool isFixedSize() const { return clusters.empty(); }
    std::uint32_t firstCluster() const { return clusters.empty() ? 0 : clusters.front(); }
    std::uint32_t lastCluster() const { return clusters.back(); }
    const std::vector<std::uint32_t> &chain() const { return clusters; }
    std::uint32_t slotCount() const { return static_cast<std::uint32_t>(bytes.size() / ondisk::entry::size); }
    // Unused slots after the last one in use, where new entries go.
    std::uint32_t freeSlotsAtEnd() const { return slotCount() - endSlot; }
    // Adds a zeroed cluster to a chained directory.
    void grow(std::uint32_t cluster, std::uint32_t bytesPerCluster);

    // Writes the long-name pieces (when wanted) and the short entry into the free slots at the end.
    const DirectoryRecord &add(const Utf16 &name, bool withLongName, const dirslots::ShortEntry &entry);
    // Writes "." and ".." into a new subdirectory.
    void addDotEntries(const dirslots::ShortEntry &self, std::uint32_t parentCluster);

    ShortNameGenerator &shortNames()
    {
        indexAll();
        return generator;
    }

    bool isDirty() const { return dirty; }
    // About what it holds in memory: its slots, records, names, indexes and short-name sets.
    // Counted in workCounters.bytesHeld as long as it lives.
    std::uint64_t heldBytes() const;
    // `zerosPastEnd`: the image already reads as zeros after the slots in use, as in a volume just
    // formatted into a new file, where slots are only ever added at the end. Those zeros are then
    // left unwritten where they fill whole blocks of the host's file system.
    void writeBack(ImageFile &image, const VolumeGeometry &geometry, bool zerosPastEnd = false);

private:
    Directory() = default;
    void parse(bool startsWithDotEntries);
    void indexAll() const;
    void index(std::size_t recordIndex) const;
    void countHeld() const { held.change(heldBytes()); }

    std::vector<std::uint8_t> bytes;
    std::uint64_t fixedOffset = 0;
    std::vector<std::uint32_t> clusters;   // empty for the fixed root region
    std::vector<DirectoryRecord> entries;
    std::vector<ShortName> unlistedShortNames;   // the volume label's and the dot entries': taken, never listed
    mutable bool indexed = true;   // false from a parse until the first look-up
    mutable NameIndex byName;        // long and short names by nameKey: record index * 2, + 1 for the short name
    mutable NameIndex byExactName;   // listed names as spelled: record index
    mutable ShortNameGenerator generator;
    std::uint32_t endSlot = 0;
    bool dirty = false;
    std::uint64_t nameBytes = 0;   // of the records' names, where they outgrow their strings
    mutable HeldBytes held{0};
};

} // namespace fat
