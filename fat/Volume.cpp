#include "Volume.h"

#include "BootSector.h"
#include "ClusterRuns.h"
#include "Directory.h"
#include "FatTable.h"
#include "FsInfo.h"
#include "ImageFile.h"
#include "OnDisk.h"
#include "SourceHoles.h"
#include "VolumePath.h"
#include "WorkCounters.h"

#include <algorithm>
#include <atomic>

namespace fat {

namespace {

using namespace ondisk;

// File contents move in pieces of this size, so memory stays flat whatever the file size.
constexpr std::size_t transferSize = 4 * 1024 * 1024;
constexpr std::uint64_t maxFileSize = 0xFFFFFFFFu;
constexpr std::uint64_t maxDirectoryBytes = std::uint64_t{entry::maxSlotsPerDirectory} * entry::size;
// Stands for the root's parent and slot, which no entry has.
constexpr std::uint32_t rootParent = 0xFFFFFFFF;

// Each volume opened in this process takes the next number, which its handles carry.
std::uint64_t nextMountId()
{
    static std::atomic<std::uint64_t> mounts{0};
    return ++mounts;
}

const std::string strayDotReason = "its short name starts with a dot, which only a folder's own \".\" and \"..\" "
                                   "entries have: FAT readers (a device's among them) skip it";

Error endedEarly(const ByteSource &source)
{
    return Error(ErrorKind::HostIo, source.description() + " ended before its " + std::to_string(source.size())
                 + " bytes were read; it changed while being copied");
}

BootSector readBootSector(const ImageFile &image)
{
    if (image.size() < boot::minimumSectorSize)
        throw Error(ErrorKind::NotAVolume,
                    "cannot open " + image.path() + " as a FAT volume: the file is " + std::to_string(image.size())
                    + " bytes long, too short to hold a boot sector");
    std::vector<std::uint8_t> sector(boot::minimumSectorSize);
    image.read(0, sector.data(), sector.size());
    try {
        return BootSector::parse(sector);
    } catch (const Error &e) {
        throw Error(e.kind(), "cannot open " + image.path() + " as a FAT volume: " + e.what());
    }
}

EntryType typeOf(std::uint8_t attributes)
{
    if (attributes & attribute::device)
        return EntryType::Other;
    if (attributes & attribute::directory)
        return EntryType::Directory;
    return EntryType::File;
}

std::uint32_t clustersFor(std::uint64_t bytes, std::uint32_t clusterSize)
{
    return static_cast<std::uint32_t>((bytes + clusterSize - 1) / clusterSize);
}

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
                    + " entries");
    const std::uint32_t slotsPerCluster = boot.bytesPerCluster() / entry::size;
    placement.extraDirectoryClusters = (slotsNeeded - free + slotsPerCluster - 1) / slotsPerCluster;
    if (directory.slotCount() + placement.extraDirectoryClusters * slotsPerCluster > entry::maxSlotsPerDirectory)
        throw Error(ErrorKind::NoSpace, "directory full: no room for " + path() + " in a directory of "
                    + std::to_string(entry::maxSlotsPerDirectory) + " entries");
    return placement;
}

} // namespace

std::size_t MemorySource::read(std::uint8_t *buffer, std::size_t length)
{
    const std::size_t count = std::min(length, data.size() - position);
    std::copy_n(data.begin() + static_cast<long>(position), count, buffer);
    position += count;
    return count;
}

Volume::Volume(const std::string &imagePath, Access mode)
    : Volume(imagePath, mode, 0)
{
}

Volume::Volume(const std::string &imagePath, std::uint64_t startOffset)
    : Volume(imagePath, Access::ReadOnly, startOffset)
{
}

Volume::Volume(const std::string &imagePath, Access mode, std::uint64_t startOffset)
    : image(std::make_unique<ImageFile>(imagePath, mode == Access::ReadWrite, startOffset))
    , boot(std::make_unique<const BootSector>(readBootSector(*image)))
    , table(std::make_unique<FatTable>(*boot, *image))
    , access(mode)
    , mountId(nextMountId())
{
    if (boot->type == FatType::Fat32)
        parentage.emplace(boot->rootCluster, Parentage{rootParent, rootParent, "./", 0});
}

