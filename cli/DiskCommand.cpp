// `disk`: a partitioned disk image (GPT or MBR) of FAT volumes built from folders, files as they
// are, and empty partitions.
#include "Commands.h"
#include "CommandOptions.h"

#include "ConsoleLine.h"
#include "DiskArguments.h"
#include "DiskImageBuilder.h"
#include "PartitionTableDriver.h"
#include "VolumeOptionArguments.h"

namespace cli {
namespace {

const char *const diskExamples =
    "SPEC is key=value pairs joined by commas (a comma, '=' or backslash in a value\n"
    "goes after a backslash): folder=DIR (a FAT volume built from DIR, with fat=,\n"
    "cluster-size=, label=, free=, volume-id=, fats=, sector-size= as bin takes\n"
    "them; the disk's sector size by default) or file=PATH (its bytes as they\n"
    "are) or neither (left empty); type=esp|fat|linux|swap|home|\n"
    "xbootldr|msdata, a GUID (GPT) or 0xNN (MBR); size=SIZE|auto; name= and uuid=\n"
    "(GPT); bootable. One --part per partition, in disk order; on an MBR disk of\n"
    "more than four, the fourth on are logical partitions numbered from 5.\n"
    "Disk and partition GUIDs, the MBR signature and the FAT volume ids come from\n"
    "--seed, else from SOURCE_DATE_EPOCH (volume-id= and SOURCE_DATE_EPOCH give a\n"
    "volume id first): the same inputs give the same bytes. Random without either.\n\n"
    "Examples:\n"
    "  An SD card: a bootable FAT32 partition from a folder and a root file system:\n"
    "    tarnwick-cli disk -o sd.img --table mbr \\\n"
    "      --part folder=boot/,fat=32,bootable --part file=rootfs.ext4,type=linux\n"
    "  An EFI disk: an ESP from a folder and a root file system:\n"
    "    tarnwick-cli disk -o efi.img --table gpt \\\n"
    "      --part folder=esp/,type=esp,name=EFI --part file=root.img,type=linux,name=root\n"
    "  A 4Kn disk with a root file system and an empty data partition:\n"
    "    tarnwick-cli disk -o 4k.img --table gpt --sector-size 4096 \\\n"
    "      --part file=root.img --part type=linux,size=64M,name=data";

disk::TableKind readTable(const std::string &text)
{
    if (text == "gpt")
        return disk::TableKind::Gpt;
    if (text == "mbr")
        return disk::TableKind::Mbr;
    throw BadOptionValue("--table " + text + ": the partition table is gpt or mbr");
}

std::uint32_t readSectorSize(const std::string &text)
{
    if (text == "512" || text == "4096")
        return static_cast<std::uint32_t>(std::stoul(text));
    throw BadOptionValue("--sector-size " + text + ": a disk's logical sectors are 512 or 4096 bytes");
}

// Two partitions of one GUID are one partition to every system that mounts by it.
void checkDistinctGuids(const std::vector<disk::PartitionRequest> &partitions)
{
    for (std::size_t i = 0; i < partitions.size(); ++i)
        for (std::size_t j = 0; j < i; ++j)
            if (partitions[i].uuid && partitions[j].uuid && *partitions[i].uuid == *partitions[j].uuid)
                throw BadOptionValue("--part " + std::to_string(i + 1) + ": uuid=" + partitions[i].uuid->text()
                                     + " is partition " + std::to_string(j + 1)
                                     + "'s too; each partition's GUID is its own");
}

disk::DiskRequest diskRequest(const CommandOptions &command)
{
    disk::DiskRequest request;
    request.outputPath = command.value("output");
    if (request.outputPath.empty())
        throw BadOptionValue("-o IMAGE names the disk image to write");
    if (!command.isSet("table"))
        throw BadOptionValue("--table gpt or --table mbr says which partition table the disk has");
    request.table = readTable(command.value("table"));
    request.sectorSize = readSectorSize(command.value("sector-size"));
    request.alignBytes = parseSize("align", command.value("align"));
    if (request.alignBytes == 0)
        throw BadOptionValue("--align " + command.value("align") + ": the alignment is more than zero");
    if (request.alignBytes % request.sectorSize != 0)
        throw BadOptionValue("--align " + command.value("align") + ": the alignment is a whole number of "
                             + std::to_string(request.sectorSize) + "-byte sectors");
    if (command.value("size") != "auto") {
        request.sizeBytes = parseSize("size", command.value("size"));
        if (*request.sizeBytes % request.sectorSize != 0)
            throw BadOptionValue("--size " + command.value("size") + ": a disk is a whole number of "
                                 + std::to_string(request.sectorSize) + "-byte sectors");
    }
    request.seed = command.value("seed");
    if (command.isSet("seed") && request.seed.empty())
        throw BadOptionValue("--seed needs a text");
    const std::vector<std::string> parts = command.valuesGiven("part");
    if (parts.empty())
        throw BadOptionValue("a disk needs at least one --part");
    if (parts.size() > disk::tableDriver(request.table).mostPartitions())
        throw BadOptionValue(disk::tableDriver(request.table).tooManyPartitions());
    for (std::size_t i = 0; i < parts.size(); ++i)
        request.partitions.push_back(
            partitionRequest(parts[i], static_cast<unsigned>(i + 1), request.table, request.sectorSize));
    checkDistinctGuids(request.partitions);
    return request;
}

} // namespace

int runDisk(int argc, char **argv)
{
    CommandOptions command(
        "disk", "Builds a partitioned disk image (GPT or MBR) from folders, files and empty partitions.",
        {{'o', "output", "IMAGE", "The disk image to write.", ""},
         {0, "table", "gpt|mbr", "The partition table.", ""},
         {0, "size", "SIZE", "The disk's size (K, M, G, T: powers of 1024), or 'auto', as large as its "
                             "partitions need (default).", "auto"},
         {0, "sector-size", "512|4096", "Logical sector size (default 512).", "512"},
         {0, "align", "SIZE", "Every partition starts on a multiple of SIZE (default 1M).", "1M"},
         {0, "part", "SPEC", "A partition, in disk order (see below); repeat for each.", ""},
         {0, "seed", "TEXT", "Derives the GUIDs, signature and volume ids from TEXT (default SOURCE_DATE_EPOCH).", ""},
         {0, "verbose", nullptr, "Also writes the builders' debugging lines to standard error.", ""}},
        {});
    command.setEpilogue(diskExamples);
    if (const auto status = command.parse(argc, argv))
        return *status;
    disk::DiskRequest request;
    try {
        request = diskRequest(command);
    } catch (const BadOptionValue &e) {
        printError(console::errorLine(e));
        return BadUsage;
    }
    console::showDebuggingLines(command.isSet("verbose"));
    imaging::BuildSink sink{&printOut};
    sink.warningLine = &printError;
    const disk::DiskBuildResult result = disk::DiskImageBuilder(sink).build(request);
    if (!result.complete) {
        for (const std::string &reason : result.stopReasons)
            printError(reason);
        return Failure;
    }
    const disk::PartitionTableDriver &driver = disk::tableDriver(request.table);
    for (std::size_t i = 0; i < result.layout.partitions.size(); ++i) {
        const disk::PlacedPartition &placed = result.layout.partitions[i];
        printOut("Partition " + std::to_string(driver.partitionNumber(result.layout, i)) + ": sectors "
                 + std::to_string(placed.start) + " to " + std::to_string(placed.start + placed.sectors - 1) + ", "
                 + std::to_string(placed.sectors * result.layout.sectorSize) + " bytes");
    }
    return Success;
}

} // namespace cli
