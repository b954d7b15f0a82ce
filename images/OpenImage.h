#pragma once

#include "OpenedImage.h"

#include <cstdint>
#include <optional>
#include <string>

namespace images {

struct OpenOptions
{
    // The user's --sector-size: a disk's logical sector size when the one found is wrong (an MBR
    // records none). Only a disk takes it; given for anything else but a firmware image, it is
    // refused.
    std::optional<std::uint32_t> sectorSize;
};

// Opens the image at `path` and says what it is: a firmware image (by its header's magic, whatever
// follows), a partitioned disk, a bare FAT volume, or none of these; with the regions its volumes
// lie in. Reads the firmware payload once for its checksums and the first sector of each region;
// never a volume's FAT or directories. Throws fat::Error of kind DamagedTable for a partition table
// that cannot be trusted, and std::runtime_error when the file cannot be read or is no regular file.
OpenedImage openImage(const std::string &path, const OpenOptions &options = {});

} // namespace images
