#include "PartitionContent.h"

#include "BootSector.h"

#include <fstream>

namespace disk {

std::string PartitionContent::text() const
{
    if (!fatWidth)
        return "unknown";
    std::string trimmed = label;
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

PartitionContent contentOf(const std::string &diskPath, const PartitionTable &table, const FoundPartition &partition)
{
    PartitionContent content;
    std::ifstream in(diskPath, std::ios::binary);
    std::vector<std::uint8_t> sector(512);
    in.seekg(static_cast<std::streamoff>(byteOffset(table, partition)));
    if (!in.read(reinterpret_cast<char *>(sector.data()), static_cast<std::streamsize>(sector.size())))
        return content;
    try {
        const fat::BootSector boot = fat::BootSector::parse(sector);
        content.fatWidth = boot.type;
        content.label = boot.volumeLabel;
    } catch (const std::exception &) {
        // Not a FAT volume: a root file system, swap, or nothing yet.
    }
    return content;
}

} // namespace disk
