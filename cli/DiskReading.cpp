// info, ls and extract of a partitioned disk image: the table, then each FAT partition as a volume
// that starts at the partition's first byte.
#include "DiskReading.h"

#include "Commands.h"
#include "ConsoleLine.h"
#include "ImageScan.h"
#include "OptionValues.h"
#include "PartitionContent.h"
#include "PartitionTableDriver.h"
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
bool reportLargerThanPartition(const std::string &path, const images::ImageRegion &region)
{
    try {
        fat::Volume::requireBootSectorFits(path, region.range);
    } catch (const fat::VolumeLargerThanContainer &e) {
        printError(console::errorLine(disk::partitionHeading(*region.partition) + ": " + e.what()));
        return true;
    } catch (const fat::Error &) {
        // Not a volume after all, or damaged otherwise: the line above says what it holds.
    }
    return false;
}

} // namespace

void addReaderSectorSize(CLI::App &command, std::optional<std::uint32_t> &sectorSize)
{
    addReadOption(command, "--sector-size", "512|4096",
                  "A disk image's logical sector size, when it is not the one found: an MBR records none.",
                  [&sectorSize](const std::string &text) {
                      sectorSize = readOneOf(text, {512, 4096}, "a disk's logical sectors are 512 or 4096 bytes");
                  });
}

int describeDisk(const images::OpenedImage &image)
{
    const disk::PartitionTable &table = *image.table;
    const disk::PartitionTableDriver &driver = disk::tableDriver(table.kind);
    printOut(std::string(driver.name()) + " disk image, " + std::to_string(table.sectorSize) + "-byte sectors, "
             + std::to_string(table.diskBytes) + " bytes");
    printOut(driver.identifierLabel() + table.identifier);
    printNotes(table);
    bool tooLarge = false;
    for (const images::ImageRegion &region : image.regions) {
        const disk::FoundPartition &partition = *region.partition;
        std::string line = disk::partitionHeading(partition) + ": type " + partition.type + ", start "
            + std::to_string(partition.start) + ", " + std::to_string(region.length) + " bytes";
        if (!partition.uuid.empty())
            line += ", GUID " + partition.uuid;
        if (partition.bootable)
            line += ", bootable";
        if (partition.cutShort)
            line += ", " + disk::cutShortText(table, partition);
        printOut(line + ", holds " + region.content.text());
        if (region.holdsFat() && !partition.cutShort && reportLargerThanPartition(image.path, region))
            tooLarge = true;
    }
    return reportCutShort(table) || tooLarge ? Failure : Success;
}

int listDisk(const images::OpenedImage &image)
{
    const disk::PartitionTable &table = *image.table;
    printNotes(table);
    int status = reportCutShort(table) ? Failure : Success;
    bool anyFat = false;
    for (const images::ImageRegion &region : image.regions) {
        printOut(disk::partitionSummary(table, *region.partition, region.content));
        anyFat = anyFat || region.holdsFat();
        if (!region.holdsFat() || region.cutShort())
            continue;
        std::string failure;
        const trees::ImageScan scan([&failure](const std::string &line) {
            printOut(line);
            failure = line;
        });
        switch (scan.scanVolumeAt(image.path, region.range)) {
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

} // namespace cli
