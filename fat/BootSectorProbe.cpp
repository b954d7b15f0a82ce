/*
 * Answers whether bytes, or a place in a file, start a FAT volume by attempting a full parse and
 * turning failure into an empty result.
 */
#include "BootSectorProbe.h"

#include "OnDisk.h"

#include <exception>
#include <fstream>

namespace fat {

std::optional<BootSector> recognisedBootSector(const std::vector<std::uint8_t> &sector)
{
    if (sector.size() < ondisk::boot::minimumSectorSize)
        return std::nullopt;
    try {
        // Passes on just the first 512 bytes, so callers may hand in a larger sector.
        return BootSector::parse(std::vector<std::uint8_t>(sector.begin(), sector.begin() + ondisk::boot::minimumSectorSize));
    } catch (const std::exception &) {
        return std::nullopt;   // why it is no volume matters only to whoever opens it as one
    }
}

std::optional<BootSector> bootSectorAt(const std::string &path, std::uint64_t offset)
{
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> sector(ondisk::boot::minimumSectorSize);
    in.seekg(static_cast<std::streamoff>(offset));
    // A file that did not open, a failed seek and a short read all end here, since each leaves the
    // stream failed.
    if (!in.read(reinterpret_cast<char *>(sector.data()), static_cast<std::streamsize>(sector.size())))
        return std::nullopt;
    return recognisedBootSector(sector);
}

} // namespace fat
