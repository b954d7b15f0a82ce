#pragma once

#include "FormatLayout.h"
#include "HostTree.h"
#include "TreeCopy.h"
#include "VolumeFormatter.h"
#include "VolumeOptions.h"

#include <string>
#include <vector>

namespace imaging {

// The layout a formatted build makes. With an automatic size it is the smallest volume that
// holds the tree of `folder` with `freeBytes` to spare: the tree is first built into a scratch
// volume beside `outputPath` (removed afterwards) to count the clusters it takes, since names,
// long-name pieces and folders decide that as much as file sizes do. `tree` is `folder` read
// once; the trials list no folder and open no file again.
fat::VolumeGeometry plannedLayout(const VolumeOptions &options, const trees::host::HostTree &tree,
                                  const std::string &outputPath, const std::vector<trees::HostFileToSkip> &skip,
                                  const trees::DatePolicy &dates);

// Writes the blank volume into a new file of its full size at `path`, sparse where it is empty.
void writeBlankVolume(const std::string &path, const fat::BlankVolume &volume);
// Writes only its pieces into `range` of the file at `path`, whose bytes there are zeros already
// (a partition of a disk image being written).
void writeBlankVolume(const std::string &path, const fat::ImageRange &range, const fat::BlankVolume &volume);

} // namespace imaging
