#pragma once

#include "BuildSink.h"
#include "Error.h"
#include "ImageFileLock.h"
#include "OutputFile.h"
#include "TreeCopy.h"
#include "VolumeFormatter.h"
#include "VolumeGeometry.h"
#include "VolumeOptions.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace imaging {

// What one volume build did.
struct VolumeBuildResult
{
    // The BIN path once the template was written for it; nothing when the build stopped before.
    std::optional<std::string> path;
    // Where the volume's bytes can be read: the new file until it is put in place, then `path`.
    std::string contentPath;
    // The whole tree is in the volume (false when the check or the copy refused a name).
    bool complete = false;
    // Entries left out, each with the reason the log pane gave.
    std::vector<trees::SkippedEntry> skipped;
    // The volume image's size once complete.
    std::int64_t size = 0;
    // The log-pane sentences that ended an incomplete build (one per refused name, or the failure's
    // reason), then, unless the caller commits, the line saying which old image is unchanged;
    // empty when complete.
    std::vector<std::string> stopReasons;
    // What kind of failure stopped it: a name refused or taken, a folder or file not found, the
    // engine's or the host's failure. Nothing when complete, or when the failure has no kind.
    std::optional<fat::ErrorKind> stopKind;
};

// Makes the volume image: the blank template written into a new file for the BIN path, the host
// folder's whole tree checked and then copied into its root, and the new file put in place of the
// old image only once the volume is whole; a build that fails or is killed leaves the old image
// as it was. "Image created successfully." is said once the new image is in place; a failure is
// told in the log, not thrown, and ends with the line naming the old image left unchanged. Plain C++: the window's worker and the command line run it alike. The old image
// stays locked against scans from the start until the builder is gone, the new one until it is
// put in place.
class VolumeImageBuilder
{
public:
    using Bytes = std::vector<std::uint8_t>;
    // The blank volume, or nothing when it cannot be had.
    using TemplateSource = std::function<std::optional<Bytes>()>;

    static constexpr const char *binFileName = "fat16_image.bin";
    // The size line and the command line's help name the file this way, wherever it really is.
    static inline const std::string binDisplayName = std::string("./") + binFileName;

    // `options` other than the defaults start the volume from a formatted blank volume or the
    // user's own, built beside the output and put in its place only when whole.
    VolumeImageBuilder(TemplateSource templateSource, BuildSink logSink, VolumeOptions volumeOptions = {});

    // When a whole volume replaces the old image: at once, or at the caller's commit(), so that
    // a command making more than one image changes none of them unless all are made.
    enum class Commit { WhenWhole, ByCaller };

    // Host paths (bytes). An empty `binPath` means fat16_image.bin in the working directory;
    // `firmwarePath`, when given, is the firmware image this program writes there, kept out of
    // the copy like the volume image itself.
    VolumeBuildResult build(const std::string &folder, const std::string &binPath = {},
                            const std::string &firmwarePath = {}, Commit when = Commit::WhenWhole);
    // Puts the volume of a whole build made with Commit::ByCaller in place of the old image.
    void commit();
    // Starts writing the volume still waiting for commit() to the disk, so whatever the caller
    // does before the commit overlaps the commit's wait for it.
    void startWriteBack();
    // A reason naming the volume still waiting for commit() as the user named it, not by the
    // descriptor it is read through until then.
    std::string shown(const std::string &reason) const;

    // A volume made inside a file this builder does not own, such as a partition of a disk image
    // being written. First the layout the options give for `folder`, counted from its tree (read
    // once, kept for fillInPlace) when the size is automatic, with trial volumes beside
    // `besidePath`; `ownFiles` are images of the same build, never copied into the volume.
    fat::VolumeGeometry planInPlace(const std::string &folder, const std::string &besidePath,
                                    const std::vector<std::string> &ownFiles);
    // Then that layout formatted into `range` of `imagePath` (zeros there), its boot sector
    // saying the volume starts `hiddenSectors` sectors into its disk, and the folder copied into
    // it. Nothing is put in place: the file is the caller's, and so is a thrown failure.
    VolumeBuildResult fillInPlace(const std::string &imagePath, const fat::ImageRange &range,
                                  const fat::VolumeGeometry &layout, std::uint32_t hiddenSectors);

    // The BIN path: the working directory's text, "/", "fat16_image.bin".
    static std::string defaultBinPath();

private:
    VolumeBuildResult stopped(const std::string &sentence, fat::ErrorKind kind) const;
    void writeOwnStart(const std::string &staged, const std::string &folder, const std::string &path,
                       const std::vector<trees::HostFileToSkip> &skip);
    void holdImage(const std::string &path);
    void makeNewImageWritable(const std::string &shownPath);
    // The copy step: the tree checked, then copied into the volume at `file`. `formatted`: the
    // file is a volume just formatted into a new file, whose free clusters are all zeros.
    VolumeBuildResult copy_folder_to_fs(const std::string &file, const std::string &folder,
                                        const std::vector<trees::HostFileToSkip> &skip, bool formatted = false,
                                        const fat::ImageRange &range = fat::ImageRange::wholeFile());
    fat::FormatIdentity formatIdentity() const;
    VolumeBuildResult makeVolume(const std::string &folder, const std::string &path, const std::string &firmwarePath,
                                 Commit when);
    void startNewImage(const std::string &folder, const std::string &path, const std::string &firmwarePath,
                       const std::optional<Bytes> &blank);
    VolumeBuildResult fillNewImage(const std::string &folder, const std::string &path,
                                   const std::string &firmwarePath, bool formatted);
    [[noreturn]] void rethrowNamingTheImage(const std::exception &e) const;
    void announce(const VolumeBuildResult &result) const;
    void logSkipped(const VolumeBuildResult &result) const;

    TemplateSource blankVolume;
    BuildSink sink;
    trees::DatePolicy dates;
    VolumeOptions options;
    std::unique_ptr<trees::ImageFileLock> heldImage;
    std::unique_ptr<output::ReplacingFile> newImage;   // until it is put in place
    std::optional<VolumeBuildResult> awaiting;   // what the log says of it once it is
    // The folder of the build read once, for the sizing, the check, the reader ahead and the copy.
    std::shared_ptr<const trees::host::HostTree> hostTree;
    std::vector<trees::HostFileToSkip> inPlaceSkip;   // planInPlace's own files, for fillInPlace
};

} // namespace imaging