// The engine speaks through its errors only, and a destructor cannot throw one: a caller that
// must know whether the volume reached the disk calls close(), as every build does.
Volume::~Volume()
{
    try {
        close();
    } catch (const std::exception &) {
    }
}

void Volume::close()
{
    if (!isOpen)
        return;
    isOpen = false;   // a failure below is not retried by the destructor
    if (access == Access::ReadWrite) {
        for (auto &loaded : directories)
            loaded.second->writeBack(*image, *boot, freeClustersAreZero);
        if (table->isDirty()) {
            table->writeBack(*image);
            updateFsInfo();
        }
    }
    image->close();
}

HostFileId Volume::imageFileId() const
{
    return image->id();
}

void Volume::requireOpen() const
{
    if (!isOpen)
        throw Error(ErrorKind::Unsupported, "the volume " + image->path() + " is closed");
}

void Volume::requireWritable() const
{
    requireOpen();
    if (access != Access::ReadWrite)
        throw Error(ErrorKind::Unsupported, "the volume " + image->path() + " was opened read-only");
}

// FAT32 readers trust the information sector's free count (df, a device's free-space check), so
// it leaves the volume exact: the count of free clusters and the first of them.
void Volume::updateFsInfo()
{
    if (boot->type != FatType::Fat32 || boot->fsInfoSector == 0)
        return;
    const std::uint64_t offset = std::uint64_t{boot->fsInfoSector} * boot->bytesPerSector;
    std::vector<std::uint8_t> sector(boot->bytesPerSector);
    image->read(offset, sector.data(), sector.size());
    if (!FsInfo::parse(sector))
        return;   // not an information sector after all; nothing there to keep right
    FsInfo info;
    info.freeCount = table->freeClusters();
    info.nextFree = table->firstFreeCluster().value_or(FsInfo::unknown);
    info.storeFiguresIn(sector);
    image->write(offset, sector.data(), sector.size());
}

VolumeSummary Volume::summary() const
{
    VolumeSummary s;
    static_cast<VolumeGeometry &>(s) = boot->geometry();
    s.hiddenSectors = boot->hiddenSectors;
    s.freeClusters = table->freeClusters();
    s.usedClusters = boot->clusterCount - s.freeClusters;
    s.oemName = boot->oemName;
    s.volumeLabel = boot->volumeLabel;
    s.volumeId = boot->volumeId;
    s.firstFreeCluster = table->firstFreeCluster();
    if (boot->type == FatType::Fat32 && boot->fsInfoSector != 0) {
        std::vector<std::uint8_t> sector(boot->bytesPerSector);
        image->read(std::uint64_t{boot->fsInfoSector} * boot->bytesPerSector, sector.data(), sector.size());
        if (const std::optional<FsInfo> info = FsInfo::parse(sector)) {
            s.fsInfoFreeCount = info->freeCount;
            s.fsInfoNextFree = info->nextFree;
        }
    }
    return s;
}

ImageExtent Volume::extent() const
{
    ImageExtent e;
    const std::uint64_t start = image->startOffset();
    e.fileEnd = start + image->size();
    e.usedEnd = start + boot->dataOffset();
    if (const std::uint32_t last = table->lastUsedCluster())
        e.usedEnd = std::max(e.usedEnd, start + boot->clusterOffset(last) + boot->bytesPerCluster());
    return e;
}

// Past the end of the file a read gives zeros, which is right for free clusters only: a file
// would come out zero-filled and a folder empty, as if nothing were lost.
void Volume::requireInFile(const std::vector<std::uint32_t> &clusters, std::uint64_t bytes,
                           const std::string &what) const
{
    const std::uint32_t clusterSize = boot->bytesPerCluster();
    std::uint64_t remaining = bytes;
    for (std::size_t i = 0; i < clusters.size() && remaining > 0; ++i) {
        const std::uint64_t inCluster = std::min<std::uint64_t>(remaining, clusterSize);
        if (boot->clusterOffset(clusters[i]) + inCluster > image->size())
            throw Error(ErrorKind::DamagedVolume, what + " lies past the end of the image, which is cut short");
        remaining -= inCluster;
    }
}

