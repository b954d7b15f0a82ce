#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace fat {

// The bytes of a file that a volume may occupy: from `offset` on, and when the volume sits in a
// container (a partition of a disk, the payload of a firmware image) no further than `length`
// bytes, so nothing of what follows it (the next partition) is ever read or written as the
// volume's. A bare volume file has no length: its end is the file's, read as zeros beyond and
// moved by a write past it.
struct ImageRange
{
    enum class Container {
        WholeFile,         // a volume image; no bound but the file's end
        Partition,         // the volume must fit the partition its boot sector sits in
        FirmwarePayload,   // cut after its last byte in use like a volume file, but never read past
    };

    std::uint64_t offset = 0;
    std::optional<std::uint64_t> length;
    Container container = Container::WholeFile;

    static ImageRange wholeFile() { return {}; }
    static ImageRange partition(std::uint64_t offset, std::uint64_t length)
    {
        return {offset, length, Container::Partition};
    }
    static ImageRange firmwarePayload(std::uint64_t offset, std::uint64_t length)
    {
        return {offset, length, Container::FirmwarePayload};
    }

    // Whether `count` bytes at `at` (counted from `offset`) lie inside the range.
    bool holds(std::uint64_t at, std::uint64_t count) const
    {
        return !length || (at <= *length && count <= *length - at);
    }
    // "its partition", "the firmware image's payload": what a sentence about the bound names.
    std::string containerName() const;
};

} // namespace fat
