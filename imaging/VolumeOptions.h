#pragma once

#include "FatType.h"
#include "FormatLayout.h"

#include <cstdint>
#include <optional>
#include <string>

namespace imaging {

// How a volume image starts when it is not the built-in template: formatted from nothing to a
// given size, width and cluster size, or copied from the user's own blank volume. Empty options
// keep the built-in template, byte for byte as every earlier build.
struct VolumeOptions
{
    // Formatting: the size in bytes, or the smallest that holds the tree plus `freeBytes`.
    std::optional<std::uint64_t> sizeBytes;
    bool autoSize = false;
    std::uint64_t freeBytes = 0;
    std::optional<fat::FatType> type;
    std::optional<std::uint32_t> clusterBytes;
    std::optional<std::uint32_t> sectorBytes;
    std::optional<std::uint32_t> fatCount;
    std::optional<std::string> label;
    std::optional<std::uint32_t> volumeId;
    // The user's blank volume; the output starts as a byte copy of it.
    std::string templatePath;

    bool formats() const
    {
        return sizeBytes || autoSize || type || clusterBytes || sectorBytes || fatCount || label || volumeId;
    }
    // The sector size and number of FATs every layout tried for this build shares.
    fat::FormatShape shape() const
    {
        fat::FormatShape s;
        if (sectorBytes)
            s.bytesPerSector = *sectorBytes;
        if (fatCount)
            s.fatCount = *fatCount;
        return s;
    }
    bool usesTemplateFile() const { return !templatePath.empty(); }
    bool builtInTemplate() const { return !formats() && !usesTemplateFile(); }
};

} // namespace imaging