Directory &Volume::loadDirectory(std::uint32_t firstCluster, const std::string &path) const
{
    auto found = directories.find(firstCluster);
    if (found != directories.end())
        return *found->second;
    std::unique_ptr<Directory> directory;
    if (firstCluster == 0 && boot->type != FatType::Fat32) {
        directory = std::make_unique<Directory>(Directory::fixedRegion(*image, boot->rootOffset(), boot->rootEntryCount));
    } else {
        std::vector<std::uint32_t> chain = table->chain(firstCluster == 0 ? boot->rootCluster : firstCluster);
        // Held in memory whole: a damaged chain must not make a directory of gigabytes.
        if (chain.size() > 1 && chain.size() * std::uint64_t{boot->bytesPerCluster()} > maxDirectoryBytes)
            throw Error(ErrorKind::DamagedVolume, "the directory " + path + " spans " + std::to_string(chain.size())
                        + " clusters, more than the " + std::to_string(entry::maxSlotsPerDirectory)
                        + " entries a directory can hold");
        requireInFile(chain, chain.size() * std::uint64_t{boot->bytesPerCluster()}, "the directory " + path);
        directory = std::make_unique<Directory>(Directory::clusterChain(*image, *boot, std::move(chain), firstCluster == 0));
    }
    return *directories.emplace(firstCluster, std::move(directory)).first->second;
}

// A directory is the child of one entry only. A second entry with the same first cluster is a
// damaged volume: followed, a directory that holds itself or an ancestor would never end.
bool Volume::checkSingleParent(std::uint32_t firstCluster, std::uint32_t parentCluster, std::uint32_t slot,
                               const std::string &path, std::size_t depth) const
{
    const auto known = parentage.find(firstCluster);
    if (known == parentage.end()) {
        parentage.emplace(firstCluster, Parentage{parentCluster, slot, path, depth});
        return true;
    }
    if (known->second.parentCluster != parentCluster || known->second.slot != slot)
        throw Error(ErrorKind::DamagedVolume, path + " is stored in the same clusters as " + known->second.path
                    + ": the directory tree is cross-linked");
    return false;
}

void Volume::detectCrossLinks() const
{
    requireOpen();
    if (!claimedClusters.empty())
        return;
    claimedClusters.assign(std::size_t{boot->lastCluster()} / 64 + 1, 0);
    if (boot->type == FatType::Fat32)
        claimClusters(directoryOf(root()).chain(), "./");
}

// Two chains that meet share every cluster from there on, since each cluster has one successor:
// the first cluster taken before is where they meet.
void Volume::claimClusters(const std::vector<std::uint32_t> &chain, const std::string &path) const
{
    if (claimedClusters.empty())
        return;
    const auto bit = [](std::uint32_t cluster) { return std::uint64_t{1} << (cluster % 64); };
    for (const std::uint32_t cluster : chain) {
        if (claimedClusters[cluster / 64] & bit(cluster))
            throw Error(ErrorKind::DamagedVolume, path + " shares cluster " + std::to_string(cluster)
                        + " and those after it with a file or folder read before it: the volume is cross-linked");
    }
    for (const std::uint32_t cluster : chain)
        claimedClusters[cluster / 64] |= bit(cluster);
}

DirectoryHandle Volume::root() const
{
    requireOpen();
    return handleOf(0);
}

// A handle is taken only from the volume that made it, which its mount id tells.
void Volume::requireOwn(const DirectoryHandle &handle) const
{
    requireOpen();
    if (handle.mount != mountId)
        throw Error(ErrorKind::Unsupported,
                    "a directory handle of another volume was used on the volume " + image->path());
}

// Every handle but the root's was made by opening or creating its directory, which loaded it; one
// whose directory was forgotten since is stale.
Directory &Volume::directoryOf(const DirectoryHandle &handle) const
{
    requireOwn(handle);
    if (handle.cluster == 0)
        return loadDirectory(0, "./");
    const auto held = directories.find(handle.cluster);
    if (held == directories.end())
        throw Error(ErrorKind::Unsupported, "the directory " + pathOf(handle) + " of the volume " + image->path()
                    + " was let go of; it is opened again from its parent's listing");
    return *held->second;
}

