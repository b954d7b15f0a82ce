// info, ls and extract of a partitioned disk image: the table, then each FAT partition as a volume
// that starts at the partition's first byte.
#include "DiskReading.h"

#include "Commands.h"
#include "ConsoleLine.h"
#include "ImageScan.h"
#include "OptionValues.h"
#include "PartitionContent.h"
#include "Volume.h"
#include "VolumeLargerThanContainer.h"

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

// One line on each output for every partition the disk's end cuts into; true when there is one.
bool reportCutShort(const disk::PartitionTable &table)
{
    bool cutShort = false;
    for (const disk::FoundPartition &partition : table.partitions) {
        if (!partition.cutShort)
            continue;
        printError(console::errorLine(disk::partitionHeading(partition) + " is " + disk::cutShortText(table, partition)));
        cutShort = true;
    }
    return cutShort;
}

// A FAT partition whose boot sector claims more than the partition holds: its line on standard
// error; true when it does. Other damage is for ls and extract, which read the volume.
bool reportLargerThanPartition(const std::string &path, const disk::PartitionTable &table,
                               const disk::FoundPartition &partition)
{
    try {
        fat::Volume::requireBootSectorFits(path, disk::partitionRange(table, partition));
    } catch (const fat::VolumeLargerThanContainer &e) {
        printError(console::errorLine(disk::partitionHeading(partition) + ": " + e.what()));
        return true;
    } catch (const fat::Error &) {
        // Not a volume after all, or damaged otherwise: the line above says what it holds.
    }
    return false;
}

} // namespace

std::optional<disk::PartitionTable> diskTableOf(const std::string &path, std::optional<std::uint32_t> sectorSize)
{
    std::optional<disk::PartitionTable> table = disk::readPartitionTable(path, sectorSize);
    if (!table && sectorSize)
        throw std::runtime_error(path + " is not a partitioned disk image: --sector-size goes with a disk image");
    return table;
}

void addReaderSectorSize(CLI::App &command, std::optional<std::uint32_t> &sectorSize)
{
    addReadOption(command, "--sector-size", "512|4096",
                  "A disk image's logical sector size, when it is not the one found: an MBR records none.",
                  [&sectorSize](const std::string &text) {
                      sectorSize = readOneOf(text, {512, 4096}, "a disk's logical sectors are 512 or 4096 bytes");
                  });
}

int describeDisk(const std::string &path, const disk::PartitionTable &table)
{
    printOut(std::string(disk::tableName(table.kind)) + " disk image, " + std::to_string(table.sectorSize)
             + "-byte sectors, " + std::to_string(table.diskBytes) + " bytes");
    printOut(std::string(table.kind == disk::TableKind::Gpt ? "Disk GUID: " : "Disk signature: ") + table.identifier);
    printNotes(table);
    bool tooLarge = false;
    for (const disk::FoundPartition &partition : table.partitions) {
        const disk::PartitionContent content = disk::contentOf(path, table, partition);
        std::string line = disk::partitionHeading(partition) + ": type " + partition.type + ", start "
            + std::to_string(partition.start) + ", " + std::to_string(partition.sectors * table.sectorSize) + " bytes";
        if (!partition.uuid.empty())
            line += ", GUID " + partition.uuid;
        if (partition.bootable)
            line += ", bootable";
        if (partition.cutShort)
            line += ", " + disk::cutShortText(table, partition);
        printOut(line + ", holds " + content.text());
        if (content.fatWidth && !partition.cutShort && reportLargerThanPartition(path, table, partition))
            tooLarge = true;
    }
    return reportCutShort(table) || tooLarge ? Failure : Success;
}

int listDisk(const std::string &path, const disk::PartitionTable &table)
{
    printNotes(table);
    int status = reportCutShort(table) ? Failure : Success;
    bool anyFat = false;
    for (const disk::FoundPartition &partition : table.partitions) {
        const disk::PartitionContent content = disk::contentOf(path, table, partition);
        printOut(disk::partitionSummary(table, partition, content));
        anyFat = anyFat || content.fatWidth;
        if (!content.fatWidth || partition.cutShort)
            continue;
        std::string failure;
        const trees::ImageScan scan([&failure](const std::string &line) {
            printOut(line);
            failure = line;
        });
        switch (scan.scanVolumeAt(path, disk::partitionRange(table, partition))) {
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
    if (!anyFat) {
        printOut("The disk holds no FAT partition.");
        printError(console::errorLine("the disk holds no FAT partition"));
        return Failure;
    }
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
    if (chosen && chosen->cutShort)
        throw std::runtime_error(disk::partitionHeading(*chosen) + " of " + path + " is "
                                 + disk::cutShortText(table, *chosen));
    if (chosen)
        return *chosen;
    throw std::runtime_error(path + " is a disk image; its FAT partitions are "
                             + (numbers.empty() ? std::string("none") : numbers)
                             + (number == 0 ? ": name one with --partition N" : ", not " + std::to_string(number)));
}

} // namespace cli
