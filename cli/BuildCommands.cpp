// `bin` and `img`: the window's two build commands, with the same builders.
#include "Commands.h"
#include "CommandOptions.h"

#include "ConsoleLine.h"
#include "DiskTemplate.h"
#include "FailureStatus.h"
#include "FirmwareHeader.h"
#include "FirmwareImageBuilder.h"
#include "VolumeImageBuilder.h"
#include "VolumeOptionArguments.h"

#include <exception>
#include <functional>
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

const std::pair<std::string, std::string> folderArgument{"FOLDER", "The folder whose tree goes into the volume."};

// The builders' own diagnostic lines (the image path, the header's hex dump, ...) are for whoever
// debugs a build; standard error otherwise carries only failures and warnings.
const OptionSpec verboseOption{0, "verbose", nullptr,
                               "Also writes the builders' debugging lines to standard error.",
                               ""};

void showDebuggingLinesWhenAsked(const CommandOptions &command)
{
    console::showDebuggingLines(command.isSet("verbose"));
}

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

std::vector<OptionSpec> withVolumeOptions(std::vector<OptionSpec> options)
{
    for (OptionSpec &option : volumeOptionSpecs())
        options.push_back(std::move(option));
    return options;
}

// The volume options as given, and what `alsoCheck` checks; a value they cannot take is bad
// usage, reported before anything is written.
std::optional<imaging::VolumeOptions> checkedVolumeOptions(const CommandOptions &command, VolumeOutput output,
                                                  const std::function<void()> &alsoCheck = [] {})
{
    try {
        imaging::VolumeOptions options = volumeOptionsFrom(command, output);
        alsoCheck();
        return options;
    } catch (const BadOptionValue &e) {
        printError(console::errorLine(e));
        return std::nullopt;
    }
}

// A flash address the firmware image cannot take is bad usage, found before the volume is built.
void checkAddress(const std::string &addr)
{
    if (!imaging::flashaddress::accepts(addr))
        throw BadOptionValue("--addr " + addr + ": a flash address is " + imaging::FirmwareHeader::hex32(imaging::flashaddress::lowestAddress)
                             + " to 0x08FFFFFF, written as 08 and six hexadecimal digits, with or without a leading 0x");
    try {
        imaging::flashaddress::read(addr);
    } catch (const std::runtime_error &e) {
        throw BadOptionValue("--addr " + addr + ": " + e.what());
    }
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

int runBin(int argc, char **argv)
{
    CommandOptions command(
        "bin", "Builds the volume image of FOLDER: the built-in FAT16 volume, or one formatted\n"
               "from nothing (--size) or copied from your own blank volume (--template).",
        withVolumeOptions({{'o', "output", "FILE", "The volume image to write (default " + defaultBin + ").", defaultBin}, verboseOption}),
        {folderArgument});
    command.setEpilogue(volumeExamples);
    if (const auto status = command.parse(argc, argv))
        return *status;
    const std::optional<imaging::VolumeOptions> options = checkedVolumeOptions(command, VolumeOutput::VolumeImage);
    if (!options)
        return BadUsage;
    showDebuggingLinesWhenAsked(command);
    return runBuild([&] {
        imaging::VolumeImageBuilder builder = volumeBuilder(*options);
        // The firmware image a later `img` writes stays out of the volume too.
        const imaging::VolumeBuildResult result = builder.build(command.positional().at(0), command.value("output"), defaultImg);
        return result.complete ? BuildStop{} : BuildStop{result.stopReasons, result.stopKind};
    });
}

int runImg(int argc, char **argv)
{
    CommandOptions command(
        "img", "Builds the volume image of FOLDER and the firmware image around it.",
        withVolumeOptions(
            {{0, "addr", "ADDR", "Flash address, " + imaging::FirmwareHeader::hex32(imaging::flashaddress::lowestAddress) + " to 0x08FFFFFF (default "
                  + defaultAddress + ").",
              defaultAddress},
             {'o', "output", "FILE", "The firmware image to write (default " + defaultImg + ").", defaultImg},
             {0, "bin", "FILE", "The volume image to write on the way (default " + defaultBin + ").", defaultBin},
             verboseOption}),
        {folderArgument});
    command.setEpilogue(volumeExamples);
    if (const auto status = command.parse(argc, argv))
        return *status;
    const std::optional<imaging::VolumeOptions> options
        = checkedVolumeOptions(command, VolumeOutput::FirmwareImage, [&] { checkAddress(command.value("addr")); });
    if (!options)
        return BadUsage;
    showDebuggingLinesWhenAsked(command);
    return runBuild([&] {
        imaging::VolumeImageBuilder builder = volumeBuilder(*options);
        const imaging::OutputPaths outputs{command.value("bin"), command.value("output")};
        const imaging::FirmwareCommandResult result
            = imaging::create_image_img(builder, standardOutput(), command.positional().at(0), command.value("addr"), outputs);
        return BuildStop{result.stopReasons(), result.stopKind()};
    });
}

} // namespace cli
