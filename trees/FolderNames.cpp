/*
 * Lists a host folder through readdir and hands each entry to a visitor, which can end the reading
 * early. The public functions differ in how they open the folder and what they pass on; all end up
 * in one loop that skips the dot entries and throws on a read error. The listing closes itself on
 * every way out, exceptions included.
 */
#include "FolderNames.h"

#include "Error.h"
#include "FileDescriptor.h"
#include "WorkCounters.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>

namespace trees::host {

namespace {

using Listing = std::unique_ptr<DIR, int (*)(DIR *)>;

fat::Error readFailure(const std::string &path, int error)
{
    return fat::Error(fat::ErrorKind::HostIo, "cannot read the folder " + path + ": " + std::strerror(error));
}

void readAll(const Listing &listing, const std::string &path, const EntryVisitor &visit)
{
    ++fat::workCounters.hostFolderListings;
    for (;;) {
        // Cleared before each call, since a value left by the visitor or an earlier call would
        // make the end of the folder look like a failure.
        errno = 0;
        const dirent *item = ::readdir(listing.get());
        // readdir gives nullptr both at the end and on failure; only errno tells them apart.
        if (item == nullptr) {
            if (errno != 0)
                throw readFailure(path, errno);
            return;
        }
        if (std::strcmp(item->d_name, ".") == 0 || std::strcmp(item->d_name, "..") == 0)
            continue;
        // The name lies in readdir's own buffer, which the next call may overwrite, so a visitor
        // that keeps it must copy it.
        if (!visit(item->d_name, item->d_type))
            return;
    }
}

EntryVisitor namesOnly(const NameVisitor &visit)
{
    // Holds the caller's visitor by reference, so the result must not outlive it; here it is used
    // only within the call that made it.
    return [&visit](const char *name, unsigned char) { return visit(name); };
}

} // namespace

void forEachEntry(const std::string &path, const EntryVisitor &visit)
{
    const Listing listing(::opendir(path.c_str()), ::closedir);
    if (!listing)
        throw readFailure(path, errno);
    readAll(listing, path, visit);
}

void forEachEntry(const std::string &path, const EntryVisitor &visit, const std::function<void(int folderFd)> &afterwards)
{
    const Listing listing(::opendir(path.c_str()), ::closedir);
    if (!listing)
        throw readFailure(path, errno);
    readAll(listing, path, visit);
    // Also reached when the visitor stopped early, but not when reading threw. The descriptor
    // belongs to the listing and closes with it on return.
    afterwards(::dirfd(listing.get()));
}

void forEachName(const std::string &path, const NameVisitor &visit)
{
    forEachEntry(path, namesOnly(visit));
}

void forEachName(int folderFd, const std::string &path, const NameVisitor &visit)
{
    // fdopendir takes the descriptor it is given; a copy leaves the caller's open.
    fat::FileDescriptor copy(::fcntl(folderFd, F_DUPFD_CLOEXEC, 0));
    if (!copy.isOpen())
        throw readFailure(path, errno);
    const Listing listing(::fdopendir(copy.get()), ::closedir);
    if (!listing)
        throw readFailure(path, errno);
    copy.release();   // the listing owns it now
    readAll(listing, path, namesOnly(visit));
}

} // namespace trees::host
