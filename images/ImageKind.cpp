/*
 * Turns an image kind into fixed English text; a value that matches no case also comes out as
 * "unknown".
 */
#include "ImageKind.h"

namespace images {

const char *kindName(ImageKind kind)
{
    switch (kind) {
    case ImageKind::FatVolume: return "FAT volume";
    case ImageKind::Firmware: return "firmware image";
    case ImageKind::MbrDisk: return "MBR disk";
    case ImageKind::GptDisk: return "GPT disk";
    case ImageKind::Unknown: break;
    }
    return "unknown";
}

} // namespace images
