#pragma once

#include "FirmwareHeader.h"
#include "ImageRange.h"

#include <cstdint>
#include <optional>
#include <string>

namespace imaging {

// Whether a firmware image holds together: the length its header declares against the payload's
// real length (counted in 64 bits), and both CRC-32s. The file is read in 1 MiB pieces, so memory
// stays flat whatever its size.
struct FirmwareCheck
{
    FirmwareHeader header;
    std::uint64_t payloadLength = 0;
    std::uint32_t payloadCrc = 0;
    std::uint32_t headerCrc = 0;

    bool lengthHolds() const { return header.img_len == payloadLength; }
    bool payloadCrcHolds() const { return header.org_checksum == payloadCrc; }
    bool headerCrcHolds() const { return header.hd_checksum == headerCrc; }
    bool holds() const { return lengthHolds() && payloadCrcHolds() && headerCrcHolds(); }
    // Every mismatch in words, "; " between them; empty when the image holds together.
    std::string mismatch() const;
    // The sentence that refuses the image at `path` for its mismatches.
    std::string refusal(const std::string &path) const;
    // The payload as its header declares it: the volume is read no further, whatever follows.
    fat::ImageRange payloadRange() const
    {
        return fat::ImageRange::firmwarePayload(FirmwareHeader::size, header.img_len);
    }

    // The check of the file at `path` when it starts with the firmware magic, nothing when it does
    // not (a volume image, or a file shorter than a header). Throws fat::Error when the
    // file cannot be read or is not a regular file; a FIFO is refused at once, never waited on.
    static std::optional<FirmwareCheck> of(const std::string &path);
};

} // namespace imaging
