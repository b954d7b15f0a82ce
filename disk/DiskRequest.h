#pragma once

#include "PartitionRequest.h"
#include "TableKind.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace disk {

// A whole disk image as asked for.
struct DiskRequest
{
    std::string outputPath;
    TableKind table = TableKind::Gpt;
    std::uint32_t sectorSize = 512;
    std::uint64_t alignBytes = 1 << 20;
    std::optional<std::uint64_t> sizeBytes;   // nothing: as large as the partitions need
    std::string seed;                         // empty: SOURCE_DATE_EPOCH, else random
    std::vector<PartitionRequest> partitions;
};

} // namespace disk
