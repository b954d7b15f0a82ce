/*
 * Compares where an image's file ends with where its used clusters end, and words a shortfall as a
 * reason giving both byte positions.
 */
#include "CutShortImage.h"

#include "Volume.h"

namespace trees {

std::optional<std::string> cutShortReason(const fat::Volume &volume)
{
    const fat::ImageExtent extent = volume.extent();
    if (!extent.isCutShort())
        return std::nullopt;
    return "the image ends at byte " + std::to_string(extent.fileEnd) + ", but its FAT uses clusters up to byte "
        + std::to_string(extent.usedEnd) + ": the image is cut short";
}

} // namespace trees
