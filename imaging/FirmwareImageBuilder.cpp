#include "FirmwareImageBuilder.h"

#include "ConsoleLine.h"
#include "Crc32.h"
#include "Error.h"
#include "FlashAddress.h"
#include "InputFile.h"
#include "OutputFile.h"
#include "SizeLine.h"
#include "UnchangedLine.h"

#include <algorithm>
#include <atomic>
#include <future>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

namespace imaging {

namespace {

constexpr std::size_t pieceSize = 1 << 20;

std::atomic<bool> sumInSecondThread{true};

const std::string &payloadPath(const std::optional<std::string> &path)
{
    if (!path)
        throw fat::Error(fat::ErrorKind::NotFound, "there is no volume image to put into the firmware image");
    return *path;
}

struct DataRange
{
    std::uint64_t start, end;
};

// Where the payload holds data. The holes of a sparse volume (a large one formatted with little
// in it) are summed as the zeros they read as without being read, and left unwritten in the new
// file, which reads zeros wherever nothing was written.
std::vector<DataRange> dataRanges(const InputFile &source)
{
    std::vector<DataRange> ranges;
    const std::uint64_t length = source.size();
    for (std::uint64_t at = source.dataFrom(0); at < length; at = source.dataFrom(at)) {
        const std::uint64_t hole = std::max(source.holeFrom(at), at + 1);
        ranges.push_back({at, hole});
        at = hole;
    }
    return ranges;
}

// Hands `use` the payload's data ranges piece by piece, read at their offsets.
template <class Use>
void readRanges(InputFile &source, const std::string &name, const std::vector<DataRange> &ranges, Use use)
{
    std::vector<std::uint8_t> piece(pieceSize);
    for (const DataRange &range : ranges) {
        for (std::uint64_t at = range.start; at < range.end;) {
            const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(range.end - at, pieceSize));
            const std::size_t got = source.readAt(at, piece.data(), want);
            if (got == 0)
                throw fat::Error(fat::ErrorKind::HostIo, name + " became shorter while it was read");
            use(at, piece.data(), got);
            at += got;
        }
    }
}

void sumPayload(InputFile &source, const std::string &name, const std::vector<DataRange> &ranges, Crc32 &crc)
{
    std::uint64_t summed = 0;
    readRanges(source, name, ranges, [&](std::uint64_t at, const std::uint8_t *bytes, std::size_t length) {
        crc.updateZeros(at - summed);
        crc.update(bytes, length);
        summed = at + length;
    });
    crc.updateZeros(source.size() - summed);
}

// Copies the payload behind the header while a second thread reads and sums it on its own: the
// checksum then costs no time of its own on a machine with a core to spare.
std::uint64_t copyPayload(InputFile &source, const std::string &name, output::ReplacingFile &out, Crc32 &crc)
{
    const std::vector<DataRange> ranges = dataRanges(source);
    const auto sum = [&] { sumPayload(source, name, ranges, crc); };
    std::future<void> summed;
    try {
        summed = std::async(sumInSecondThread ? std::launch::async : std::launch::deferred, sum);
    } catch (const std::system_error &) {
        summed = std::async(std::launch::deferred, sum);   // no thread to be had: summed after the copy
    }
    try {
        readRanges(source, name, ranges, [&](std::uint64_t at, const std::uint8_t *bytes, std::size_t length) {
            out.writeAt(FirmwareHeader::size + at, bytes, length);
        });
    } catch (...) {
        summed.wait();
        throw;
    }
    summed.get();
    out.setLength(FirmwareHeader::size + source.size());
    return source.size();
}

} // namespace

FirmwareImageBuilder::FirmwareImageBuilder(BuildSink logSink)
    : sink(std::move(logSink))
{
}

std::string FirmwareImageBuilder::defaultImgPath()
{
    return output::workingDirectory() + "/" + imgFileName;
}

FirmwareBuildResult FirmwareImageBuilder::build_img(const std::optional<std::string> &payload,
                                                    const std::string &addr, const std::string &imgPath)
{
    std::unique_ptr<output::ReplacingFile> out;
    FirmwareBuildResult result = make_img(payload, addr, imgPath, out);
    if (out)
        commit_img(*out, result);
    return result;
}

FirmwareBuildResult FirmwareImageBuilder::make_img(const std::optional<std::string> &payload, const std::string &addr,
                                                   const std::string &imgPath,
                                                   std::unique_ptr<output::ReplacingFile> &out)
{
    if (!flashaddress::validate_address(addr)) {
        sink.logLine(rejection);
        console::printLine(std::string("except: ") + rejection);
        console::printLine("");
        FirmwareBuildResult result;
        result.stopReason = rejection;
        result.stopKind = fat::ErrorKind::BadSetting;
        return result;
    }
    const std::uint32_t address = flashaddress::read(addr);
    InputFile source(payloadPath(payload));
    if (source.size() > FirmwareHeader::largestPayload)
        throw fat::Error(fat::ErrorKind::TooLarge,
                         *payload + " is too large for a firmware image, which holds a volume of at most "
                             + std::to_string(FirmwareHeader::largestPayload) + " bytes");
    const std::string target = imgPath.empty() ? defaultImgPath() : imgPath;
    auto file = std::make_unique<output::ReplacingFile>(target);

    // The payload goes behind room for the header, which is written once its checksum is known.
    Crc32 crc;
    file->writeAt(0, FirmwareHeader::Bytes{}.data(), FirmwareHeader::size);
    const std::uint64_t length = copyPayload(source, *payload, *file, crc);
    console::printLine("len " + std::to_string(length));

    FirmwareBuildResult result;
    result.header = FirmwareHeader::forPayload(address, static_cast<std::uint32_t>(length), crc.value());
    const FirmwareHeader::Bytes header = result.header.toBytes();
    console::printLine(bytesToHexString(header.data() + FirmwareHeader::checkedSize, 4));
    console::printLine("img_header " + std::to_string(header.size()));
    console::printLine(bytesToHexString(header.data(), header.size()));
    console::printLine("img " + std::to_string(FirmwareHeader::size + length));
    file->writeAt(0, header.data(), header.size());
    result.path = target;
    result.size = static_cast<std::int64_t>(FirmwareHeader::size + length);
    out = std::move(file);
    return result;
}

