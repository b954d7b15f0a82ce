// Creating directories and files in a volume opened read-write.
#include "Volume.h"

#include "BootSector.h"
#include "ClusterWriter.h"
#include "Directory.h"
#include "FatTable.h"
#include "ImageFile.h"
#include "OnDisk.h"
#include "VolumeInternals.h"

namespace fat {

namespace {

using namespace ondisk;
using internals::clustersFor;
using internals::maxFileSize;
using internals::typeOf;

// Where a new entry goes in its directory: its short name, whether it needs long-name pieces, and
// how many clusters the directory must grow by to hold them.
struct Placement
{
    ShortName shortName {};
    bool withLongName = true;
    std::uint32_t extraDirectoryClusters = 0;
};

// `path` names the entry in a refusal; it is made only then.
Placement place(Directory &directory, const Utf16 &name, const std::function<std::string()> &path,
                const BootSector &boot)
{
    Placement placement;
    const ShortNameGenerator::Result shortName = directory.shortNames().generate(name);
    placement.shortName = shortName.name;
    placement.withLongName = shortName.needsLongName;
    const std::uint32_t slotsNeeded
        = static_cast<std::uint32_t>((shortName.needsLongName ? dirslots::longNamePieceCount(name) : 0) + 1);
    const std::uint32_t free = directory.freeSlotsAtEnd();
    if (slotsNeeded <= free)
        return placement;
    if (directory.isFixedSize())
        throw Error(ErrorKind::NoSpace,
                    "root directory full: no room for " + path() + " among its " + std::to_string(boot.rootEntryCount)
                    + " entries; long names take several entries each, one for every 13 characters and one more");
    const std::uint32_t slotsPerCluster = boot.bytesPerCluster() / entry::size;
    placement.extraDirectoryClusters = (slotsNeeded - free + slotsPerCluster - 1) / slotsPerCluster;
    if (directory.slotCount() + placement.extraDirectoryClusters * slotsPerCluster > entry::maxSlotsPerDirectory)
        throw Error(ErrorKind::NoSpace, "directory full: no room for " + path() + " in a directory of "
                    + std::to_string(entry::maxSlotsPerDirectory) + " entries");
    return placement;
}

} // namespace

void Volume::expectNames(const DirectoryHandle &directory, const std::vector<std::string> &names)
{
    ShortNameGenerator &shortNames = directoryOf(directory).shortNames();
    for (const std::string &name : names) {
        // Most names of a crowded folder have no 8.3 form, and are spared the conversion.
        if (!ShortNameGenerator::mayHaveShortForm(name))
            continue;
        if (const std::optional<Utf16> longName = utf8ToUtf16(name))
            shortNames.claim(*longName);
    }
}

// A directory's new cluster is written as soon as it is taken, not first at close: that write is
// the one that may fail for want of room, and until it has succeeded nothing refers to the cluster.
// At close, every directory write then lands on bytes the image already holds. A volume whose
// free clusters read as zeros has nothing to write yet; a full disk then shows at close.
void Volume::growDirectory(Directory &directory, std::uint32_t clusters)
{
    const std::vector<std::uint8_t> zeros(freeClustersAreZero ? 0 : boot->bytesPerCluster(), 0);
    for (std::uint32_t i = 0; i < clusters; ++i) {
        const std::uint32_t taken = table->allocateChain(1);
        try {
            if (!freeClustersAreZero)
                image->write(boot->clusterOffset(taken), zeros.data(), zeros.size());
        } catch (...) {
            releaseWritten(taken);
            throw;
        }
        table->link(directory.lastCluster(), taken);
        directory.grow(taken, boot->bytesPerCluster());
    }
}

MadeDirectory Volume::makeDirectory(const DirectoryHandle &parentHandle, const EntryName &name,
                                    const FatTimestamp &stamp)
{
    requireWritable();
    Directory &parent = directoryOf(parentHandle);
    const std::string path = pathOf(EntryPlace{mountId, parentHandle.cluster, 0}, name.utf8());
    if (const DirectoryRecord *existing = parent.find(name.utf16())) {
        // Merging into a folder spelled otherwise ("docs" into "Docs", "SYSTEM~1" into the folder
        // of that short name) would hide the copied files under a name the user never chose.
        if (typeOf(existing->attributes) == EntryType::Directory && existing->name == name.utf16())
            return {openDirectory(entryOf(*existing, parentHandle.cluster)), false};
        throw DestinationExistsError(path);
    }
    const std::size_t depth = depthBelow(parentHandle.cluster);
    const Placement placement = place(parent, name.utf16(), [&path] { return path; }, *boot);
    if (placement.extraDirectoryClusters + 1 > table->freeClusters())
        throw Error(ErrorKind::NoSpace, "not enough free space for the directory " + path);
    growDirectory(parent, placement.extraDirectoryClusters);

    const std::uint32_t cluster = table->allocateChain(1);
    dirslots::ShortEntry entry;
    entry.name = placement.shortName;
    entry.attributes = attribute::directory;
    entry.firstCluster = cluster;
    entry.stamp = stamp;
    auto created = std::make_unique<Directory>(Directory::created(*boot, cluster));
    // ".." of a folder in the root says 0, also on FAT32 where the root has clusters of its own.
    created->addDotEntries(entry, parentHandle.cluster == 0 ? 0 : parent.firstCluster());
    try {
        created->writeBack(*image, *boot, freeClustersAreZero);   // now, for the reason growDirectory gives
    } catch (...) {
        releaseWritten(cluster);
        throw;
    }
    const std::uint32_t slot = parent.add(name.utf16(), placement.withLongName, entry).slot;
    parentage.emplace(cluster, Parentage{parentHandle.cluster, slot, path, depth});
    directories.emplace(cluster, std::move(created));
    return {handleOf(cluster), true};
}

void Volume::writeFile(const DirectoryHandle &parentHandle, const EntryName &name, ByteSource &source,
                       const FatTimestamp &stamp)
{
    requireWritable();
    Directory &parent = directoryOf(parentHandle);
    // Made for a refusal only: a copy of thousands of files would build each path for nothing.
    const auto path = [&] { return pathOf(EntryPlace{mountId, parentHandle.cluster, 0}, name.utf8()); };
    if (parent.find(name.utf16()) != nullptr)
        throw DestinationExistsError(path());
    const std::uint64_t size = source.size();
    const std::uint32_t dataClusters = dataClustersFor(source);
    const Placement placement = place(parent, name.utf16(), path, *boot);
    if (std::uint64_t{dataClusters} + placement.extraDirectoryClusters > table->freeClusters())
        throw Error(ErrorKind::NoSpace,
                    "not enough free space for " + path() + ": it needs " + std::to_string(size) + " bytes, "
                    + std::to_string(std::uint64_t{table->freeClusters()} * boot->bytesPerCluster())
                    + " bytes are free");
    growDirectory(parent, placement.extraDirectoryClusters);

    const std::uint32_t first = table->allocateChain(dataClusters);
    try {
        clusterWriter->write(first, source, freeClustersAreZero);
    } catch (...) {
        releaseWritten(first);   // the entry never existed; its clusters go back
        throw;
    }
    dirslots::ShortEntry entry;
    entry.name = placement.shortName;
    entry.attributes = attribute::archive;
    entry.firstCluster = first;
    entry.size = static_cast<std::uint32_t>(size);
    entry.stamp = stamp;
    parent.add(name.utf16(), placement.withLongName, entry);
}

std::uint32_t Volume::dataClustersFor(const ByteSource &source) const
{
    const std::uint64_t size = source.size();
    if (size > maxFileSize)
        throw Error(ErrorKind::TooLarge, source.description() + " is " + std::to_string(size)
                    + " bytes long; a FAT file holds at most 4 GiB less one byte");
    return clustersFor(size, boot->bytesPerCluster());
}

// Clusters given back after a write that failed part-way may hold some of its bytes: from then
// on no free cluster is trusted to read as zeros.
void Volume::releaseWritten(std::uint32_t firstCluster)
{
    table->releaseChain(firstCluster);
    freeClustersAreZero = false;
}

} // namespace fat
