#pragma once

#include <functional>
#include <string>

namespace trees::host {

// Called with each name of a folder; returns false to stop reading.
using NameVisitor = std::function<bool(const char *name)>;
// The same with the entry's type as the listing gives it (a DT_ value of <dirent.h>; DT_UNKNOWN
// where the host's file system does not say), which spares a look at each entry.
using EntryVisitor = std::function<bool(const char *name, unsigned char type)>;

// Hands `visit` the name of every entry of the host folder `path` but "." and "..", in the
// order the host yields them. Throws Error "cannot read the folder <path>: <reason>".
void forEachName(const std::string &path, const NameVisitor &visit);
// The same for a folder already open as `folderFd`, which stays open; `path` names it in reasons.
void forEachName(int folderFd, const std::string &path, const NameVisitor &visit);
void forEachEntry(const std::string &path, const EntryVisitor &visit);
// The same, then hands `afterwards` the folder's descriptor while the listing still holds it
// open, so its entries can be looked at from it instead of by whole paths.
void forEachEntry(const std::string &path, const EntryVisitor &visit, const std::function<void(int folderFd)> &afterwards);

} // namespace trees::host
