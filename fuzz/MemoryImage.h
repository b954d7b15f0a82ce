#pragma once

#include "FileDescriptor.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace fuzzing {

// A file that lives in memory only, with a path the engine and Qt can open like any image file,
// so each input reaches the real open path without touching the disk.
class MemoryImage
{
public:
    MemoryImage();   // throws std::runtime_error when the system offers no memory file
    MemoryImage(const MemoryImage &) = delete;
    MemoryImage &operator=(const MemoryImage &) = delete;

    // Replaces the whole content.
    void assign(const std::uint8_t *data, std::size_t size);
    // Writes `size` bytes at `offset`, the file growing as far as they reach; what lies between
    // its old end and `offset` is a hole of zeros.
    void writeAt(std::uint64_t offset, const std::uint8_t *data, std::size_t size);
    const std::string &path() const { return filePath; }

private:
    fat::FileDescriptor fd;
    std::string filePath;
};

} // namespace fuzzing
