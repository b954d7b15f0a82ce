#pragma once

#include "TreeListing.h"

#include <QString>
#include <QVector>

// A folder on the host as the tree listing reads it.
namespace HostFolder {

// The folder's entries in the order the host's enumeration yields them, unsorted. Directories,
// links to directories included, are descended into; regular files and anything else (a broken
// link, a device) are not. Throws std::runtime_error with a readable reason when the folder
// cannot be read.
QVector<TreeEntry> entries(const QString &path);

} // namespace HostFolder
