#pragma once

#include "DiskIds.h"
#include "DiskLayout.h"
#include "PartitionType.h"
#include "TableBytes.h"

#include <string>
#include <vector>

namespace disk {

// What a table records of one partition besides where it lies.
struct PartitionMarks
{
    PartitionType type;
    std::string name;            // GPT only, UTF-8
    Guid uuid;                   // GPT only
    bool bootable = false;
};

// The bytes of a disk's partition table for `layout`, each block with its offset: GPT's protective
// MBR, header and table at both ends, or the MBR and its chain of extended boot records.
// `marks` has one entry per partition of the layout.
std::vector<TableBytes> gptTable(const DiskLayout &layout, const std::vector<PartitionMarks> &marks, const Guid &diskGuid);
std::vector<TableBytes> mbrTable(const DiskLayout &layout, const std::vector<PartitionMarks> &marks,
                                 std::uint32_t signature);

// GPT partition names hold 36 UTF-16 code units. Throws std::invalid_argument for a longer name
// or one that is not UTF-8.
std::vector<std::uint16_t> gptName(const std::string &utf8);

} // namespace disk