void FirmwareImageBuilder::setSumInSecondThread(bool on)
{
    sumInSecondThread = on;
}

void FirmwareImageBuilder::commit_img(output::ReplacingFile &out, FirmwareBuildResult &result) const
{
    out.commit();
    result.written = true;
    result.size = output::sizeOf(result.path);
    sink.logLine(sizeLine(sink.sizeLineNamesWrittenPath ? result.path : imgDisplayName, result.size));
}

std::string FirmwareImageBuilder::bytesToHexString(const std::uint8_t *bytes, std::size_t length)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(length * 3);
    for (std::size_t i = 0; i < length; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0xF];
        text += ' ';
    }
    return text;
}

namespace {

// The firmware image made, and both images put in place: the volume first, so that no kill or
// failure can leave a new firmware image beside the old volume it was not made from.
void makeAndCommitBoth(FirmwareCommandResult &result, VolumeImageBuilder &volumeBuilder, const BuildSink &sink,
                       const std::string &addr, const std::string &img, bool &volumeCommitted)
{
    // The disk writes the volume while its firmware image is made.
    volumeBuilder.startWriteBack();
    FirmwareImageBuilder firmware(sink);
    std::unique_ptr<output::ReplacingFile> out;
    try {
        result.firmware = firmware.make_img(std::optional<std::string>(result.volume.contentPath), addr, img, out);
    } catch (const std::exception &e) {
        // The volume is read through a descriptor until it is put in place: name it as the user did.
        const std::string reason = volumeBuilder.shown(e.what());
        if (reason == e.what())
            throw;
        fat::rethrowTold(e, reason);
    }
    if (!out)
        return;
    volumeBuilder.commit();
    volumeCommitted = true;
    firmware.commit_img(*out, result.firmware);
}

// The failure that ended the command, printed and logged as its reason.
void stopFor(FirmwareBuildResult &firmware, const BuildSink &sink, const std::exception &e)
{
    firmware.written = false;
    firmware.stopReason = console::errorLine(e);
    firmware.stopKind = fat::kindOf(e);
    console::printLine(firmware.stopReason);
    sink.logLine(firmware.stopReason);
}

// The one line that ends a failed command, after the reasons: which images are new, which unchanged.
std::string closingLineOfFailure(std::vector<std::string> oldImages, const std::string &bin, const std::string &img,
                                 bool volumeCommitted)
{
    if (!volumeCommitted)
        return unchangedLine(oldImages);
    oldImages.erase(std::remove(oldImages.begin(), oldImages.end(), bin), oldImages.end());
    return "Only the volume image " + bin + " was written"
        + (oldImages.empty() ? std::string(".") : "; the old image " + img + " is unchanged.");
}

} // namespace

FirmwareCommandResult create_image_img(VolumeImageBuilder &volumeBuilder, const BuildSink &sink,
                                       const std::string &folder, const std::string &addr,
                                       const OutputPaths &outputs)
{
    FirmwareCommandResult result;
    std::vector<std::string> oldImages;
    std::string bin, img;
    bool volumeCommitted = false;
    try {
        img = outputs.img.empty() ? FirmwareImageBuilder::defaultImgPath() : outputs.img;
        bin = outputs.bin.empty() ? VolumeImageBuilder::defaultBinPath() : outputs.bin;
        oldImages = existingImages({bin, img});
        if (output::sameFile(bin, img))
            throw fat::Error(fat::ErrorKind::BadSetting,
                             "the volume image and the firmware image cannot be the same file (" + bin + " and "
                                 + img + ")");
        output::requireReplaceable(img);

        result.volume = volumeBuilder.build(folder, outputs.bin, img, VolumeImageBuilder::Commit::ByCaller);
        if (result.volume.path && !result.volume.complete) {
            // The copy stopped part-way: a device flashed with that volume would miss files.
            result.firmware.stopReason = "No firmware image was written: the folder was not copied whole.";
            sink.logLine(result.firmware.stopReason);
        } else if (result.volume.complete) {
            makeAndCommitBoth(result, volumeBuilder, sink, addr, img, volumeCommitted);
        }
    } catch (const std::exception &e) {
        stopFor(result.firmware, sink, e);
    }
    if (result.firmware.written)
        return result;
    result.closingLine = closingLineOfFailure(oldImages, bin, img, volumeCommitted);
    sink.logLine(result.closingLine);
    return result;
}

} // namespace imaging
