#pragma once

#include "Guid.h"
#include "PartitionType.h"

#include <string>

namespace disk {

// What a table records of one partition besides where it lies.
struct PartitionMarks
{
    PartitionType type;
    std::string name;            // GPT only, UTF-8
    Guid uuid;                   // GPT only
    bool bootable = false;
};

} // namespace disk