void Volume::forgetDirectory(const DirectoryHandle &directory) const
{
    if (access == Access::ReadWrite || !isOpen)
        return;
    requireOwn(directory);
    if (directory.cluster != 0)
        directories.erase(directory.cluster);
}

std::string Volume::pathOf(const DirectoryHandle &directory) const
{
    requireOwn(directory);
    if (directory.cluster == 0)
        return "./";
    const auto known = parentage.find(directory.cluster);
    return known == parentage.end() ? "./" : known->second.path;
}

std::string Volume::pathOf(const EntryPlace &place, const std::string &name) const
{
    const std::string directory = pathOf(DirectoryHandle(place.mount, place.directory));
    return directory == "./" ? "./" + name : directory + "/" + name;
}

DirectoryEntry Volume::entryOf(const DirectoryRecord &record, std::uint32_t directoryCluster) const
{
    return entryOf(record, directoryOf(handleOf(directoryCluster)), directoryCluster);
}

// For a walk over a whole directory, which has it at hand: no lookup per entry.
DirectoryEntry Volume::entryOf(const DirectoryRecord &record, const Directory &directory,
                               std::uint32_t directoryCluster) const
{
    return {utf16ToUtf8(record.name),
            typeOf(record.attributes),
            record.size,
            record.modified,
            utf16ToUtf8(directory.displayShortName(record)),
            hasUnpairedSurrogate(record.name),
            EntryPlace{mountId, directoryCluster, record.slot},
            record.strayDotName ? strayDotReason : std::string()};
}

const DirectoryRecord &Volume::recordAt(const EntryPlace &place) const
{
    const DirectoryHandle directory(place.mount, place.directory);
    const DirectoryRecord *record = directoryOf(directory).atSlot(place.slot);
    if (record == nullptr)
        throw Error(ErrorKind::NotFound,
                    "no entry of the volume " + image->path() + " is stored at slot " + std::to_string(place.slot)
                    + " of " + pathOf(directory));
    return *record;
}

std::vector<DirectoryEntry> Volume::entries(const DirectoryHandle &directory) const
{
    const Directory &loaded = directoryOf(directory);
    std::vector<DirectoryEntry> found;
    found.reserve(loaded.records().size());
    for (const DirectoryRecord &record : loaded.records())
        found.push_back(entryOf(record, loaded, directory.cluster));
    return found;
}

DirectoryEntry Volume::find(const DirectoryHandle &directory, const std::string &name) const
{
    const std::optional<Utf16> key = utf8ToUtf16(name);
    const DirectoryRecord *record = key ? directoryOf(directory).find(*key) : nullptr;
    if (record == nullptr)
        throw Error(ErrorKind::NotFound,
                    pathOf(EntryPlace{mountId, directory.cluster, 0}, name) + " does not exist in the volume");
    return entryOf(*record, directory.cluster);
}

DirectoryHandle Volume::openDirectory(const DirectoryEntry &entry) const
{
    return openDirectory(entry, pathOf(entry.place, entry.name));
}

std::size_t Volume::depthBelow(std::uint32_t parentCluster) const
{
    const std::size_t depth = parentCluster == 0 ? 1 : parentage.at(parentCluster).depth + 1;
    if (depth > maxDirectoryDepth)
        throw Error(ErrorKind::TooLarge,
                    "a directory nested " + std::to_string(depth) + " levels deep: listings stop at "
                    + std::to_string(maxDirectoryDepth) + " levels");
    return depth;
}

DirectoryHandle Volume::openDirectory(const DirectoryEntry &entry, const std::string &path) const
{
    const DirectoryRecord &record = recordAt(entry.place);
    if (typeOf(record.attributes) != EntryType::Directory)
        throw Error(ErrorKind::WrongType, path + " is not a directory");
    const std::size_t depth = depthBelow(entry.place.directory);
    if (record.firstCluster == 0)
        throw Error(ErrorKind::DamagedVolume, "the directory " + path + " has no cluster");
    const bool firstVisit = checkSingleParent(record.firstCluster, entry.place.directory, record.slot, path, depth);
    const Directory &loaded = loadDirectory(record.firstCluster, path);
    if (firstVisit)
        claimClusters(loaded.chain(), path);
    return handleOf(record.firstCluster);
}

