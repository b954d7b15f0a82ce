/*
 * Describes partitions for listings and probes them for a FAT volume. contentOf() reads the disk
 * image, and partitionSummary() joins its result with the heading and size, so the text functions
 * themselves do no reading.
 */
#include "PartitionContent.h"

#include "BootSectorProbe.h"

namespace disk {

std::string PartitionContent::text() const
{
    if (!fatWidth)
        return "unknown";
    std::string trimmed = label;
    // Labels are padded with spaces on disk: "BOOT       " prints as "BOOT", and an all-space
    // label as "".
    while (!trimmed.empty() && trimmed.back() == ' ')
        trimmed.pop_back();
    return std::string(fat::fatTypeName(*fatWidth)) + " volume \"" + trimmed + "\"";
}

std::string partitionHeading(const FoundPartition &partition)
{
    std::string heading = "Partition " + std::to_string(partition.number) + " ("
        + (partition.typeName.empty() ? partition.type : partition.typeName);
    if (!partition.name.empty())
        heading += ", \"" + partition.name + "\"";
    return heading + ")";
}

std::string cutShortText(const PartitionTable &table, const FoundPartition &partition)
{
    const std::uint64_t start = byteOffset(table, partition);
    // The comparison keeps the unsigned subtraction from wrapping when the partition starts past
    // the disk's end. A disk of 1052672 bytes with a start at 1048576 holds 4096.
    const std::uint64_t held = table.diskBytes > start ? table.diskBytes - start : 0;
    const std::string size = std::to_string(partition.sectors * table.sectorSize) + " bytes";
    if (held == 0)
        return "cut short: the disk ends before it, holding none of its " + size;
    return "cut short: the disk holds only " + std::to_string(held) + " of its " + size;
}

std::string partitionSummary(const PartitionTable &table, const FoundPartition &partition,
                             const PartitionContent &content)
{
    std::string line = partitionHeading(partition) + ": " + std::to_string(partition.sectors * table.sectorSize)
        + " bytes, ";
    // Tested first, so `content` is ignored for a partition that is cut short.
    if (partition.cutShort)
        return line + cutShortText(table, partition);
    return line + (content.fatWidth ? content.text() : "no FAT volume");
}

PartitionContent contentOf(const std::string &diskPath, const PartitionTable &table, const FoundPartition &partition)
{
    PartitionContent content;
    // Nothing recognised: a root file system, swap, or nothing yet.
    if (const std::optional<fat::BootSector> boot = fat::bootSectorAt(diskPath, byteOffset(table, partition))) {
        // Left unset when no boot sector is recognised, which the summary prints as "no FAT
        // volume".
        content.fatWidth = boot->type;
        content.label = boot->volumeLabel;
    }
    return content;
}

} // namespace disk
