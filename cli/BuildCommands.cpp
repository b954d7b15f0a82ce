// `bin` and `img`: the window's two build commands, with the same builders.
#include "Commands.h"
#include "OptionValues.h"

#include "ConsoleLine.h"
#include "DiskTemplate.h"
#include "FailureStatus.h"
#include "FirmwareHeader.h"
#include "FirmwareImageBuilder.h"
#include "VolumeImageBuilder.h"
#include "VolumeOptionArguments.h"

#include <exception>
#include <memory>
#include <stdexcept>

namespace cli {
namespace {

const std::string &defaultBin = imaging::VolumeImageBuilder::binDisplayName;
const std::string &defaultImg = imaging::FirmwareImageBuilder::imgDisplayName;
const std::string defaultAddress = imaging::flashaddress::defaultAddress;

const char *const volumeExamples =
    "Without --size or --template the volume is the built-in FAT16 one (115 MiB),\n"
    "as the window builds it. With --size the defaults are mkfs.fat 4.2's: FAT12\n"
    "for small sizes, FAT16 up to 511 MiB, FAT32 from 512 MiB, and its cluster size\n"
    "for the size, width and sector size; two FATs, 512-byte sectors, 512 root\n"
    "entries on FAT12/16, unless --fats and --sector-size say otherwise. The image\n"
    "file has the volume's full size and is sparse where nothing was written.\n\n"
    "Examples:\n"
    "  An EFI system partition:\n"
    "    tarnwick-cli bin esp/ -o esp.img --size 512M --fat 32 --label ESP\n"
    "  The same for a disk of 4,096-byte sectors (4Kn):\n"
    "    tarnwick-cli bin esp/ -o esp.img --size 512M --fat 32 --label ESP \\\n"
    "        --sector-size 4096\n"
    "  Flash with 4,096-byte sectors and one FAT:\n"
    "    tarnwick-cli bin data/ -o flash.img --size 8M --sector-size 4096 --fats 1\n"
    "  A device that expects its own format (made once with mkfs.fat or the device):\n"
    "    mkfs.fat -C -F 12 -S 512 -s 8 blank.img 4096\n"
    "    tarnwick-cli bin sdcard/ -o sdcard.img --template blank.img\n"
    "  The smallest FAT16 volume holding a folder, with 1 MiB to spare:\n"
    "    tarnwick-cli bin files/ -o small.img --size auto --fat 16 --free 1M";

const char *const folderHelp = "The folder whose tree goes into the volume.";

// What `bin` and `img` were given.
struct BuildArguments
{
    std::string folder;
    std::string output;
    std::string bin = defaultBin;
    std::string address = defaultAddress;
    bool verbose = false;
    GivenVolumeOptions volume;
};

// The log-pane lines go to standard output, and warnings to standard error too. The size lines
// name the files -o and --bin chose, not the window's fixed names.
imaging::BuildSink standardOutput()
{
    imaging::BuildSink sink{&printOut};
    sink.warningLine = &printError;
    sink.sizeLineNamesWrittenPath = true;
    return sink;
}

imaging::VolumeImageBuilder volumeBuilder(const imaging::VolumeOptions &options)
{
    return imaging::VolumeImageBuilder([] { return std::optional<std::vector<std::uint8_t>>(blankVolumeTemplate()); },
                              standardOutput(), options);
}

// A flash address the firmware image cannot take is bad usage, found before the volume is built.
void readAddress(const std::string &addr)
{
    if (!imaging::flashaddress::accepts(addr))
        refuseUsage("a flash address is " + imaging::FirmwareHeader::hex32(imaging::flashaddress::lowestAddress)
                    + " to 0x08FFFFFF, written as 08 and six hexadecimal digits, with or without a leading 0x");
    try {
        imaging::flashaddress::read(addr);
    } catch (const std::runtime_error &e) {
        refuseUsage(e.what());
    }
}

void addOutput(CLI::App &command, BuildArguments &arguments, const std::string &help)
{
    command.add_option("-o,--output", arguments.output, help)->type_name("FILE");
}

// The rest both commands have: the builders' debugging lines (for whoever debugs a build;
// standard error otherwise carries only failures and warnings), the volume options, the folder
// and the examples.
void addVolumeOptionsAndFolder(CLI::App &command, BuildArguments &arguments)
{
    addSwitch(command, "--verbose", "Also writes the builders' debugging lines to standard error.", arguments.verbose);
    addVolumeOptions(command, arguments.volume);
    addArgument(command, "FOLDER", folderHelp, arguments.folder);
    command.footer(volumeExamples);
}

// What ended a build that did not finish: its log-pane sentences and the failure's kind.
struct BuildStop
{
    std::vector<std::string> reasons;
    std::optional<fat::ErrorKind> kind;
};

// Runs one build; a failure's reasons go to standard error as well, where a pipeline looks, and
// its kind sets the exit status.
template <typename Build>
int runBuild(Build build)
{
    try {
        const BuildStop stop = build();
        if (stop.reasons.empty())
            return Success;
        for (const std::string &reason : stop.reasons)
            printError(reason);
        return failureStatus(stop.kind);
    } catch (const std::exception &e) {
        printError(console::errorLine(e));
        return failureStatus(e);
    }
}

} // namespace

CommandRun declareBin(CLI::App &command)
{
    auto arguments = std::make_shared<BuildArguments>();
    arguments->output = defaultBin;
    command.description("Builds the volume image of FOLDER: the built-in FAT16 volume, or one formatted\n"
                        "from nothing (--size) or copied from your own blank volume (--template).");
    addOutput(command, *arguments, "The volume image to write (default " + defaultBin + ").");
    addVolumeOptionsAndFolder(command, *arguments);
    return [arguments] {
        const imaging::VolumeOptions options
            = volumeOptionsFrom(arguments->volume, VolumeOutput::VolumeImage, Spelling::CommandLine);
        console::showDebuggingLines(arguments->verbose);
        return runBuild([&] {
            imaging::VolumeImageBuilder builder = volumeBuilder(options);
            // The firmware image a later `img` writes stays out of the volume too.
            const imaging::VolumeBuildResult result = builder.build(arguments->folder, arguments->output, defaultImg);
            return result.complete ? BuildStop{} : BuildStop{result.stopReasons, result.stopKind};
        });
    };
}

CommandRun declareImg(CLI::App &command)
{
    auto arguments = std::make_shared<BuildArguments>();
    arguments->output = defaultImg;
    command.description("Builds the volume image of FOLDER and the firmware image around it.");
    addReadOption(command, "--addr", "ADDR", "Flash address, "
                  + imaging::FirmwareHeader::hex32(imaging::flashaddress::lowestAddress) + " to 0x08FFFFFF (default "
                  + defaultAddress + ").", [arguments](const std::string &text) {
                      readAddress(text);
                      arguments->address = text;
                  });
    addOutput(command, *arguments, "The firmware image to write (default " + defaultImg + ").");
    command.add_option("--bin", arguments->bin, "The volume image to write on the way (default " + defaultBin + ").")
        ->type_name("FILE");
    addVolumeOptionsAndFolder(command, *arguments);
    return [arguments] {
        const imaging::VolumeOptions options
            = volumeOptionsFrom(arguments->volume, VolumeOutput::FirmwareImage, Spelling::CommandLine);
        console::showDebuggingLines(arguments->verbose);
        return runBuild([&] {
            imaging::VolumeImageBuilder builder = volumeBuilder(options);
            const imaging::OutputPaths outputs{arguments->bin, arguments->output};
            const imaging::FirmwareCommandResult result = imaging::create_image_img(
                builder, standardOutput(), arguments->folder, arguments->address, outputs);
            return BuildStop{result.stopReasons(), result.stopKind()};
        });
    };
}

} // namespace cli
