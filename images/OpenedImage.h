#pragma once

#include "FirmwareCheck.h"
#include "ImageKind.h"
#include "ImageRegion.h"
#include "PartitionTableReader.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace images {

// An image file opened once and told apart: its kind, and the regions its volumes may live in.
struct OpenedImage
{
    std::string path;
    ImageKind kind = ImageKind::Unknown;
    std::uint32_t sectorSize = 0;   // the disk's, or a volume's own; 0 when nothing says one
    std::uint64_t fileBytes = 0;
    // A firmware image's header and whether it holds together with its payload.
    std::optional<imaging::FirmwareCheck> firmware;
    // A disk's partition table, its notes among it.
    std::optional<disk::PartitionTable> table;
    // Disks: every partition in table order. A volume or firmware image: its one volume. Unknown:
    // the whole file, which is what opening it as a volume will refuse.
    std::vector<ImageRegion> regions;

    bool isDisk() const { return kind == ImageKind::MbrDisk || kind == ImageKind::GptDisk; }
};

} // namespace images
