#pragma once

namespace images {

// What a file is, as far as the readers are concerned.
enum class ImageKind {
    FatVolume,   // a bare FAT volume from its first byte
    Firmware,    // a 64-byte firmware header, then the volume as its payload
    MbrDisk,     // a disk with an MBR partition table
    GptDisk,     // a disk with a GPT (behind its protective MBR)
    Unknown,     // none of these; opened as a volume, it is refused for what is wrong with it
};

// "FAT volume", "firmware image", "MBR disk", "GPT disk", "unknown".
const char *kindName(ImageKind kind);

} // namespace images
