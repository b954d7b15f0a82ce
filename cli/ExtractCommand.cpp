// `extract`: every folder and file inside a volume image, or inside a firmware image's payload,
// written back into a host folder with their modification times.
#include "Commands.h"
#include "OptionValues.h"

#include "ConsoleLine.h"
#include "CutShortImage.h"
#include "DiskReading.h"
#include "OpenImage.h"
#include "PartitionChoice.h"
#include "FailureStatus.h"
#include "ImageFileLock.h"
#include "TargetFolder.h"
#include "TreeExtractor.h"
#include "VisibleName.h"
#include "Volume.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <optional>
#include <sys/resource.h>

namespace cli {
namespace {

// One descriptor stays open per level of folders being written, and a volume's folders may nest
// as deep as a listing goes. Where the limit cannot be raised, a folder too deep is reported like
// any failure.
void allowOneDescriptorPerLevel()
{
    constexpr rlim_t wanted = fat::Volume::maxDirectoryDepth + 64;
    rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < wanted) {
        limit.rlim_cur = std::min(wanted, limit.rlim_max);
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// Where the volume lies in the file: the payload behind the header of a firmware image, whose
// length and checksums must match unless `force`, or a partition of a disk image.
fat::ImageRange volumeRangeOf(const std::string &image, bool force, unsigned partition,
                              std::optional<std::uint32_t> sectorSize)
{
    const images::OpenedImage opened = images::openImage(image, {sectorSize});
    if (opened.isDisk()) {
        for (const std::string &note : opened.table->notes)
            printError("Note: " + note);
        const std::string wanted = partition == 0 ? std::string() : std::to_string(partition);
        return images::chooseFatPartition(opened, {wanted, false}).range;
    }
    if (!opened.firmware) {
        if (partition != 0)
            throw fat::Error(fat::ErrorKind::WrongType, image + " is not a disk image: --partition goes with a disk image");
        return opened.regions.front().range;
    }
    if (!opened.firmware->holds()) {
        const std::string reason = opened.firmware->refusal(image);
        if (!force)
            throw fat::Error(fat::ErrorKind::DamagedTable, reason + "; --force extracts it all the same");
        printError(reason + "; extracting it all the same (--force)");
    }
    return opened.regions.front().range;
}

int extract(const std::string &image, const std::string &folder, bool force, unsigned partition,
            std::optional<std::uint32_t> sectorSize)
{
    trees::TargetFolder target(folder);   // a folder that is not empty is refused before the image is read
    const trees::ImageFileLock lock(image, trees::ImageFileLock::Mode::Shared);
    if (lock.inUse())
        throw fat::Error(fat::ErrorKind::HostIo,
                         "an image is being built into " + image + "; extract it when the build has finished");
    if (!lock.isHeld())
        throw fat::Error(fat::ErrorKind::HostIo, lock.reason());
    const fat::ImageRange range = volumeRangeOf(image, force, partition, sectorSize);

    allowOneDescriptorPerLevel();
    fat::Volume volume(image, range, fat::Volume::Access::ReadOnly);
    // Cut short, the files whose data is gone are left out one by one, each with its line.
    if (const std::optional<std::string> cutShort = trees::cutShortReason(volume)) {
        if (!force)
            throw fat::Error(fat::ErrorKind::DamagedVolume, *cutShort + "; --force extracts what it holds");
        printError(*cutShort + "; extracting what it holds (--force)");
    }
    trees::TreeExtractor extractor(
        volume, [](const std::string &line) { printError(console::errorLine(visibleName(line))); },
        [](const std::string &line) { printOut(visibleName(line)); });
    const trees::ExtractReport report = extractor.extract(target);
    volume.close();
    printOut("Extracted " + std::to_string(report.foldersMade) + " folders and " + std::to_string(report.filesWritten)
             + " files (" + std::to_string(report.bytesWritten) + " bytes) into " + folder);
    return report.problems == 0 ? Success : Failure;
}

// What `extract` was given.
struct ExtractArguments
{
    std::string image;
    std::string folder;
    bool force = false;
    unsigned partition = 0;   // 0: not a disk's partition
    std::optional<std::uint32_t> sectorSize;
};

void declareExtractOptions(CLI::App &command, ExtractArguments &arguments)
{
    addSwitch(command, "--force", "Extracts a firmware image whose length or checksums do not match its header, or an "
              "image cut short (every file that cannot be read whole is named and left out).", arguments.force);
    addReadOption(command, "--partition", "N",
                  "The partition of a disk image to extract, numbered as sfdisk numbers them.",
                  [&arguments](const std::string &text) {
                      const std::uint64_t number = readNumber(text, 999);
                      if (number == 0)
                          refuseUsage("a partition number, 1 or more");
                      arguments.partition = static_cast<unsigned>(number);
                  });
    addReaderSectorSize(command, arguments.sectorSize);
    addArgument(command, "IMAGE", "The volume, firmware or disk image to extract.", arguments.image);
    addArgument(command, "DIR", "The folder to write into: made when missing, refused when not empty.",
                arguments.folder);
}

} // namespace

CommandRun declareExtract(CLI::App &command)
{
    auto arguments = std::make_shared<ExtractArguments>();
    command.description(
        "Writes the folders and files inside a FAT volume image or a firmware image into DIR, with their dates.");
    declareExtractOptions(command, *arguments);
    return [arguments] {
        try {
            return extract(arguments->image, arguments->folder, arguments->force, arguments->partition,
                           arguments->sectorSize);
        } catch (const std::exception &e) {
            printError(console::errorLine(visibleName(e.what())));
            return failureStatus(e);
        }
    };
}

} // namespace cli
