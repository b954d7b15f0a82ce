// `disk`: a partitioned disk image (GPT or MBR) of FAT volumes built from folders, files as they
// are, and empty partitions.
#include "Commands.h"
#include "OptionValues.h"

#include "ConsoleLine.h"
#include "DiskArguments.h"
#include "DiskImageBuilder.h"
#include "HelpLayout.h"
#include "PartitionTableDriver.h"
#include "VolumeOptionArguments.h"

namespace cli {
namespace {

// What SPEC holds, with a folder's keys from the table they are read by, and examples.
std::string diskHelpFooter()
{
    // Only the prose goes through wrapped(). The examples are appended as they are, because
    // wrapping would drop the indentation and the line layout of their commands.
    return wrapped("SPEC is key=value pairs joined by commas (a comma, '=' or backslash in a value goes after a "
                   "backslash): folder=DIR (a FAT volume built from DIR, with " + folderVolumeKeys()
                   + " as bin takes them; the disk's sector size by default) or file=PATH (its bytes as they are) "
                   "or neither (left empty); type=esp|fat|linux|swap|home|xbootldr|msdata, a GUID (GPT) or 0xNN "
                   "(MBR); size=SIZE|auto; name= and uuid= (GPT); bootable. One --part per partition, in disk "
                   "order; on an MBR disk of more than four, the fourth on are logical partitions numbered from 5.\n"
                   "Disk and partition GUIDs, the MBR signature and the FAT volume ids come from --seed, else from "
                   "SOURCE_DATE_EPOCH (volume-id= and SOURCE_DATE_EPOCH give a volume id first): the same inputs "
                   "give the same bytes. Random without either.")
        + "\n\n"
          "Examples:\n"
          "  An SD card: a bootable FAT32 partition from a folder and a root file system:\n"
          "    tarnwick-cli disk -o sd.img --table mbr \\\n"
          "      --part folder=boot/,fat=32,bootable --part file=rootfs.ext4,type=linux\n"
          "  An EFI disk: an ESP from a folder and a root file system:\n"
          "    tarnwick-cli disk -o efi.img --table gpt \\\n"
          "      --part folder=esp/,type=esp,name=EFI \\\n"
          "      --part file=root.img,type=linux,name=root\n"
          "  A 4Kn disk with a root file system and an empty data partition:\n"
          "    tarnwick-cli disk -o 4k.img --table gpt --sector-size 4096 \\\n"
          "      --part file=root.img --part type=linux,size=64M,name=data";
}

// What `disk` was given; the partitions are read once the table and sector size are known.
struct DiskArguments
{
    // Filled in piece by piece as options are read; its partitions are added only by
    // diskRequest(), to a copy.
    disk::DiskRequest request;
    // request.table holds a kind even when --table is absent, so its presence needs a flag of its
    // own.
    bool tableGiven = false;
    // As given, for the refusals that need the sector size too.
    std::string sizeText = "auto";
    // Only for the message in checkWholeSectors(); the number used is request.alignBytes.
    std::string alignText = "1M";
    // Raw SPECs in the order given. Their index plus one is the partition number used in refusals.
    std::vector<std::string> parts;
    bool verbose = false;
};

void readTable(const std::string &text, DiskArguments &arguments)
{
    if (text != "gpt" && text != "mbr")
        refuseUsage("the partition table is gpt or mbr");
    // The check above leaves only two texts, so whatever is not "gpt" is "mbr".
    arguments.request.table = text == "gpt" ? disk::TableKind::Gpt : disk::TableKind::Mbr;
    arguments.tableGiven = true;
}

void readDiskSize(const std::string &text, DiskArguments &arguments)
{
    arguments.sizeText = text;
    // An unset size stands for "auto". Clearing it first means "auto" leaves no earlier size
    // behind.
    arguments.request.sizeBytes.reset();
    if (text != "auto")
        arguments.request.sizeBytes = readBytes(text);
}

void readAlignment(const std::string &text, DiskArguments &arguments)
{
    arguments.alignText = text;
    arguments.request.alignBytes = readBytes(text);
    // Must be refused here: the later test takes alignBytes modulo the sector size, and zero would
    // pass it.
    if (arguments.request.alignBytes == 0)
        refuseUsage("the alignment is more than zero");
}

void readSeed(const std::string &text, DiskArguments &arguments)
{
    if (text.empty())
        refuseUsage("the seed is a text of one character or more");
    arguments.request.seed = text;
}

// Two partitions of one GUID are one partition to every system that mounts by it.
void checkDistinctGuids(const std::vector<disk::PartitionRequest> &partitions)
{
    // Each partition is compared with those before it, so the refusal names the later --part and
    // points back to the earlier one. If the first and third share a GUID, it is --part 3 that is
    // refused, as partition 1's too. Partitions without uuid= are skipped.
    for (std::size_t i = 0; i < partitions.size(); ++i)
        for (std::size_t j = 0; j < i; ++j)
            if (partitions[i].uuid && partitions[j].uuid && *partitions[i].uuid == *partitions[j].uuid)
                refuseUsage("--part " + std::to_string(i + 1) + ": uuid=" + partitions[i].uuid->text() + " is partition "
                            + std::to_string(j + 1) + "'s too; each partition's GUID is its own");
}

// Sizes that depend on the sector size, checked once every option is read.
void checkWholeSectors(const DiskArguments &arguments)
{
    // --size and --align may stand before --sector-size on the command line, so their readers
    // cannot make these checks.
    const disk::DiskRequest &request = arguments.request;
    const std::string sectors = std::to_string(request.sectorSize) + "-byte sectors";
    // An alignment of 1024 bytes passes with 512-byte sectors, but 1024 % 4096 is 1024, so it is
    // refused with 4096-byte ones.
    if (request.alignBytes % request.sectorSize != 0)
        refuseUsage("--align " + arguments.alignText + ": the alignment is a whole number of " + sectors);
    // An automatic size is unset and has nothing to check.
    if (request.sizeBytes && *request.sizeBytes % request.sectorSize != 0)
        refuseUsage("--size " + arguments.sizeText + ": a disk is a whole number of " + sectors);
}

void checkPartitionCount(const disk::DiskRequest &request, std::size_t parts)
{
    if (parts == 0)
        refuseUsage("a disk needs at least one --part");
    const disk::PartitionTableDriver &driver = disk::tableDriver(request.table);
    // The limit and its message both come from the table's driver, so this check needs no case for
    // each kind of table.
    if (parts > driver.mostPartitions())
        refuseUsage(driver.tooManyPartitions());
}

// Turns the options into a full request. The required options are checked first, then sizes and
// the partition count, and only then is each SPEC read, since that needs the table kind and sector
// size. A disk with too many partitions is therefore refused before a mistake in one of its SPECs.
disk::DiskRequest diskRequest(const DiskArguments &arguments)
{
    // A copy, so the partitions added below do not pile up in the arguments if the command is run
    // again.
    disk::DiskRequest request = arguments.request;
    if (request.outputPath.empty())
        refuseUsage("-o IMAGE names the disk image to write");
    if (!arguments.tableGiven)
        refuseUsage("--table gpt or --table mbr says which partition table the disk has");
    checkWholeSectors(arguments);
    checkPartitionCount(request, arguments.parts.size());
    for (std::size_t i = 0; i < arguments.parts.size(); ++i)
        request.partitions.push_back(
            partitionRequest(arguments.parts[i], static_cast<unsigned>(i + 1), request.table, request.sectorSize));
    // Needs the whole list, as a single SPEC cannot show that its GUID is used elsewhere.
    checkDistinctGuids(request.partitions);
    return request;
}


// An option of `disk` whose value `read` takes.
void addDiskOption(CLI::App &command, DiskArguments &arguments, const std::string &name, const std::string &valueName,
                   const std::string &description, void (*read)(const std::string &, DiskArguments &))
{
    // The callback holds a reference to `arguments` and runs during parsing, after this function
    // has returned, so the object must live at least that long. `read` is a plain function pointer
    // and is copied.
    addReadOption(command, name, valueName, description,
                  [&arguments, read](const std::string &text) { read(text, arguments); });
}

void declareDiskOptions(CLI::App &command, DiskArguments &arguments)
{
    // CLI11 writes this path straight into the request; when the option is absent it stays empty,
    // which diskRequest() refuses.
    command.add_option("-o,--output", arguments.request.outputPath, "The disk image to write.")->type_name("IMAGE");
    addDiskOption(command, arguments, "--table", "gpt|mbr", "The partition table.", readTable);
    addDiskOption(command, arguments, "--size", "SIZE", "The disk's size (K, M, G, T: powers of 1024), or 'auto', "
                  "as large as its partitions need (default).", readDiskSize);
    addReadOption(command, "--sector-size", "512|4096", "Logical sector size (default 512).",
                  [&arguments](const std::string &text) {
                      // Changes only the sector size; sizes already read are tested against it
                      // later, so the order of the options does not matter.
                      arguments.request.sectorSize = readOneOf(text, {512, 4096}, "a disk's logical sectors are 512 or 4096 bytes");
                  });
    addDiskOption(command, arguments, "--align", "SIZE", "Every partition starts on a multiple of SIZE (default 1M).",
                  readAlignment);
    // Each --part takes exactly one SPEC and does not swallow the words after it, while TakeAll
    // keeps the SPECs of all repeats in their order. That order becomes the order of the
    // partitions on the disk.
    command.add_option("--part", arguments.parts, "A partition, in disk order (see below); repeat for each.")
        ->type_name("SPEC")
        ->expected(1)
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    addDiskOption(command, arguments, "--seed", "TEXT", "Derives the GUIDs, signature and volume ids from TEXT "
                  "(default SOURCE_DATE_EPOCH).", readSeed);
    addSwitch(command, "--verbose", "Also writes the builders' debugging lines to standard error.", arguments.verbose);
}

// Runs the builder and turns its result into an exit status. The builder's lines go to standard
// output and its warnings to standard error.
int buildDisk(const disk::DiskRequest &request)
{
    imaging::BuildSink sink{&printOut};
    sink.warningLine = &printError;
    const disk::DiskBuildResult result = disk::DiskImageBuilder(sink).build(request);
    // An incomplete build prints its reasons and returns before the layout is used, so no
    // partition is reported for it.
    if (!result.complete) {
        for (const std::string &reason : result.stopReasons)
            printError(reason);
        return Failure;
    }
    const disk::PartitionTableDriver &driver = disk::tableDriver(request.table);
    for (std::size_t i = 0; i < result.layout.partitions.size(); ++i) {
        const disk::PlacedPartition &placed = result.layout.partitions[i];
        // The driver supplies the number because it need not be i + 1: by the numbering in the
        // help, the fourth of five MBR partitions is number 5. The last sector is inclusive, hence
        // the - 1: a start of 2048 with 131072 sectors prints 2048 to 133119, and 67108864 bytes
        // at 512 bytes each.
        printOut("Partition " + std::to_string(driver.partitionNumber(result.layout, i)) + ": sectors "
                 + std::to_string(placed.start) + " to " + std::to_string(placed.start + placed.sectors - 1) + ", "
                 + std::to_string(placed.sectors * result.layout.sectorSize) + " bytes");
    }
    return Success;
}

} // namespace

CommandRun declareDisk(CLI::App &command)
{
    // Shared because the option callbacks refer to this object after declareDisk() has returned.
    // The returned function holds the owning pointer, so the caller must keep that function until
    // parsing is over, even if the command is not run.
    auto arguments = std::make_shared<DiskArguments>();
    command.description("Builds a partitioned disk image (GPT or MBR) from folders, files and empty partitions.");
    declareDiskOptions(command, *arguments);
    command.footer(diskHelpFooter());
    return [arguments] {
        // Runs once the command line is parsed, so refusals that depend on several options are
        // raised here, before anything is built.
        const disk::DiskRequest request = diskRequest(*arguments);
        console::showDebuggingLines(arguments->verbose);
        return buildDisk(request);
    };
}

} // namespace cli
