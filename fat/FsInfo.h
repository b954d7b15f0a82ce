#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace fat {

// The FAT32 information sector: the free cluster count and the hint where a search for a free
// cluster may start, kept by whoever writes the volume. Both are hints; 0xFFFFFFFF means unknown.
struct FsInfo
{
    static constexpr std::uint32_t unknown = 0xFFFFFFFF;

    std::uint32_t freeCount = unknown;
    std::uint32_t nextFree = unknown;

    // The figures of a sector that bears the three signatures; nothing for any other sector.
    static std::optional<FsInfo> parse(const std::vector<std::uint8_t> &sector);
    // A whole information sector of `sectorSize` bytes holding these figures.
    std::vector<std::uint8_t> sector(std::uint32_t sectorSize) const;
    // Puts these figures into an existing information sector, keeping the rest of its bytes.
    void storeFiguresIn(std::vector<std::uint8_t> &sector) const;
};

} // namespace fat
