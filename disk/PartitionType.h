#pragma once

#include "Guid.h"

#include <cstdint>
#include <string>

namespace disk {

// What a partition's type is called in its table: a GUID in GPT, a byte in MBR (the driver of
// the table fills the one it writes).
struct PartitionType
{
    Guid gpt;
    std::uint8_t mbr = 0;
    std::string name;   // as the user wrote it, or the name it was given by default
};

// The names both tables know, as a sentence lists them.
constexpr const char *partitionTypeNames = "esp, fat, linux, swap, home, xbootldr, msdata";

// `text` in lower case, as type names are matched.
std::string lowerCase(std::string text);

} // namespace disk
