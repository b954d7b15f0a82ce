#pragma once

namespace fat {

enum class FatType { Fat12, Fat16, Fat32 };

// "FAT12", "FAT16" or "FAT32".
const char *fatTypeName(FatType type);

// The width of one FAT entry in bits.
constexpr unsigned entryBits(FatType type)
{
    return type == FatType::Fat12 ? 12 : type == FatType::Fat16 ? 16 : 32;
}

} // namespace fat
