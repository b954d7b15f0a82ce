#pragma once

#include "HostFileId.h"

#include <sys/stat.h>

#include <cstdint>

namespace trees {

// What a build uses of a host entry's status: which file it is, its size and its modification
// time. A tree of hundreds of thousands of entries keeps one per entry, where a whole struct stat
// would take 144 bytes.
struct HostStatus
{
    fat::HostFileId id;
    std::uint64_t size = 0;
    std::int64_t modifiedSeconds = 0;
    std::uint32_t modifiedNanoseconds = 0;

    static HostStatus of(const struct stat &st)
    {
        return HostStatus{fat::HostFileId{st.st_dev, st.st_ino}, static_cast<std::uint64_t>(st.st_size),
                          static_cast<std::int64_t>(st.st_mtim.tv_sec), static_cast<std::uint32_t>(st.st_mtim.tv_nsec)};
    }
};

} // namespace trees
