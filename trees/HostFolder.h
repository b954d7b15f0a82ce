#pragma once

#include "TreeListing.h"

#include <string>
#include <vector>

// A folder on the host as the tree listing reads it. Paths and names are host bytes.
namespace trees::HostFolder {

// The folder's entries in the order the host's enumeration yields them, unsorted. Directories,
// links to directories included, are descended into; regular files and anything else (a broken
// link, a device) are not. Throws fat::Error (HostIo) with a readable reason when the folder
// cannot be read.
std::vector<TreeEntry> entries(const std::string &path);

// The folder's canonical path (links and dots resolved), or an empty text when it cannot be had.
std::string canonicalPath(const std::string &path);

} // namespace trees::HostFolder
