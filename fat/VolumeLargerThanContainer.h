#pragma once

#include "Error.h"

#include <cstdint>
#include <string>

namespace fat {

// A volume whose boot sector claims more bytes than its partition holds: read as it claims, its
// last clusters would be the next partition's bytes, and a write there would destroy them.
class VolumeLargerThanContainer : public Error
{
public:
    // `opening` leads the sentence ("cannot open disk.img as a FAT volume"); `containerName`
    // names what holds the volume ("its partition").
    VolumeLargerThanContainer(const std::string &opening, std::uint64_t claimedBytes,
                              const std::string &containerName, std::uint64_t heldBytes)
        : Error(ErrorKind::DamagedVolume,
                opening + ": the volume's boot sector claims " + std::to_string(claimedBytes) + " bytes, but "
                    + containerName + " holds " + std::to_string(heldBytes) + " bytes")
        , claimed(claimedBytes)
        , held(heldBytes)
    {
    }

    std::uint64_t claimedBytes() const { return claimed; }
    std::uint64_t heldBytes() const { return held; }

private:
    std::uint64_t claimed;
    std::uint64_t held;
};

} // namespace fat
