#pragma once

// What the files of Volume share among themselves; not for its callers.
#include "OnDisk.h"
#include "Volume.h"

#include <cstdint>

namespace fat::internals {

constexpr std::uint64_t maxFileSize = 0xFFFFFFFFu;
// Stands for the root's parent and slot, which no entry has.
constexpr std::uint32_t rootParent = 0xFFFFFFFF;

inline EntryType typeOf(std::uint8_t attributes)
{
    if (attributes & ondisk::attribute::device)
        return EntryType::Other;
    if (attributes & ondisk::attribute::directory)
        return EntryType::Directory;
    return EntryType::File;
}

inline std::uint32_t clustersFor(std::uint64_t bytes, std::uint32_t clusterSize)
{
    return static_cast<std::uint32_t>((bytes + clusterSize - 1) / clusterSize);
}

} // namespace fat::internals