Volume::FileExtent Volume::fileExtent(const DirectoryEntry &file) const
{
    const DirectoryRecord &record = recordAt(file.place);
    const std::string path = pathOf(file.place, file.name);
    if (typeOf(record.attributes) != EntryType::File)
        throw Error(ErrorKind::WrongType, path + " is not a file");

    FileExtent extent;
    extent.size = record.size;
    if (record.size == 0)
        return extent;
    extent.chain = table->chain(record.firstCluster);
    // Checked before any memory is taken or any byte is handed on: a damaged entry may claim up to 4 GiB.
    if (extent.chain.size() < clustersFor(record.size, boot->bytesPerCluster()))
        throw Error(ErrorKind::DamagedVolume,
                    "the cluster chain of " + path + " is shorter than its size of " + std::to_string(record.size)
                    + " bytes");
    requireInFile(extent.chain, record.size, "the data of " + path);
    claimClusters(extent.chain, path);
    return extent;
}

std::vector<std::uint8_t> Volume::readFile(const DirectoryEntry &file) const
{
    const FileExtent extent = fileExtent(file);
    const std::vector<std::uint32_t> &chain = extent.chain;
    const std::uint32_t clusterSize = boot->bytesPerCluster();
    std::vector<std::uint8_t> data(extent.size);
    std::size_t done = 0;
    forEachContiguousRun(chain, [&](std::size_t first, std::size_t run) {
        // A damaged chain may run on past the file's size; those clusters are not read.
        const std::size_t length = std::min<std::size_t>(run * clusterSize, data.size() - done);
        if (length > 0)
            image->read(boot->clusterOffset(chain[first]), data.data() + done, length);
        done += length;
    });
    return data;
}

void Volume::readFileTo(const DirectoryEntry &file, const ByteSink &sink) const
{
    constexpr std::size_t readPieceSize = 1024 * 1024;
    const FileExtent extent = fileExtent(file);
    const std::uint32_t clusterSize = boot->bytesPerCluster();
    std::vector<std::uint8_t> piece(std::min<std::size_t>(readPieceSize, extent.size));
    std::uint64_t remaining = extent.size;
    forEachContiguousRun(extent.chain, [&](std::size_t first, std::size_t run) {
        // A damaged chain may run on past the file's size; those clusters are not read.
        std::uint64_t offset = boot->clusterOffset(extent.chain[first]);
        std::uint64_t length = std::min<std::uint64_t>(std::uint64_t{run} * clusterSize, remaining);
        remaining -= length;
        while (length > 0) {
            const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(length, piece.size()));
            image->read(offset, piece.data(), count);
            sink(piece.data(), count);
            offset += count;
            length -= count;
        }
    });
}

std::optional<ExistingEntry> Volume::entryMatching(const DirectoryHandle &directory, const std::string &name) const
{
    const Directory &held = directoryOf(directory);
    const std::optional<Utf16> wanted = utf8ToUtf16(name);
    if (!wanted)
        return std::nullopt;
    const DirectoryRecord *record = held.find(*wanted);
    if (record == nullptr)
        return std::nullopt;
    ExistingEntry existing;
    existing.name = utf16ToUtf8(record->name);
    existing.type = typeOf(record->attributes);
    existing.sameSpelling = record->name == *wanted;
    existing.byShortName = nameKey(record->name) != nameKey(*wanted);
    return existing;
}

DirectoryRoom Volume::room(const DirectoryHandle &handle) const
{
    const Directory &directory = directoryOf(handle);
    DirectoryRoom room;
    room.freeAtEnd = directory.freeSlotsAtEnd();
    if (!directory.isFixedSize())
        room.canGrowBy = entry::maxSlotsPerDirectory - directory.slotCount();
    return room;
}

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
        writeData(first, source);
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

// The path-taking calls: each walks once to a handle and goes on through it.

