#pragma once

#include "BuildSink.h"
#include "FirmwareHeader.h"
#include "FlashAddress.h"
#include "VolumeImageBuilder.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace imaging {

// What one firmware build did.
struct FirmwareBuildResult
{
    // False when the address was rejected: nothing was read or written.
    bool written = false;
    // The log-pane sentence that stopped the build; empty when written.
    std::string stopReason;
    // What kind of failure stopped it, when it has one.
    std::optional<fat::ErrorKind> stopKind;
    FirmwareHeader header;
    std::string path;     // the firmware image written
    std::int64_t size = 0;
};

// Makes the firmware image: the volume image behind its 64-byte header. The payload is streamed
// through once, its CRC-32 taken on the way, and the header written last at the front, so memory
// stays flat whatever the volume's size. The old image is replaced only by a whole new one.
class FirmwareImageBuilder
{
public:
    static constexpr const char *imgFileName = "fat16_image.img";
    // The size line and the command line's help name the file this way, wherever it really is.
    static inline const std::string imgDisplayName = std::string("./") + imgFileName;
    static inline const std::string rejection
        = "---> Invalid address > " + FirmwareHeader::hex32(flashaddress::lowestAddress) + "!";

    explicit FirmwareImageBuilder(BuildSink sink);

    // `payload` is the volume image (nothing when none was written); an empty `imgPath` means
    // fat16_image.img in the working directory. Throws for every failure but a rejected address.
    FirmwareBuildResult build_img(const std::optional<std::string> &payload, const std::string &addr,
                                  const std::string &imgPath = {});

    // "%02X " for each byte: the console's hex dumps.
    static std::string bytesToHexString(const std::uint8_t *bytes, std::size_t length);

    static std::string defaultImgPath();

    // build_img in two steps, for a command that puts the volume in place between them: the whole
    // new firmware image made in `out` (left empty when the address was rejected), then put in place.
    FirmwareBuildResult make_img(const std::optional<std::string> &payload, const std::string &addr,
                                 const std::string &imgPath, std::unique_ptr<output::ReplacingFile> &out);
    void commit_img(output::ReplacingFile &out, FirmwareBuildResult &result) const;

    // Whether the payload is summed in a second thread while it is copied: on unless a test turns
    // it off in a process forked from one with threads, which must start none of its own.
    static void setSumInSecondThread(bool on);

private:
    BuildSink sink;
};

// The paths a build writes; an empty one means the usual file in the working directory.
struct OutputPaths
{
    std::string bin;
    std::string img;
};

// The "create_img" command: the volume image, then the firmware image around it, unless the
// volume build stopped.
struct FirmwareCommandResult
{
    VolumeBuildResult volume;
    FirmwareBuildResult firmware;
    // The line that ended a failed command: which old images it left unchanged.
    std::string closingLine;
    bool succeeded() const { return firmware.written; }
    // What kind of failure ended the command without a firmware image: the volume's first.
    std::optional<fat::ErrorKind> stopKind() const { return volume.stopKind ? volume.stopKind : firmware.stopKind; }
    // The sentences that ended the command without a firmware image, the volume's first.
    std::vector<std::string> stopReasons() const
    {
        std::vector<std::string> reasons = volume.stopReasons;
        if (!firmware.stopReason.empty())
            reasons.push_back(firmware.stopReason);
        if (!closingLine.empty())
            reasons.push_back(closingLine);
        return reasons;
    }
};
// Both images are replaced only when both were made: a volume build that stops, a rejected
// address or a firmware image that cannot be written leaves the old volume image too. The
// volume is put in place first, then the firmware image made from it. The firmware image's path
// is checked before anything is written, and may not be the volume's. A failure is told in the
// log, not thrown, and ends with the line naming the old images left unchanged.
FirmwareCommandResult create_image_img(VolumeImageBuilder &volumeBuilder, const BuildSink &sink,
                                       const std::string &folder, const std::string &addr,
                                       const OutputPaths &outputs = {});

} // namespace imaging
