#pragma once

#include "HostFileId.h"

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace trees::host {

// Which folders a walk of a host tree goes into, so that one following symbolic links ends. A
// folder that holds the tree (the tree's own root, every folder above it up to the filesystem's
// root, every folder the walk is inside of) is never gone into again: a link to "/" or to "..",
// or a bind mount of one, would take the walk round for ever. A link to a folder the walk has
// gone into already elsewhere is not followed either: links between folders that are not each
// other's ancestors (as under /sys) make as many paths as one cares to count, each walked whole.
// Folders are known by device and inode, whatever path reached them.
class FolderLoopGuard
{
public:
    static const std::string leadsBackReason;
    static const std::string goneIntoReason;

    // `root`, the tree's root, is entered; the folders above it, up to the filesystem's root, are
    // found through "..", so a root reached through links is seen where it really lies.
    FolderLoopGuard(const std::string &root, const fat::HostFileId &rootId);

    // Why the folder `id`, reached from the folder the walk is in through a link or not, is not to
    // be gone into (the text the copy's "Skipped" line gives), or an empty text when it is.
    std::string loopReason(const fat::HostFileId &id, bool throughLink) const;
    // The walk goes into the folder `id`, and leaves the folder it went into last.
    void enter(const fat::HostFileId &id);
    void leave();

private:
    using Key = std::pair<dev_t, ino_t>;
    static Key keyOf(const fat::HostFileId &id) { return {id.device, id.inode}; }

    std::set<Key> holders;        // the root and the folders above it
    std::vector<Key> inside;      // the folders the walk is in, the root's child first
    std::set<Key> entered;        // every folder the walk went into
};

} // namespace trees::host
