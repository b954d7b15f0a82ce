#include "VolumeImageBuilder.h"

#include "ConsoleLine.h"
#include "HostTree.h"
#include "MountCheck.h"
#include "OutputFile.h"
#include "SizeLine.h"
#include "TreeCheck.h"
#include "TreeReadAhead.h"
#include "UnchangedLine.h"
#include "StagedImage.h"
#include "Volume.h"
#include "VolumeSizing.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <sys/stat.h>
#include <utility>

namespace imaging {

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

// The design's sentence for a name already taken, with what took it when the name does not show it.
std::string destinationLine(const std::string &destination, const std::string &reason)
{
    return "The destination " + destination + " already exists" + (reason.empty() ? "." : ": " + reason + ".");
}

std::string problemLine(const trees::TreeProblem &problem)
{
    if (problem.kind == trees::TreeProblem::Kind::NameTaken)
        return destinationLine(problem.destination, problem.reason);
    return console::errorLine(problem.reason);
}

// Why `destination` counts as taken, when the entry there is not spelled like it: the copy found
// it by another entry's short name.
std::string clashReason(const fat::Volume &volume, const std::string &destination)
{
    try {
        const std::size_t slash = destination.rfind('/');
        const std::string parent = slash <= 1 ? "./" : destination.substr(0, slash);
        const std::optional<fat::ExistingEntry> existing
            = volume.entryMatching(parent, destination.substr(slash + 1));
        if (existing && existing->byShortName)
            return "it is the short name of " + existing->name;
    } catch (const std::exception &) {
        // The plain sentence still stands.
    }
    return {};
}

// An image this program writes, when it lies inside the folder being copied: never content for
// the next volume, or each build would carry the last one.
void skipOutput(std::vector<trees::HostFileToSkip> &skip, const std::string &path, const std::string &reason)
{
    struct stat st {};
    if (!path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        skip.push_back({fat::HostFileId{st.st_dev, st.st_ino}, reason});
}

// An image of this build, left out of the copy by design rather than for what it is: no warning.
bool isOwnOutput(const std::string &hostPath, const std::vector<trees::HostFileToSkip> &skip)
{
    struct stat st {};
    return ::stat(hostPath.c_str(), &st) == 0 && trees::fileToSkip(fat::HostFileId{st.st_dev, st.st_ino}, skip) != nullptr;
}

const char *const firmwareImageReason = "the firmware image file this program writes";

// Without a second thread the copy reads every file itself, as fast as one thread can.
std::unique_ptr<trees::host::TreeReadAhead> startReadAhead(const std::shared_ptr<const trees::host::HostTree> &tree)
{
    if (!trees::host::TreeReadAhead::enabled())
        return nullptr;
    try {
        return std::make_unique<trees::host::TreeReadAhead>(tree, fat::Volume::stagedFileLimit);
    } catch (const std::system_error &e) {
        console::printFailureLine(std::string("no reading ahead: ") + e.what());
        return nullptr;
    }
}

} // namespace

VolumeImageBuilder::VolumeImageBuilder(TemplateSource templateSource, BuildSink logSink, VolumeOptions volumeOptions)
    : blankVolume(std::move(templateSource))
    , sink(std::move(logSink))
    // Reproducible builds: SOURCE_DATE_EPOCH caps every date and writes them in UTC. A value
    // that is not a number stops the build before anything is written.
    , dates(trees::DatePolicy::fromSourceDateEpoch(std::getenv("SOURCE_DATE_EPOCH")))
    , options(std::move(volumeOptions))
{
}

std::string VolumeImageBuilder::defaultBinPath()
{
    return output::workingDirectory() + "/" + binFileName;
}

VolumeBuildResult VolumeImageBuilder::build(const std::string &folder, const std::string &binPath,
                                            const std::string &firmwarePath, Commit when)
{
    VolumeBuildResult result;
    std::vector<std::string> oldImages;
    try {
        const std::string path = binPath.empty() ? defaultBinPath() : binPath;
        oldImages = existingImages({path});
        result = makeVolume(folder, path, firmwarePath, when);
    } catch (const std::exception &e) {
        newImage.reset();
        result = VolumeBuildResult{};
        const std::string line = console::errorLine(e);
        console::printLine(line);
        sink.logLine(line);
        result.stopReasons = {line};
        result.stopKind = fat::kindOf(e);
    }
    // A command of more than one image says what it left once, for all of them.
    if (!result.complete && when == Commit::WhenWhole) {
        result.stopReasons.push_back(unchangedLine(oldImages));
        sink.logLine(result.stopReasons.back());
    }
    return result;
}

// A failure while the new file is written names the image the user asked for, not the
// descriptor the system knows the unnamed file by.
void VolumeImageBuilder::rethrowNamingTheImage(const std::exception &e) const
{
    const std::string reason = newImage->shown(e.what());
    if (reason == e.what())
        throw;
    fat::rethrowTold(e, reason);
}

// The new image file begun beside `path`: the built-in blank volume written into it, or the
// formatted or template volume the options ask for, whose size may depend on the tree.
void VolumeImageBuilder::startNewImage(const std::string &folder, const std::string &path,
                                       const std::string &firmwarePath, const std::optional<Bytes> &blank)
{
    // The old image is locked first, so a scan in another process is refused while a build for
    // it runs, and two builds of one image never run at once.
    if (exists(path))
        holdImage(path);
    newImage = std::make_unique<output::ReplacingFile>(path);
    if (blank) {
        newImage->writeAt(0, blank->data(), blank->size());
        return;
    }
    if (!isFolder(folder))
        throw fat::Error(fat::ErrorKind::WrongType, "cannot open " + folder + " as a folder: not a directory");
    std::vector<trees::HostFileToSkip> skip;
    skipOutput(skip, firmwarePath, firmwareImageReason);
    skipOutput(skip, path, "the image file being written");
    try {
        writeOwnStart(newImage->workingPath(), folder, path, skip);
    } catch (const std::exception &e) {
        rethrowNamingTheImage(e);
    }
}

// The folder's tree copied into the new image file.
VolumeBuildResult VolumeImageBuilder::fillNewImage(const std::string &folder, const std::string &path,
                                                   const std::string &firmwarePath, bool formatted)
{
    VolumeBuildResult result;
    try {
        makeNewImageWritable(path);
        if (!isFolder(folder))
            throw fat::Error(exists(folder) ? fat::ErrorKind::WrongType : fat::ErrorKind::NotFound,
                             "cannot open " + folder + " as a folder: "
                                 + (exists(folder) ? "not a directory" : std::strerror(ENOENT)));
        std::vector<trees::HostFileToSkip> skip;
        skipOutput(skip, firmwarePath, firmwareImageReason);
        // The old volume image, which the new one replaces.
        skipOutput(skip, newImage->targetPath(), "the image file being written");
        result = copy_folder_to_fs(newImage->workingPath(), folder, skip, formatted);
        if (result.complete)
            result.size = output::sizeOf(newImage->workingPath());
    } catch (const std::exception &e) {
        rethrowNamingTheImage(e);
    }
    return result;
}

VolumeBuildResult VolumeImageBuilder::makeVolume(const std::string &folder, const std::string &path,
                                                 const std::string &firmwarePath, Commit when)
{
    hostTree.reset();
    if (folder.empty() || !exists(folder))
        return stopped("The folder address does not exist", fat::ErrorKind::NotFound);
    std::optional<Bytes> blank;
    if (options.builtInTemplate()) {
        blank = blankVolume();
        if (!blank) {
            // In Chinese like no other line: the window has always printed it so ("cannot open the
            // file"), and the line is left as users know it.
            console::printLine("无法打开文件");
            VolumeBuildResult result;
            result.stopReasons = {"cannot open the blank volume template"};
            result.stopKind = fat::ErrorKind::HostIo;
            return result;
        }
    }
    console::printLine(path);
    output::requireRegularOrAbsent(path);
    startNewImage(folder, path, firmwarePath, blank);
    if (!exists(newImage->workingPath())) {
        // Two blanks: the window has always said it this way, and scripts may look for it.
        return stopped("Image created  Failed!", fat::ErrorKind::HostIo);
    }
    VolumeBuildResult result = fillNewImage(folder, path, firmwarePath, !blank && !options.usesTemplateFile());
    result.path = path;
    if (!result.complete) {
        newImage.reset();
        return result;
    }
    awaiting = result;
    if (when == Commit::WhenWhole) {
        commit();
        result.contentPath = path;
    } else {
        result.contentPath = newImage->workingPath();
    }
    return result;
}

void VolumeImageBuilder::commit()
{
    if (!newImage || !awaiting)
        throw std::logic_error("no volume image is waiting to be put in place");
    newImage->commit();
    newImage.reset();
    announce(*std::exchange(awaiting, std::nullopt));
}

// Said only once the new image is in place: before, a failure could still leave the old one.
void VolumeImageBuilder::announce(const VolumeBuildResult &result) const
{
    sink.logLine("Image created successfully.");
    sink.imageWritten(*result.path);
    logSkipped(result);
    sink.logLine(sizeLine(sink.sizeLineNamesWrittenPath ? *result.path : binDisplayName, result.size));
}

void VolumeImageBuilder::logSkipped(const VolumeBuildResult &result) const
{
    for (const trees::SkippedEntry &skipped : result.skipped)
        sink.logLine("Skipped " + skipped.hostPath + ": " + skipped.reason);
}

void VolumeImageBuilder::startWriteBack()
{
    if (newImage)
        newImage->startWriteBack();
}

std::string VolumeImageBuilder::shown(const std::string &reason) const
{
    return newImage ? newImage->shown(reason) : reason;
}

VolumeBuildResult VolumeImageBuilder::stopped(const std::string &sentence, fat::ErrorKind kind) const
{
    sink.logLine(sentence);
    VolumeBuildResult result;
    result.stopReasons = {sentence};
    result.stopKind = kind;
    return result;
}

void VolumeImageBuilder::holdImage(const std::string &path)
{
    auto lock = std::make_unique<trees::ImageFileLock>(path, trees::ImageFileLock::Mode::Exclusive);
    if (lock->inUse())
        throw fat::Error(fat::ErrorKind::HostIo, lock->reason());
    if (lock->isHeld())
        heldImage = std::move(lock);
}

void VolumeImageBuilder::makeNewImageWritable(const std::string &shownPath)
{
    try {
        newImage->setPermissions(imagePermissions);
        console::printLine("Permissions modified for " + shownPath);
    } catch (const std::exception &e) {
        console::printFailureLine(e.what());
    }
}

// The check of the whole tree, then the copy; a refused name ends the build with the log-pane
// lines that say why, and every other failure is thrown.
VolumeBuildResult VolumeImageBuilder::copy_folder_to_fs(const std::string &file, const std::string &folder,
                                                        const std::vector<trees::HostFileToSkip> &skip, bool formatted,
                                                        const fat::ImageRange &range)
{
    VolumeBuildResult result;
    trees::CopyReport report;
    fat::Volume volume = formatted ? fat::Volume(file, range, fat::Volume::JustFormatted{})
                                   : fat::Volume(file, range, fat::Volume::Access::ReadWrite);
    if (!hostTree || hostTree->rootPath() != folder)
        hostTree = std::make_shared<const trees::host::HostTree>(folder);
    // The small files are read in a second thread from now on, while the names are checked.
    const std::unique_ptr<trees::host::TreeReadAhead> readAhead = startReadAhead(hostTree);
    try {
        const std::vector<trees::TreeProblem> problems = trees::checkTree(*hostTree, volume, skip);
        if (!problems.empty()) {
            closeAfterFailure(volume);
            for (const trees::TreeProblem &problem : problems)
                result.stopReasons.push_back(problemLine(problem));
            result.stopKind = problems.front().errorKind;
            for (const std::string &line : result.stopReasons)
                sink.logLine(line);
            return result;
        }
        report = trees::copyTree(folder, volume, skip, dates, readAhead.get(), hostTree.get());
    } catch (const fat::DestinationExistsError &e) {
        // The tree changed after its check: a name taken now was free then.
        const std::string line = destinationLine(e.destination(), clashReason(volume, e.destination()));
        closeAfterFailure(volume);
        return stopped(line, e.kind());
    } catch (...) {
        closeAfterFailure(volume);
        throw;
    }
    volume.close();

    // Warned about on standard error at once; the log's lines follow once the image is in place.
    for (const trees::SkippedEntry &skipped : report.skipped) {
        if (!isOwnOutput(skipped.hostPath, skip))
            sink.warningLine("Skipped " + skipped.hostPath + ": " + skipped.reason);
    }
    result.skipped = report.skipped;
    result.complete = true;
    return result;
}

void VolumeImageBuilder::writeOwnStart(const std::string &staged, const std::string &folder, const std::string &path,
                                       const std::vector<trees::HostFileToSkip> &skip)
{
    if (options.usesTemplateFile()) {
        try {
            const fat::Volume blank(options.templatePath, fat::Volume::Access::ReadOnly);
        } catch (const std::exception &e) {
            fat::rethrowTold(e, "the template " + options.templatePath + " is not a FAT volume: " + e.what());
        }
        const std::string problem = fat::mountProblem(options.templatePath);
        if (!problem.empty())
            throw fat::Error(fat::ErrorKind::NotAVolume,
                             "the template " + options.templatePath + " is not a volume a device takes: " + problem);
        copyKeepingHoles(options.templatePath, staged);
        return;
    }
    hostTree = std::make_shared<const trees::host::HostTree>(folder);
    const fat::VolumeGeometry layout = plannedLayout(options, *hostTree, path, skip, dates);
    writeBlankVolume(staged, fat::formatVolume(layout, formatIdentity()));
}

// Reproducible builds take the volume id and the label's date from SOURCE_DATE_EPOCH too.
fat::FormatIdentity VolumeImageBuilder::formatIdentity() const
{
    const std::time_t now = dates.latest ? *dates.latest : std::time(nullptr);
    fat::FormatIdentity identity;
    identity.volumeId = options.volumeId ? *options.volumeId : static_cast<std::uint32_t>(now);
    identity.label = options.label;
    identity.labelStamp = dates.stamp(now, 0);
    return identity;
}

fat::VolumeGeometry VolumeImageBuilder::planInPlace(const std::string &folder, const std::string &besidePath,
                                                    const std::vector<std::string> &ownFiles)
{
    if (!isFolder(folder))
        throw fat::Error(exists(folder) ? fat::ErrorKind::WrongType : fat::ErrorKind::NotFound,
                         "cannot open " + folder + " as a folder: "
                             + (exists(folder) ? "not a directory" : std::strerror(ENOENT)));
    inPlaceSkip.clear();
    for (const std::string &path : ownFiles)
        skipOutput(inPlaceSkip, path, "the image file being written");
    hostTree = std::make_shared<const trees::host::HostTree>(folder);
    return plannedLayout(options, *hostTree, besidePath, inPlaceSkip, dates);
}

VolumeBuildResult VolumeImageBuilder::fillInPlace(const std::string &imagePath, const fat::ImageRange &range,
                                                  const fat::VolumeGeometry &layout, std::uint32_t hiddenSectors)
{
    if (!hostTree)
        throw std::logic_error("a volume is filled in place only after it was planned");
    fat::FormatIdentity identity = formatIdentity();
    identity.hiddenSectors = hiddenSectors;
    writeBlankVolume(imagePath, range, fat::formatVolume(layout, identity));
    return copy_folder_to_fs(imagePath, hostTree->rootPath(), inPlaceSkip, true, range);
}

} // namespace imaging