DirectoryHandle Volume::openDirectory(const std::string &path) const
{
    requireOpen();
    ++workCounters.walksFromRoot;
    const std::vector<std::string> components = volumepath::split(path);
    // Refused before the walk, so even a path that leads nowhere says why it is not followed.
    if (components.size() > maxDirectoryDepth)
        throw Error(ErrorKind::TooLarge,
                    "a directory nested " + std::to_string(components.size()) + " levels deep: listings stop at "
                    + std::to_string(maxDirectoryDepth) + " levels");
    DirectoryHandle directory = root();
    std::string walkedPath = ".";
    for (const std::string &component : components) {
        walkedPath += "/" + component;   // as the caller spelled it, for the reasons
        const std::optional<Utf16> name = utf8ToUtf16(component);
        const DirectoryRecord *record = name ? directoryOf(directory).find(*name) : nullptr;
        if (record == nullptr)
            throw Error(ErrorKind::NotFound, walkedPath + " does not exist in the volume");
        directory = openDirectory(entryOf(*record, directory.cluster), walkedPath);
    }
    return directory;
}

std::vector<DirectoryEntry> Volume::list(const std::string &dirPath) const
{
    return entries(openDirectory(dirPath));
}

std::optional<ExistingEntry> Volume::entryMatching(const std::string &dirPath, const std::string &name) const
{
    return entryMatching(openDirectory(dirPath), name);
}

DirectoryEntry Volume::fileAt(const std::string &path) const
{
    std::vector<std::string> components = volumepath::split(path);
    if (components.empty())
        throw Error(ErrorKind::WrongType, "./ is a directory, not a file");
    const std::string name = components.back();
    components.pop_back();
    const std::string parentPath = volumepath::join(components);
    const DirectoryHandle directory = openDirectory(parentPath);
    const std::optional<Utf16> key = utf8ToUtf16(name);
    const DirectoryRecord *record = key ? directoryOf(directory).find(*key) : nullptr;
    const std::string filePath = volumepath::child(parentPath, name);
    if (record == nullptr)
        throw Error(ErrorKind::NotFound, filePath + " does not exist in the volume");
    if (typeOf(record->attributes) != EntryType::File)
        throw Error(ErrorKind::WrongType, filePath + " is not a file");
    return entryOf(*record, directory.cluster);
}

std::vector<std::uint8_t> Volume::readFile(const std::string &path) const
{
    return readFile(fileAt(path));
}

void Volume::readFileTo(const std::string &path, const ByteSink &sink) const
{
    readFileTo(fileAt(path), sink);
}

void Volume::expectNames(const std::string &dirPath, const std::vector<std::string> &names)
{
    expectNames(openDirectory(dirPath), names);
}

MadeDirectory Volume::makeDirectory(const std::string &parentPath, const std::string &name,
                                    const FatTimestamp &stamp)
{
    requireWritable();
    const EntryName checked(name, "cannot create " + volumepath::child(parentPath, name));
    return makeDirectory(openDirectory(parentPath), checked, stamp);
}

void Volume::writeFile(const std::string &parentPath, const std::string &name, ByteSource &source,
                       const FatTimestamp &stamp)
{
    requireWritable();
    const EntryName checked(name, "cannot create " + volumepath::child(parentPath, name));
    writeFile(openDirectory(parentPath), checked, source, stamp);
}

void Volume::writeFile(const std::string &parentPath, const std::string &name, const std::vector<std::uint8_t> &data,
                       const FatTimestamp &stamp)
{
    MemorySource source(data);
    writeFile(parentPath, name, source, stamp);
}

// Clusters given back after a write that failed part-way may hold some of its bytes: from then
// on no free cluster is trusted to read as zeros.
void Volume::releaseWritten(std::uint32_t firstCluster)
{
    table->releaseChain(firstCluster);
    freeClustersAreZero = false;
}

