#pragma once

#include "Guid.h"
#include "VolumeOptions.h"

#include <cstdint>
#include <optional>
#include <string>

namespace disk {

// One partition as asked for, in disk order: what goes in it and how it is marked.
struct PartitionRequest
{
    enum class Content { Folder, File, Empty };
    Content content = Content::Empty;
    std::string path;        // the folder or file
    imaging::VolumeOptions volume;    // for a folder: how its FAT volume is formatted (auto size by default)
    std::string type;        // as written; empty: fat for a folder, linux otherwise
    std::optional<std::uint64_t> sizeBytes;   // nothing: auto
    std::string name;        // GPT partition name, UTF-8
    std::optional<Guid> uuid;
    bool bootable = false;
};

} // namespace disk
