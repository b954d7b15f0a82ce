#include "VolumeImageBuilder.h"

#include "ConsoleLine.h"
#include "OutputFile.h"
#include "SizeLine.h"
#include "Volume.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <sys/stat.h>
#include <utility>

namespace {

constexpr mode_t imagePermissions = 0744;

bool exists(const std::string &path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

bool isFolder(const std::string &path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Closes a volume whose copy failed; the copy's failure is the one reported, so a failing close
// only gets its own diagnostic line.
void closeAfterFailure(fat::Volume &volume)
{
    try {
        volume.close();
    } catch (const std::exception &e) {
        console::printFailureLine(e.what());
    }
}

// The firmware image, when it lies inside the folder being copied: an output of this program,
// never content for the next volume, or each build would carry the last one.
std::vector<fat::HostFileToSkip> firmwareImageToSkip(const std::string &imgPath)
{
    struct stat st {};
    if (imgPath.empty() || ::stat(imgPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    return {{fat::HostFileId{st.st_dev, st.st_ino}, "the firmware image file this program writes"}};
}

} // namespace

VolumeImageBuilder::VolumeImageBuilder(TemplateSource blankVolume, BuildSink sink)
    : blankVolume(std::move(blankVolume))
    , sink(std::move(sink))
    // Reproducible builds: SOURCE_DATE_EPOCH caps every date and writes them in UTC. A value
    // that is not a number stops the build before anything is written.
    , dates(fat::DatePolicy::fromSourceDateEpoch(std::getenv("SOURCE_DATE_EPOCH")))
{
}

std::string VolumeImageBuilder::defaultBinPath()
{
    return output::workingDirectory() + "/" + binFileName;
}

VolumeBuildResult VolumeImageBuilder::build(const std::string &folder, const std::string &binPath,
                                            const std::string &firmwarePath)
{
    if (folder.empty() || !exists(folder))
        return stopped("The folder address does not exist");
    const std::optional<Bytes> blank = blankVolume();
    if (!blank) {
        // In Chinese like no other line: the window has always printed it so ("cannot open the
        // file"), and the line is left as users know it.
        console::printLine("无法打开文件");
        VolumeBuildResult result;
        result.stopReason = "cannot open the blank volume template";
        return result;
    }
    const std::string path = binPath.empty() ? defaultBinPath() : binPath;
    console::printLine(path);
    output::requireRegularOrAbsent(path);

    // An existing image is locked before it is cut to nothing, so a scan in another process
    // never sees it half-written; a new one is locked as soon as it exists.
    if (exists(path))
        holdImage(path);
    output::writeWholeFile(path, *blank);
    if (!exists(path)) {
        // Two blanks: the window has always said it this way, and scripts may look for it.
        return stopped("Image created  Failed!");
    }
    if (!heldImage)
        holdImage(path);

    sink.logLine("Image created successfully.");
    sink.imageWritten(path);
    VolumeBuildResult result = copy_folder_to_fs(path, folder, firmwarePath);
    result.path = path;
    return result;
}

VolumeBuildResult VolumeImageBuilder::stopped(const std::string &sentence) const
{
    sink.logLine(sentence);
    VolumeBuildResult result;
    result.stopReason = sentence;
    return result;
}

void VolumeImageBuilder::holdImage(const std::string &path)
{
    auto lock = std::make_unique<ImageFileLock>(path, ImageFileLock::Mode::Exclusive);
    if (lock->inUse())
        throw std::runtime_error(lock->reason());
    if (lock->isHeld())
        heldImage = std::move(lock);
}

void VolumeImageBuilder::makeWritable(const std::string &file) const
{
    if (::chmod(file.c_str(), imagePermissions) == 0)
        console::printLine("Permissions modified for " + file);
    else
        console::printFailureLine(std::strerror(errno));
}

VolumeBuildResult VolumeImageBuilder::copy_folder_to_fs(const std::string &file, const std::string &folder,
                                                        const std::string &firmwarePath)
{
    // Only a regular file is ever chmod'ed: a device or a FIFO here is someone else's.
    output::requireRegularOrAbsent(file);
    makeWritable(file);
    if (!isFolder(folder))
        throw std::runtime_error("cannot open " + folder + " as a folder: "
                                 + (exists(folder) ? "not a directory" : std::strerror(ENOENT)));

    VolumeBuildResult result;
    fat::CopyReport report;
    try {
        fat::Volume volume(file, fat::Volume::Access::ReadWrite);
        try {
            report = fat::copyTree(folder, volume, firmwareImageToSkip(firmwarePath), dates);
        } catch (...) {
            closeAfterFailure(volume);
            throw;
        }
        volume.close();
    } catch (const fat::DestinationExistsError &e) {
        return stopped("The destination " + e.destination() + " already exists.");
    }

    for (const fat::SkippedEntry &skipped : report.skipped)
        sink.logLine("Skipped " + skipped.hostPath + ": " + skipped.reason);
    result.skipped = report.skipped;
    result.complete = true;
    result.size = output::sizeOf(file);
    sink.logLine(sizeLine(binDisplayName, result.size));
    return result;
}
