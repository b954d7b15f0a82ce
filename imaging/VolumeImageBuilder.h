#pragma once

#include "BuildSink.h"
#include "ImageFileLock.h"
#include "TreeCopy.h"
#include "VolumeOptions.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// What one volume build did.
struct VolumeBuildResult
{
    // The BIN path once the template was written there; nothing when the build stopped before.
    std::optional<std::string> path;
    // The whole tree is in the volume (false when the copy stopped at a name already there).
    bool complete = false;
    // Entries left out, each with the reason the log pane gave.
    std::vector<fat::SkippedEntry> skipped;
    // The volume image's size once complete.
    std::int64_t size = 0;
    // The log-pane sentence that ended an incomplete build; empty when complete.
    std::string stopReason;
};

// Makes the volume image: the blank template written to the BIN path, then the host folder's
// whole tree copied into its root. Plain C++: the window's worker and the command line run it
// alike. The image stays locked against scans from the template write until the builder is gone.
class VolumeImageBuilder
{
public:
    using Bytes = std::vector<std::uint8_t>;
    // The blank volume, or nothing when it cannot be had.
    using TemplateSource = std::function<std::optional<Bytes>()>;

    static constexpr const char *binFileName = "fat16_image.bin";
    // The size line names the file this way, wherever it really is.
    static constexpr const char *binDisplayName = "./fat16_image.bin";

    // `options` other than the defaults start the volume from a formatted blank volume or the
    // user's own, built beside the output and put in its place only when whole.
    VolumeImageBuilder(TemplateSource blankVolume, BuildSink sink, VolumeOptions volumeOptions = {});

    // Host paths (bytes). An empty `binPath` means fat16_image.bin in the working directory;
    // `firmwarePath`, when given, is the firmware image this program writes there, kept out of
    // the copy like the volume image itself.
    VolumeBuildResult build(const std::string &folder, const std::string &binPath = {},
                            const std::string &firmwarePath = {});

    // The copy alone into an existing volume image (the template already there). Returns whether
    // the whole tree went in. Throws for every failure but a name already in the volume.
    VolumeBuildResult copy_folder_to_fs(const std::string &file, const std::string &folder,
                                        const std::string &firmwarePath = {});

    // The BIN path: the working directory's text, "/", "fat16_image.bin".
    static std::string defaultBinPath();

private:
    VolumeBuildResult stopped(const std::string &sentence) const;
    VolumeBuildResult buildFromOwnStart(const std::string &folder, const std::string &path,
                                        const std::string &firmwarePath);
    void writeOwnStart(const std::string &staged, const std::string &folder, const std::string &path,
                       const std::vector<fat::HostFileToSkip> &skip) const;
    VolumeBuildResult copyInto(const std::string &file, const std::string &folder,
                               const std::vector<fat::HostFileToSkip> &skip);
    void holdImage(const std::string &path);
    void makeWritable(const std::string &file) const;

    TemplateSource blankVolume;
    BuildSink sink;
    fat::DatePolicy dates;
    VolumeOptions options;
    std::unique_ptr<ImageFileLock> heldImage;
};
