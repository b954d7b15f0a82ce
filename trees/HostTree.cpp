/*
 * Reads a whole host tree into memory, depth first, as a flat list of folders in which an entry
 * refers to its subfolder by index. For each folder, read reserves a place, examineFolder lists,
 * sorts and looks at the entries, and readFoldersIn calls read again for the subfolders that the
 * loop guard lets through. Failures met on the way are stored, and a folder's is thrown when its
 * listing is asked for. listOnly stands apart: it reads one folder's names and listed types and
 * throws at once.
 */
#include "HostTree.h"

#include "FolderLoopGuard.h"
#include "FolderNames.h"
#include "HostFile.h"
#include "Volume.h"

#include <algorithm>
#include <dirent.h>
#include <stdexcept>
#include <sys/stat.h>

namespace trees::host {

namespace {

struct Listed
{
    std::string name;
    unsigned char type;
};

static_assert(sizeof(HostTree::Entry) <= sizeof(std::string) + HostTree::mostBytesPerEntryBesideItsName,
              "an entry of a host tree holds more than a build uses of it");

} // namespace

const std::vector<HostTree::Entry> &HostTree::Folder::listing() const
{
    if (failure)
        std::rethrow_exception(failure);
    return entries;
}

HostTree::HostTree(const std::string &root)
    : rootFolder(root)
{
    struct stat st {};
    rootFound = ::stat(root.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    if (!rootFound) {
        // Gives the tree an empty first folder, in the place the root takes when it can be read.
        folders.emplace_back();
        return;
    }
    id = fat::HostFileId{st.st_dev, st.st_ino};
    FolderLoopGuard loops(root, id);
    read(root, 0, loops);
}

HostTree::Folder HostTree::listOnly(const std::string &path)
{
    Folder folder;
    forEachEntry(path, [&folder](const char *name, unsigned char type) {
        Entry entry;
        entry.name = name;
        // When the listing does not know the type, both flags stay false; nothing here looks at
        // the entry to find out.
        entry.listedAsFile = type == DT_REG;
        entry.listedAsFolder = type == DT_DIR;
        folder.entries.push_back(std::move(entry));
        return true;
    });
    std::sort(folder.entries.begin(), folder.entries.end(),
              [](const Entry &a, const Entry &b) { return a.name < b.name; });
    return folder;
}

std::size_t HostTree::read(const std::string &path, std::size_t depth, FolderLoopGuard &loops)
{
    // Indexes follow the order of the walk: a root holding folders a and b, with c inside a, gives
    // root 0, a 1, c 2 and b 3. The folder is filled in a local and moved in last, because the
    // calls below append to the same list.
    const std::size_t index = folders.size();
    folders.emplace_back();   // its place, taken before the folders below it
    Folder folder = examineFolder(path);
    readFoldersIn(folder, path, depth, loops);
    folders[index] = std::move(folder);
    return index;
}

// The folder's entries, sorted by name, each looked at through the open folder. A failure is kept
// with the folder or the entry it belongs to, for the copy to meet where it goes.
HostTree::Folder HostTree::examineFolder(const std::string &path)
{
    Folder folder;
    try {
        std::vector<Listed> listed;
        forEachEntry(
            path, [&listed](const char *name, unsigned char type) {
                listed.push_back({name, type});
                return true;
            },
            [&](int folderFd) {
                std::sort(listed.begin(), listed.end(), [](const Listed &a, const Listed &b) { return a.name < b.name; });
                folder.entries.reserve(listed.size());
                for (Listed &item : listed) {
                    // Added before the look, so an entry that cannot be examined still keeps its
                    // place and carries its own failure while the others go on.
                    Entry &entry = folder.entries.emplace_back();
                    entry.listedAsFile = item.type == DT_REG;
                    entry.listedAsFolder = item.type == DT_DIR;
                    entry.lookedAt = true;
                    try {
                        entry.examined = HostEntry::examineAt(folderFd, item.name, item.type, path);
                    } catch (const std::exception &) {
                        entry.failure = std::current_exception();
                    }
                    // Moved only now, since the look above needs the name, and outside the try so
                    // that a failed entry is named too.
                    entry.name = std::move(item.name);
                }
            });
    } catch (const std::exception &) {
        // If the listing breaks off midway, the step that fills the entries never runs, so the
        // folder holds the failure and no partial list.
        folder.failure = std::current_exception();
    }
    return folder;
}

// Reads each folder of `folder` that is no loop back to a folder above it, down to the depth
// listings reach; a loop is marked skipped, with its reason.
void HostTree::readFoldersIn(Folder &folder, const std::string &path, std::size_t depth, FolderLoopGuard &loops)
{
    for (Entry &entry : folder.entries) {
        HostEntry &examined = entry.examined;
        // An entry whose look failed still has the default kind Skipped and is passed over here. A
        // folder beyond the depth limit stays marked as a directory, but its contents are not
        // read.
        if (examined.kind != HostEntry::Kind::Directory || depth + 1 > fat::Volume::maxDirectoryDepth)
            continue;
        std::string loop = loops.loopReason(examined.id(), examined.throughLink);
        if (!loop.empty()) {
            examined.kind = HostEntry::Kind::Skipped;
            examined.skipReason = std::move(loop);
            continue;
        }
        // Entering and leaving must bracket the read, so that the folders below see this one as an
        // ancestor and its later siblings do not.
        loops.enter(examined.id());
        entry.folder = static_cast<std::uint32_t>(read(childPath(path, entry.name), depth + 1, loops));
        loops.leave();
    }
}

} // namespace trees::host
