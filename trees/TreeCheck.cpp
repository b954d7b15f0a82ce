#include "TreeCheck.h"

#include "FileNameRules.h"
#include "HostFile.h"
#include "HostTree.h"
#include "NameIndex.h"
#include "OnDisk.h"
#include "ShortNameGenerator.h"
#include "VolumePath.h"

#include <algorithm>
#include <set>
#include <stdexcept>

namespace trees {

namespace {

constexpr std::uint64_t maxFileSize = 0xFFFFFFFFu;
constexpr std::uint32_t dotEntries = 2;

// Slots one entry takes: its short entry, and the long-name pieces unless the name is a valid
// upper-case 8.3 name itself that the device looks no sibling up by, the rule the volume stores
// names by.
std::uint64_t slotsFor(const fat::Utf16 &name, const std::set<fat::ShortName> &siblingLookupForms)
{
    fat::ShortName exact {};
    if (fat::ShortNameGenerator::asExactShortName(name, exact) && siblingLookupForms.count(exact) == 0)
        return 1;
    return 1 + fat::dirslots::longNamePieceCount(name);
}

// What the device looks a folder's names up by besides their long names. Only a name of at most
// 8.3 units with one beyond ASCII has such a form, so most names are spared the conversion.
std::set<fat::ShortName> lookupFormsOf(const std::vector<host::HostTree::Entry> &listing)
{
    constexpr std::size_t longestUtf8 = (fat::ondisk::entry::baseLength + 1 + fat::ondisk::entry::extensionLength) * 3;
    std::set<fat::ShortName> forms;
    for (const host::HostTree::Entry &entry : listing) {
        const std::string &name = entry.name;
        if (name.size() > longestUtf8 || std::all_of(name.begin(), name.end(), [](char c) { return (c & 0x80) == 0; }))
            continue;
        if (const std::optional<fat::Utf16> converted = fat::utf8ToUtf16(name)) {
            for (const fat::ShortName &form : fat::ShortNameGenerator::deviceLookupForms(*converted))
                forms.insert(form);
        }
    }
    return forms;
}

std::uint64_t roundedUp(std::uint64_t amount, std::uint64_t unit)
{
    return (amount + unit - 1) / unit;
}

// The slots of one directory as the copy fills them: new entries go after the last one in use,
// and a directory in clusters grows by whole clusters when they run out.
struct DirectorySpace
{
    std::uint64_t freeAtEnd = 0;
    std::uint64_t canGrowBy = 0;
    bool fixed = false;   // the root of a FAT12 or FAT16 volume
    bool full = false;    // an entry found no room: the rest are not counted
    std::set<fat::ShortName> siblingLookupForms;   // what the device looks the folder's names up by
};

// Goes through the tree in the copy's order and counts what the copy would take, so the
// problems come out in that order and each with the words the copy itself would fail with.
class TreeChecker
{
public:
    TreeChecker(const host::HostTree &hostTree, fat::Volume &target, const std::vector<HostFileToSkip> &alsoSkip)
        : tree(hostTree)
        , volume(target)
        , filesToSkip(alsoSkip)
    {
        filesToSkip.push_back({volume.imageFileId(), "the image file being written"});
        const fat::VolumeSummary shape = volume.summary();
        clusterSize = shape.bytesPerCluster();
        slotsPerCluster = clusterSize / fat::ondisk::entry::size;
        freeClusters = shape.freeClusters;
        rootEntries = shape.rootEntryCount;
    }

