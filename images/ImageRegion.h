#pragma once

#include "ImageRange.h"
#include "PartitionContent.h"
#include "PartitionTableReader.h"

#include <cstdint>
#include <optional>

namespace images {

// One part of an image a volume may live in: a bare volume's file, a firmware image's payload,
// or one partition of a disk, whether or not it holds a FAT volume. Its bytes are `range`, which
// is what a volume is opened on, so nothing outside it is ever read or written as the volume's.
struct ImageRegion
{
    fat::ImageRange range;
    std::uint64_t offset = 0;       // where its bytes start in the file
    std::uint64_t length = 0;       // how many it has: the partition's size, the declared payload, the file's size
    std::uint32_t sectorSize = 0;   // the disk's, or the volume's own; 0 when nothing says one
    // A disk's partition as its table records it: its number as sfdisk numbers it, GPT name,
    // type and type name, whether the disk's end cuts into it. Nothing outside a disk.
    std::optional<disk::FoundPartition> partition;
    // What its first sector says it holds: a FAT volume's width and label, or nothing known.
    disk::PartitionContent content;
    // The bytes the boot sector claims for the volume; 0 when it holds none.
    std::uint64_t claimedBytes = 0;

    bool holdsFat() const { return content.fatWidth.has_value(); }
    bool cutShort() const { return partition && partition->cutShort; }
    // A partition's volume whose boot sector claims more than the partition holds: read as it
    // claims, it would run into the next partition. A volume file or firmware payload may end
    // after its last byte in use, which is no fault.
    bool claimsMoreThanHeld() const
    {
        return range.container == fat::ImageRange::Container::Partition && holdsFat() && claimedBytes > length;
    }
};

} // namespace images
