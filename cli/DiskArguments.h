#pragma once

#include "DiskRequest.h"

#include <string>

namespace cli {

// One --part SPEC read into a partition request for a disk of `table` with `sectorSize`-byte
// sectors: content (folder=, file= or neither), type=, size=, name=, uuid=, bootable, and for a
// folder the volume options of `bin` as keys. `number` (from 1) names it in a refusal. Throws
// bad usage, before anything is read or written.
disk::PartitionRequest partitionRequest(const std::string &spec, unsigned number, disk::TableKind table,
                                        std::uint32_t sectorSize);

// "free=, fat=, ...": the volume options a folder partition takes, as its SPEC spells them.
std::string folderVolumeKeys();

} // namespace cli