    // `inVolume`: the folder already in the volume (the root, or a folder merged into one of the
    // same spelling), so what it holds and the room it has left count.
    void checkFolder(const std::string &hostFolder, const host::HostTree::Folder &hostListing,
                     const std::string &volumeFolder, const std::optional<fat::DirectoryHandle> &inVolume,
                     std::size_t depth, std::vector<fat::HostFileId> &ancestors)
    {
        DirectorySpace space = inVolume ? spaceOf(*inVolume) : newDirectorySpace();
        const std::vector<host::HostTree::Entry> &listing = hostListing.listing();
        space.siblingLookupForms = lookupFormsOf(listing);
        fat::NameIndex keys;   // the first name of each name key: its place in the listing
        for (std::size_t i = 0; i < listing.size(); ++i) {
            const std::string &name = listing[i].name;
            const std::string hostPath = host::childPath(hostFolder, name);
            if (listing[i].failure)
                std::rethrow_exception(listing[i].failure);
            const HostEntry &entry = listing[i].examined;
            if (isLeftOut(entry))
                continue;
            const std::optional<fat::Utf16> converted = fat::utf8ToUtf16(name);   // once, for the rules and the key
            const std::string problem = fat::fatNameProblem(name, converted);
            if (!problem.empty()) {
                cannotHold(fat::ErrorKind::NameRefused, "cannot copy " + hostPath + ": " + problem);
                continue;
            }
            const fat::Utf16 &longName = *converted;
            // Made when a problem names it, and for a folder to go into: a crowded folder would
            // otherwise build a path for every file.
            const auto destination = [&] { return fat::volumepath::child(volumeFolder, name); };
            if (!isFirstOfItsKey(keys, listing, i, longName)) {
                problems.push_back({TreeProblem::Kind::NameTaken, destination(), {}});
                continue;
            }
            std::optional<fat::DirectoryEntry> merged;   // the folder of the volume this one goes into
            if (inVolume && !mayGoInto(*inVolume, name, entry, destination, merged))
                continue;
            if (entry.kind == HostEntry::Kind::Directory) {
                const std::string folder = destination();
                const auto folderPath = [&] { return folder; };
                if (!merged)
                    take(space, folderPath, longName, 1, [&] { return "not enough free space for the directory " + folder; });
                checkDirectory(hostPath, listing[i].folder, folder, merged, depth + 1, entry.id(), ancestors);
            } else {
                checkFile(space, hostPath, destination, longName, entry.status);
            }
        }
    }

    std::vector<TreeProblem> problems;

private:
    // What the copy skips: what it copies no kind of, and the files it is told to leave out.
    bool isLeftOut(const HostEntry &entry) const
    {
        return entry.kind == HostEntry::Kind::Skipped
            || (entry.kind == HostEntry::Kind::File && fileToSkip(entry.id(), filesToSkip) != nullptr);
    }

    // Whether listing[i] is the first name of its name key in its folder; remembered when it is.
    static bool isFirstOfItsKey(fat::NameIndex &keys, const std::vector<host::HostTree::Entry> &listing, std::size_t i,
                                const fat::Utf16 &longName)
    {
        const std::uint64_t key = fat::nameKeyHash(longName);
        const auto sameKey = [&](std::uint32_t ref) { return fat::sameNameKey(*fat::utf8ToUtf16(listing[ref].name), longName); };
        if (keys.find(key, sameKey))
            return false;
        keys.add(key, static_cast<std::uint32_t>(i));
        return true;
    }

    // Whether `name` may go into the volume's folder `inVolume`: free there, or a folder merged
    // into the one of the same spelling, which `merged` then names. A name taken is a problem.
    template <class Destination>
    bool mayGoInto(const fat::DirectoryHandle &inVolume, const std::string &name, const HostEntry &entry,
                   const Destination &destination, std::optional<fat::DirectoryEntry> &merged)
    {
        const std::optional<fat::ExistingEntry> existing = volume.entryMatching(inVolume, name);
        if (!existing)
            return true;
        if (entry.kind == HostEntry::Kind::Directory && existing->type == fat::EntryType::Directory
            && existing->sameSpelling)
            merged = volume.find(inVolume, name);
        if (merged)
            return true;
        problems.push_back({TreeProblem::Kind::NameTaken, destination(),
                            existing->byShortName ? "it is the short name of " + existing->name : std::string()});
        return false;
    }

    void cannotHold(fat::ErrorKind kind, const std::string &reason)
    {
        problems.push_back({TreeProblem::Kind::CannotHold, {}, reason, kind});
    }

    DirectorySpace spaceOf(const fat::DirectoryHandle &folder) const
    {
        const fat::DirectoryRoom room = volume.room(folder);
        DirectorySpace space;
        space.freeAtEnd = room.freeAtEnd;
        space.canGrowBy = room.canGrowBy;
        space.fixed = folder.isRoot() && rootEntries > 0;   // a FAT32 root is a chain that grows
        return space;
    }

    // A new directory: one cluster, "." and ".." in its first two slots.
    DirectorySpace newDirectorySpace() const
    {
        DirectorySpace space;
        space.freeAtEnd = slotsPerCluster - dotEntries;
        space.canGrowBy = fat::ondisk::entry::maxSlotsPerDirectory - slotsPerCluster;
        return space;
    }

