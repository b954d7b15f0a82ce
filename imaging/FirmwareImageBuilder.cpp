#include "FirmwareImageBuilder.h"

#include "ConsoleLine.h"
#include "Crc32.h"
#include "FlashAddress.h"
#include "InputFile.h"
#include "OutputFile.h"
#include "SizeLine.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

constexpr std::size_t pieceSize = 1 << 20;

const std::string &payloadPath(const std::optional<std::string> &path)
{
    if (!path)
        throw std::runtime_error("there is no volume image to put into the firmware image");
    return *path;
}

// Copies the payload behind the header and sums it. The holes of a sparse volume (a large one
// formatted with little in it) are summed as the zeros they read as without being read, and
// left unwritten in the new file, which reads zeros wherever nothing was written.
std::uint64_t copyPayload(InputFile &source, const std::string &name, output::ReplacingFile &out, Crc32 &crc)
{
    std::vector<std::uint8_t> piece(pieceSize);
    const std::uint64_t length = source.size();
    std::uint64_t at = 0;
    while (at < length) {
        const std::uint64_t data = source.dataFrom(at);
        crc.updateZeros(data - at);
        const std::uint64_t hole = data < length ? std::max(source.holeFrom(data), data + 1) : length;
        for (at = data; at < hole;) {
            const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(hole - at, pieceSize));
            const std::size_t got = source.readAt(at, piece.data(), want);
            if (got == 0)
                throw std::runtime_error(name + " became shorter while it was read");
            crc.update(piece.data(), got);
            out.writeAt(FirmwareHeader::size + at, piece.data(), got);
            at += got;
        }
    }
    out.setLength(FirmwareHeader::size + length);
    return length;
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
    if (!flashaddress::validate_address(addr)) {
        sink.logLine(rejection);
        console::printLine(std::string("except: ") + rejection);
        console::printLine("");
        FirmwareBuildResult result;
        result.stopReason = rejection;
        return result;
    }
    const std::uint32_t address = flashaddress::read(addr);
    InputFile source(payloadPath(payload));
    // img_len has 32 bits: a longer payload could not be described by its header.
    if (source.size() > std::numeric_limits<std::uint32_t>::max())
        throw std::runtime_error(*payload + " is too large for a firmware image (4 GiB at most)");
    const std::string target = imgPath.empty() ? defaultImgPath() : imgPath;
    output::ReplacingFile out(target);

    // The payload goes behind room for the header, which is written once its checksum is known.
    Crc32 crc;
    out.writeAt(0, FirmwareHeader::Bytes{}.data(), FirmwareHeader::size);
    const std::uint64_t length = copyPayload(source, *payload, out, crc);
    console::printLine("len " + std::to_string(length));

    FirmwareBuildResult result;
    result.header = FirmwareHeader::forPayload(address, static_cast<std::uint32_t>(length), crc.value());
    const FirmwareHeader::Bytes header = result.header.toBytes();
    console::printLine(bytesToHexString(header.data() + FirmwareHeader::checkedSize, 4));
    console::printLine("img_header " + std::to_string(header.size()));
    console::printLine(bytesToHexString(header.data(), header.size()));
    console::printLine("img " + std::to_string(FirmwareHeader::size + length));
    out.writeAt(0, header.data(), header.size());
    out.commit();

    result.written = true;
    result.path = target;
    result.size = output::sizeOf(target);
    sink.logLine(sizeLine(imgDisplayName, result.size));
    return result;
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

FirmwareCommandResult create_image_img(VolumeImageBuilder &volumeBuilder, const BuildSink &sink,
                                       const std::string &folder, const std::string &addr,
                                       const OutputPaths &outputs)
{
    const std::string img = outputs.img.empty() ? FirmwareImageBuilder::defaultImgPath() : outputs.img;
    const std::string bin = outputs.bin.empty() ? VolumeImageBuilder::defaultBinPath() : outputs.bin;
    if (output::sameFile(bin, img))
        throw std::runtime_error("the volume image and the firmware image cannot be the same file (" + bin
                                 + " and " + img + ")");
    output::requireReplaceable(img);

    FirmwareCommandResult result;
    result.volume = volumeBuilder.build(folder, outputs.bin, img, VolumeImageBuilder::Commit::ByCaller);
    if (result.volume.path && !result.volume.complete) {
        // The copy stopped part-way: a device flashed with that volume would miss files.
        result.firmware.stopReason = "No firmware image was written: the folder was not copied whole.";
        sink.logLine(result.firmware.stopReason);
        return result;
    }
    const std::optional<std::string> payload
        = result.volume.path ? std::optional<std::string>(result.volume.contentPath) : std::nullopt;
    result.firmware = FirmwareImageBuilder(sink).build_img(payload, addr, img);
    if (result.firmware.written)
        volumeBuilder.commit();
    return result;
}
