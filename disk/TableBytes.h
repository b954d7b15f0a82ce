#pragma once

#include <cstdint>
#include <vector>

namespace disk {

// Bytes of a partition table and where on the disk they go.
struct TableBytes
{
    std::uint64_t offset = 0;
    std::vector<std::uint8_t> bytes;
};

} // namespace disk
