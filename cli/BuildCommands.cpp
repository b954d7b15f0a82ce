// `bin` and `img`: the window's two build commands, with the same builders.
#include "Commands.h"
#include "CommandOptions.h"

#include "ConsoleLine.h"
#include "DiskTemplate.h"
#include "FirmwareImageBuilder.h"
#include "VolumeImageBuilder.h"

#include <exception>

namespace cli {
namespace {

const std::string defaultBin = "./fat16_image.bin";
const std::string defaultImg = "./fat16_image.img";
const std::string defaultAddress = "0x08200000";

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

// The log-pane lines go to standard output.
BuildSink standardOutput()
{
    return BuildSink{&printOut};
}

VolumeImageBuilder volumeBuilder()
{
    return VolumeImageBuilder([] { return std::optional<std::vector<std::uint8_t>>(blankVolumeTemplate()); },
                              standardOutput());
}

// Runs one build; a failure's reasons go to standard error as well, where a pipeline looks.
template <typename Build>
int runBuild(Build build)
{
    try {
        const std::vector<std::string> stopReasons = build();
        if (stopReasons.empty())
            return Success;
        for (const std::string &reason : stopReasons)
            printError(reason);
    } catch (const std::exception &e) {
        printError(console::errorLine(e));
    }
    return Failure;
}

} // namespace

int runBin(int argc, char **argv)
{
    CommandOptions command("bin", "Builds the FAT16 volume image of FOLDER.",
                           {{'o', "output", "FILE", "The volume image to write (default " + defaultBin + ").", defaultBin},
                            verboseOption},
                           {folderArgument});
    if (const auto status = command.parse(argc, argv))
        return *status;
    showDebuggingLinesWhenAsked(command);
    return runBuild([&] {
        VolumeImageBuilder builder = volumeBuilder();
        // The firmware image a later `img` writes stays out of the volume too.
        const VolumeBuildResult result = builder.build(command.positional().at(0), command.value("output"), defaultImg);
        return result.complete ? std::vector<std::string>() : std::vector<std::string>{result.stopReason};
    });
}

int runImg(int argc, char **argv)
{
    CommandOptions command(
        "img", "Builds the volume image of FOLDER and the firmware image around it.",
        {{0, "addr", "ADDR", "Flash address, 0x0800E000 to 0x08FFFFFF (default " + defaultAddress + ").", defaultAddress},
         {'o', "output", "FILE", "The firmware image to write (default " + defaultImg + ").", defaultImg},
         {0, "bin", "FILE", "The volume image to write on the way (default " + defaultBin + ").", defaultBin},
         verboseOption},
        {folderArgument});
    if (const auto status = command.parse(argc, argv))
        return *status;
    showDebuggingLinesWhenAsked(command);
    return runBuild([&] {
        VolumeImageBuilder builder = volumeBuilder();
        const OutputPaths outputs{command.value("bin"), command.value("output")};
        return create_image_img(builder, standardOutput(), command.positional().at(0), command.value("addr"), outputs)
            .stopReasons();
    });
}

} // namespace cli
