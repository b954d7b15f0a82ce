// info, ls and extract of a partitioned disk image: the table, then each FAT partition as a volume
// that starts at the partition's first byte.
#include "DiskReading.h"

#include "Commands.h"
#include "ConsoleLine.h"
#include "ImageScan.h"
#include "PartitionContent.h"

#include <stdexcept>

namespace cli {
namespace {

void printNotes(const disk::PartitionTable &table)
{
    for (const std::string &note : table.notes) {
        printOut("Note: " + note);
        printError("Note: " + note);
    }
}

} // namespace

std::optional<disk::PartitionTable> diskTableOf(const std::string &path)
{
    return disk::readPartitionTable(path);
}

int describeDisk(const std::string &path, const disk::PartitionTable &table)
{
    printOut(std::string(disk::tableName(table.kind)) + " disk image, " + std::to_string(table.sectorSize)
             + "-byte sectors, " + std::to_string(table.diskBytes) + " bytes");
    printOut(std::string(table.kind == disk::TableKind::Gpt ? "Disk GUID: " : "Disk signature: ") + table.identifier);
    printNotes(table);
    for (const disk::FoundPartition &partition : table.partitions) {
        std::string line = disk::partitionHeading(partition) + ": type " + partition.type + ", start "
            + std::to_string(partition.start) + ", " + std::to_string(partition.sectors * table.sectorSize) + " bytes";
        if (!partition.uuid.empty())
            line += ", GUID " + partition.uuid;
        if (partition.bootable)
            line += ", bootable";
        printOut(line + ", holds " + disk::contentOf(path, table, partition).text());
    }
    return Success;
}

int listDisk(const std::string &path, const disk::PartitionTable &table)
{
    printNotes(table);
    int status = Success;
    bool listed = false;
    for (const disk::FoundPartition &partition : table.partitions) {
        if (!disk::contentOf(path, table, partition).fatWidth)
            continue;
        listed = true;
        printOut(disk::partitionHeading(partition) + ":");
        std::string failure;
        const trees::ImageScan scan([&failure](const std::string &line) {
            printOut(line);
            failure = line;
        });
        switch (scan.scanVolumeAt(path, disk::byteOffset(table, partition))) {
        case trees::ImageScan::Outcome::Listed:
            break;
        case trees::ImageScan::Outcome::Incomplete:
            status = Failure;
            break;
        case trees::ImageScan::Outcome::Busy:
        case trees::ImageScan::Outcome::Unreadable:
            printError(failure);
            status = Failure;
            break;
        }
    }
    if (!listed)
        printOut("The disk holds no FAT partition.");
    return status;
}

const disk::FoundPartition &fatPartition(const std::string &path, const disk::PartitionTable &table, unsigned number)
{
    std::string numbers;
    const disk::FoundPartition *chosen = nullptr;
    for (const disk::FoundPartition &partition : table.partitions) {
        if (!disk::contentOf(path, table, partition).fatWidth)
            continue;
        numbers += (numbers.empty() ? "" : ", ") + std::to_string(partition.number);
        if (partition.number == number)
            chosen = &partition;
    }
    if (chosen)
        return *chosen;
    throw std::runtime_error(path + " is a disk image; its FAT partitions are "
                             + (numbers.empty() ? std::string("none") : numbers)
                             + (number == 0 ? ": name one with --partition N" : ", not " + std::to_string(number)));
}

} // namespace cli
