// `ls`: the lines the window's scan writes to its log pane, for a script to read. A firmware image
// is listed too (its payload), once its length and checksums are found to match its header.
#include "Commands.h"
#include "OptionValues.h"

#include "DiskReading.h"
#include "ImageScan.h"
#include "OpenImage.h"
#include "ConsoleLine.h"

#include <exception>
#include <memory>
#include <optional>

namespace cli {
namespace {

int refuse(const std::string &path, const std::string &reason)
{
    const std::string line = trees::ImageScan::unreadableLine(reason);
    printOut(path);
    printOut(line);
    printError(line);
    return Failure;
}

int list(const std::string &path, std::optional<std::uint32_t> sectorSize)
{
    fat::ImageRange range;
    try {
        const images::OpenedImage image = images::openImage(path, {sectorSize});
        if (image.firmware && !image.firmware->holds())
            return refuse(path, image.firmware->refusal(path));
        if (image.isDisk())
            return listDisk(image);
        range = image.regions.front().range;
    } catch (const std::exception &e) {
        return refuse(path, e.what());
    }

    std::string failure;
    const trees::ImageScan scan([&failure](const std::string &line) {
        printOut(line);
        failure = line;
    });
    switch (scan.scanVolumeAt(path, range)) {
    case trees::ImageScan::Outcome::Listed:
        return Success;
    case trees::ImageScan::Outcome::Incomplete:
        // Each folder left out has had its "Error:" line on standard error.
        return Failure;
    case trees::ImageScan::Outcome::Busy:
    case trees::ImageScan::Outcome::Unreadable:
        break;
    }
    // The last line is the refusal or the report of what could not be read.
    printError(failure);
    return Failure;
}

} // namespace

CommandRun declareLs(CLI::App &command)
{
    struct Arguments
    {
        std::string image;
        std::optional<std::uint32_t> sectorSize;
    };
    auto arguments = std::make_shared<Arguments>();
    command.description("Lists the tree inside a FAT volume image, inside a firmware image's payload, or inside every "
                        "FAT partition of a disk image.");
    addReaderSectorSize(command, arguments->sectorSize);
    addArgument(command, "IMAGE", "The volume, firmware or disk image to list.", arguments->image);
    return [arguments] { return list(arguments->image, arguments->sectorSize); };
}

} // namespace cli
