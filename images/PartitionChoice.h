#pragma once

#include "OpenedImage.h"

#include <string>

namespace images {

// How a command names the FAT partition of a disk it works on (--partition).
struct PartitionChoice
{
    // As the user gave it: a number as sfdisk numbers partitions, else a GPT name, a volume label
    // or a type name such as esp; empty when not given.
    std::string wanted;
    // When none is named: take the disk's only FAT partition, or (false) always ask for one.
    bool takeTheOnlyOne = false;
};

// The FAT partition of the disk `image` that `choice` names. Throws fat::Error when there is none
// (NotFound, naming the FAT partitions there are), when a name fits several (BadUsage, naming
// them), or when the one named is cut short by the disk's end (DamagedVolume).
const ImageRegion &chooseFatPartition(const OpenedImage &image, const PartitionChoice &choice);

} // namespace images
