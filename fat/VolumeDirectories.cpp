// The volume's directories: loaded once and held by first cluster, each reached through one
// parent entry only, handed out as handles that are checked on every use.
#include "Volume.h"

#include "BootSector.h"
#include "Directory.h"
#include "FatTable.h"
#include "ImageFile.h"
#include "OnDisk.h"
#include "VolumeInternals.h"

namespace fat {

namespace {

using namespace ondisk;
using internals::typeOf;

constexpr std::uint64_t maxDirectoryBytes = std::uint64_t{entry::maxSlotsPerDirectory} * entry::size;

const std::string strayDotReason = "its short name starts with a dot, which only a folder's own \".\" and \"..\" "
                                   "entries have: FAT readers (a device's among them) skip it";

} // namespace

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

// What a changed directory holds is written now, as close() would write it: from then on the
// image holds it, and reading it back gives its names and short names as before. Its parentage
// stays, so it is still known as the child of the one entry that leads to it.
void Volume::forgetDirectory(const DirectoryHandle &directory) const
{
    if (!isOpen)
        return;
    requireOwn(directory);
    if (directory.cluster == 0)
        return;
    const auto held = directories.find(directory.cluster);
    if (held == directories.end())
        return;
    if (access == Access::ReadWrite)
        held->second->writeBack(*image, *boot, freeClustersAreZero);   // kept when the write fails
    directories.erase(held);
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

} // namespace fat
