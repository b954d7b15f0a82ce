/*
 * Reads a firmware image once from front to back and compares what it finds with what the header
 * declares. The factory only gathers the values; the comparisons happen later, when the predicates
 * or the wording of a mismatch ask for them.
 */
#include "FirmwareCheck.h"

#include "Crc32.h"
#include "InputFile.h"

#include <stdexcept>
#include <vector>

namespace imaging {

std::string FirmwareCheck::mismatch() const
{
    std::string reasons;
    // The separator goes in front of each reason but the first, so a single mismatch stands
    // without one.
    const auto add = [&reasons](const std::string &reason) { reasons += (reasons.empty() ? "" : "; ") + reason; };
    if (!lengthHolds())
        add("the header declares a payload of " + std::to_string(header.img_len) + " bytes (img_len), the file holds "
            + std::to_string(payloadLength));
    if (!payloadCrcHolds())
        add("the payload's CRC-32 is " + FirmwareHeader::hex32(payloadCrc) + ", the header says "
            + FirmwareHeader::hex32(header.org_checksum) + " (org_checksum)");
    if (!headerCrcHolds())
        add("the header's CRC-32 is " + FirmwareHeader::hex32(headerCrc) + ", the header says "
            + FirmwareHeader::hex32(header.hd_checksum) + " (hd_checksum)");
    return reasons;
}

std::string FirmwareCheck::refusal(const std::string &path) const
{
    return path + " does not match its firmware header: " + mismatch();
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
    // Parsing keeps all sixteen fields, so writing them out again gives the file's own first 60
    // bytes to sum.
    check.headerCrc = check.header.computedHeaderChecksum();

    std::vector<std::uint8_t> piece(1 << 20);
    Crc32 crc;
    // Reading goes on behind the header: a file of 1064 bytes gives a payloadLength of 1000.
    while (const std::size_t got = file.read(piece.data(), piece.size())) {
        crc.update(piece.data(), got);
        check.payloadLength += got;
    }
    check.payloadCrc = crc.value();
    return check;
}

} // namespace imaging
