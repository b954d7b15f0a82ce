#include "FolderLoopGuard.h"

#include "FileDescriptor.h"

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>

namespace trees::host {

namespace {

// Deeper than any path can be written: a bound, should ".." never come back to itself.
constexpr int mostLevelsAbove = 4096;

} // namespace

const std::string FolderLoopGuard::leadsBackReason = "symbolic link loop: it leads back to a folder that contains it";
const std::string FolderLoopGuard::goneIntoReason = "symbolic link loop: it leads to a folder already copied by another path";

FolderLoopGuard::FolderLoopGuard(const std::string &root, const fat::HostFileId &rootId)
{
    holders.insert(keyOf(rootId));
    // A folder above that cannot be opened ends the climb there: the loops it would catch are then
    // still caught one level further in, when the walk meets the tree's root again.
    fat::FileDescriptor folder(::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    for (int level = 0; folder.isOpen() && level < mostLevelsAbove; ++level) {
        fat::FileDescriptor parent(::openat(folder.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
        struct stat here {}, above {};
        if (!parent.isOpen() || ::fstat(folder.get(), &here) != 0 || ::fstat(parent.get(), &above) != 0)
            break;
        if (here.st_dev == above.st_dev && here.st_ino == above.st_ino)
            break;   // the filesystem's root is its own parent
        holders.insert({above.st_dev, above.st_ino});
        folder = std::move(parent);
    }
}

std::string FolderLoopGuard::loopReason(const fat::HostFileId &id, bool throughLink) const
{
    const Key key = keyOf(id);
    if (holders.count(key) != 0 || std::find(inside.begin(), inside.end(), key) != inside.end())
        return leadsBackReason;
    // A folder reached without a link lies where it is: only a link reaches one a second time.
    if (throughLink && entered.count(key) != 0)
        return goneIntoReason;
    return {};
}

void FolderLoopGuard::enter(const fat::HostFileId &id)
{
    inside.push_back(keyOf(id));
    entered.insert(keyOf(id));
}

void FolderLoopGuard::leave()
{
    inside.pop_back();
}

} // namespace trees::host
