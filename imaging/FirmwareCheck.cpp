#include "FirmwareCheck.h"

#include "Crc32.h"
#include "InputFile.h"

#include <cinttypes>
#include <cstdio>
#include <stdexcept>
#include <vector>

namespace {

std::string hex32(std::uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08" PRIX32, value);
    return text;
}

} // namespace

std::string FirmwareCheck::mismatch() const
{
    std::string reasons;
    const auto add = [&reasons](const std::string &reason) { reasons += (reasons.empty() ? "" : "; ") + reason; };
    if (!lengthHolds())
        add("the header declares a payload of " + std::to_string(header.img_len) + " bytes (img_len), the file holds "
            + std::to_string(payloadLength));
    if (!payloadCrcHolds())
        add("the payload's CRC-32 is " + hex32(payloadCrc) + ", the header says " + hex32(header.org_checksum)
            + " (org_checksum)");
    if (!headerCrcHolds())
        add("the header's CRC-32 is " + hex32(headerCrc) + ", the header says " + hex32(header.hd_checksum)
            + " (hd_checksum)");
    return reasons;
}

std::optional<FirmwareCheck> FirmwareCheck::of(const std::string &path)
{
    InputFile file(path);
    std::uint8_t start[FirmwareHeader::size];
    if (file.readFully(start, sizeof start) < sizeof start)
        return std::nullopt;
    FirmwareCheck check;
    check.header = FirmwareHeader::parse(start);
    if (check.header.magic_no != FirmwareHeader::magic)
        return std::nullopt;
    check.headerCrc = check.header.computedHeaderChecksum();

    std::vector<std::uint8_t> piece(1 << 20);
    Crc32 crc;
    while (const std::size_t got = file.read(piece.data(), piece.size())) {
        crc.update(piece.data(), got);
        check.payloadLength += got;
    }
    check.payloadCrc = crc.value();
    return check;
}
