#pragma once

#include "FatType.h"
#include "Guid.h"
#include "TableKind.h"

#include <cstdint>
#include <optional>
#include <string>

namespace disk {

// What a partition's type is called in each table: a GUID in GPT, a byte in MBR.
struct PartitionType
{
    Guid gpt;
    std::uint8_t mbr = 0;
    std::string name;   // as the user wrote it, or the name it was given by default
};

// `text` is a name (esp, fat, linux, swap, home, xbootldr, msdata), a GUID (GPT) or 0xNN (MBR).
// `fatWidth` is the width of the volume inside, for names whose MBR byte depends on it. Throws
// std::invalid_argument with a sentence when the table has no such type.
PartitionType partitionType(const std::string &text, TableKind table, std::optional<fat::FatType> fatWidth);

// The name of a known type, for listings; empty when it has none.
std::string gptTypeName(const Guid &type);
std::string mbrTypeName(std::uint8_t type);

// The MBR bytes that mark an extended partition, and GPT's protective partition.
constexpr std::uint8_t mbrExtended = 0x0F;
constexpr std::uint8_t mbrExtendedChs = 0x05;
constexpr std::uint8_t mbrProtective = 0xEE;

} // namespace disk
