#pragma once

namespace fat {

enum class FatType { Fat12, Fat16, Fat32 };

// "FAT12", "FAT16" or "FAT32".
const char *fatTypeName(FatType type);

} // namespace fat