    // Places one entry in its directory and takes the clusters it needs with those the directory
    // grows by; `noRoom` gives the reason when the volume has too few left. Both texts (the
    // destination's path too) are made only for a problem.
    template <class Destination, class NoRoom>
    void take(DirectorySpace &space, const Destination &destination, const fat::Utf16 &name, std::uint64_t clusters,
              const NoRoom &noRoom)
    {
        if (space.full)
            return;
        const std::uint64_t slots = slotsFor(name, space.siblingLookupForms);
        std::uint64_t growth = 0;
        if (slots > space.freeAtEnd) {
            if (space.fixed) {
                space.full = true;
                // A count of entries far above the number of files reads as a fault unless it says
                // where the entries went.
                cannotHold(fat::ErrorKind::NoSpace, "root directory full: no room for " + destination() + " among its "
                           + std::to_string(rootEntries)
                           + " entries; long names take several entries each, one for every 13 characters and one more");
                return;
            }
            growth = roundedUp(slots - space.freeAtEnd, slotsPerCluster);
            if (growth * slotsPerCluster > space.canGrowBy) {
                space.full = true;
                cannotHold(fat::ErrorKind::NoSpace, "directory full: no room for " + destination() + " in a directory of "
                           + std::to_string(fat::ondisk::entry::maxSlotsPerDirectory) + " entries");
                return;
            }
            space.canGrowBy -= growth * slotsPerCluster;
            space.freeAtEnd += growth * slotsPerCluster;
        }
        space.freeAtEnd -= slots;
        if (volumeFull)
            return;
        if (clusters + growth > freeClusters) {
            volumeFull = true;
            cannotHold(fat::ErrorKind::NoSpace, noRoom());
            return;
        }
        freeClusters -= clusters + growth;
    }

    void checkDirectory(const std::string &hostPath, std::size_t listed, const std::string &destination,
                        const std::optional<fat::DirectoryEntry> &merged, std::size_t depth, const fat::HostFileId &id,
                        std::vector<fat::HostFileId> &ancestors)
    {
        if (std::find(ancestors.begin(), ancestors.end(), id) != ancestors.end())
            return;   // a link back to an ancestor: the copy skips it
        if (depth > fat::Volume::maxDirectoryDepth) {
            cannotHold(fat::ErrorKind::TooLarge, "cannot copy " + hostPath + ": a directory nested " + std::to_string(depth)
                       + " levels deep: listings stop at " + std::to_string(fat::Volume::maxDirectoryDepth) + " levels");
            return;
        }
        if (listed == host::HostTree::notListed)
            throw std::logic_error("the host tree did not go into " + hostPath);
        ancestors.push_back(id);
        // Opened through its entry, as the copy opens it: no walk from the root per folder.
        std::optional<fat::DirectoryHandle> inVolume;
        if (merged)
            inVolume = volume.openDirectory(*merged);
        checkFolder(hostPath, tree.folder(listed), destination, inVolume, depth, ancestors);
        ancestors.pop_back();
    }

    template <class Destination>
    void checkFile(DirectorySpace &space, const std::string &hostPath, const Destination &destination,
                   const fat::Utf16 &name, const HostStatus &status)
    {
        const std::uint64_t size = status.size;
        if (size > maxFileSize) {
            cannotHold(fat::ErrorKind::TooLarge, hostPath + " is " + std::to_string(size)
                       + " bytes long; a FAT file holds at most 4 GiB less one byte");
            return;
        }
        take(space, destination, name, roundedUp(size, clusterSize), [&] {
            return "not enough free space for " + destination() + ": it needs " + std::to_string(size)
                + " bytes, " + std::to_string(freeClusters * clusterSize) + " bytes are free";
        });
    }

    const host::HostTree &tree;
    fat::Volume &volume;
    std::vector<HostFileToSkip> filesToSkip;
    std::uint64_t clusterSize = 0;
    std::uint64_t slotsPerCluster = 0;
    std::uint64_t freeClusters = 0;   // what the entries met so far leave free
    std::uint64_t rootEntries = 0;
    bool volumeFull = false;
};

} // namespace

std::vector<TreeProblem> checkTree(const std::string &sourceFolder, fat::Volume &volume,
                                   const std::vector<HostFileToSkip> &alsoSkip)
{
    return checkTree(host::HostTree(sourceFolder), volume, alsoSkip);
}

std::vector<TreeProblem> checkTree(const host::HostTree &tree, fat::Volume &volume, const std::vector<HostFileToSkip> &alsoSkip)
{
    if (!tree.rootIsFolder())
        return {};   // the copy says why
    TreeChecker checker(tree, volume, alsoSkip);
    std::vector<fat::HostFileId> ancestors{tree.rootId()};
    checker.checkFolder(tree.rootPath(), tree.root(), "./", volume.root(), 0, ancestors);
    return checker.problems;
}

} // namespace trees
