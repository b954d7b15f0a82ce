#pragma once

#include "FatTime.h"
#include "VolumeGeometry.h"
#include "VolumeLabel.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace fat {

// A blank volume as the pieces that hold anything but zeros; everything between them is zero,
// so a file of `size` bytes with only these pieces written is sparse where the volume is empty.
struct BlankVolume
{
    struct Piece
    {
        std::uint64_t offset = 0;
        std::vector<std::uint8_t> bytes;
    };
    std::uint64_t size = 0;
    std::vector<Piece> pieces;
};

struct FormatIdentity
{
    std::uint32_t volumeId = 0;
    // Nothing: "NO NAME" in the boot sector and no label entry in the root.
    std::optional<std::string> label;
    FatTimestamp labelStamp;   // the label entry's dates
    // Where the volume starts on its disk, in its own sectors: 0 for a volume image, the
    // partition's first sector for a volume in a partition (firmware booting from it finds the
    // volume by it, as mkfs.fat --offset writes it).
    std::uint32_t hiddenSectors = 0;
};

// The first sector of a FAT: the media byte and the marks of the two reserved entries, and an
// end-of-chain mark for each cluster of `oneClusterChains`.
std::vector<std::uint8_t> firstFatSector(const VolumeGeometry &geometry, std::uint8_t media,
                                         const std::vector<std::uint32_t> &oneClusterChains);

// The boot sector (and on FAT32 its backup and the information sectors), both FATs with the
// reserved entries, and the empty root directory of `layout`.
BlankVolume formatVolume(const VolumeGeometry &geometry, const FormatIdentity &identity);

// The clusters a volume just formatted leaves free: all but FAT32's root directory's one.
std::uint32_t freeClustersAfterFormat(const VolumeGeometry &geometry);

} // namespace fat