// Streams the source into its clusters, in large pieces per contiguous run. The last cluster
// is filled up with zeros, so no stale bytes of a reused cluster stay behind the end, unless the
// image is known to hold zeros there already.
void Volume::writeData(std::uint32_t firstCluster, ByteSource &source)
{
    const std::uint32_t clusterSize = boot->bytesPerCluster();
    std::uint64_t remaining = source.size();
    if (remaining <= stagedFileLimit) {
        stageData(firstCluster, source);
        return;
    }
    table->forEachRunOf(firstCluster, [&](std::uint32_t first, std::uint32_t run) {
        const std::uint64_t offset = boot->clusterOffset(first);
        const std::uint64_t runBytes = std::uint64_t{run} * clusterSize;
        const std::uint64_t dataBytes = std::min(runBytes, remaining);
        copyRun(source, offset, dataBytes);
        if (runBytes > dataBytes && !freeClustersAreZero) {
            // Less than one cluster: the chain holds just enough clusters for the data.
            const std::size_t slack = static_cast<std::size_t>(runBytes - dataBytes);
            zeroCluster.resize(clusterSize);
            image->write(offset + dataBytes, zeroCluster.data(), slack);
        }
        remaining -= dataBytes;
    });
}

// The same for a small file, through the image's staging room: the source is read straight into
// it, and the rest of the last cluster is zeroed there.
void Volume::stageData(std::uint32_t firstCluster, ByteSource &source)
{
    const std::uint32_t clusterSize = boot->bytesPerCluster();
    std::uint64_t remaining = source.size();
    table->forEachRunOf(firstCluster, [&](std::uint32_t first, std::uint32_t run) {
        const std::uint64_t offset = boot->clusterOffset(first);
        const std::size_t runBytes = std::size_t{run} * clusterSize;
        const std::size_t dataBytes = static_cast<std::size_t>(std::min<std::uint64_t>(runBytes, remaining));
        const std::size_t staged = stagedPart(offset, dataBytes, runBytes);
        std::uint8_t *room = image->stage(offset, staged);
        readExactly(source, room, dataBytes);
        std::fill(room + dataBytes, room + staged, 0);
        remaining -= dataBytes;
    });
}

// How much of a run to stage. Zeros the image already holds are left out only when they cover a
// whole block of the host's file system: that saves disk, where a shorter gap would only end
// the staged piece early and cost a write of its own for the next file.
std::size_t Volume::stagedPart(std::uint64_t offset, std::size_t dataBytes, std::size_t runBytes) const
{
    if (!freeClustersAreZero)
        return runBytes;
    const std::uint64_t dataEnd = ImageFile::roundedUpToHostBlock(offset + dataBytes);
    if (dataEnd + ImageFile::hostBlockSize > offset + runBytes)
        return runBytes;
    return static_cast<std::size_t>(dataEnd - offset);
}

void Volume::readExactly(ByteSource &source, std::uint8_t *buffer, std::size_t length)
{
    while (length > 0) {
        const std::size_t got = source.read(buffer, length);
        if (got == 0)
            throw endedEarly(source);
        buffer += got;
        length -= got;
    }
}

void Volume::copyRun(ByteSource &source, std::uint64_t offset, std::uint64_t length)
{
    const std::uint32_t clusterSize = boot->bytesPerCluster();
    const std::size_t pieceSize = std::max<std::size_t>(transferSize / clusterSize, 1) * clusterSize;
    const int sourceFd = source.fileDescriptor();
    while (length > 0) {
        std::uint64_t dataLength = length;
        if (freeClustersAreZero && sourceFd >= 0) {
            // A hole of a sparse source reads as the zeros the image holds there already: passed
            // over, it costs neither time nor disk, and the image stays sparse where the source is.
            const HoleThenData next = skipHole(sourceFd, length);
            offset += next.hole;
            length -= next.hole;
            dataLength = next.data;
            if (length == 0)
                break;
        }
        const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(dataLength, pieceSize));
        std::optional<std::size_t> copied;
        if (sourceFd >= 0 && kernelCopyWorks) {
            copied = image->copyFrom(sourceFd, offset, piece);
            kernelCopyWorks = copied.has_value();
        }
        if (!copied) {
            // Taken only when the kernel cannot copy, and left uninitialised: filling 4 MiB with
            // zeros that are overwritten at once was most of a small build's time.
            if (!transferBuffer)
                transferBuffer.reset(new std::uint8_t[pieceSize]);
            copied = source.read(transferBuffer.get(), piece);
            image->write(offset, transferBuffer.get(), *copied);
        }
        if (*copied == 0)
            throw endedEarly(source);
        offset += *copied;
        length -= *copied;
    }
}

} // namespace fat
