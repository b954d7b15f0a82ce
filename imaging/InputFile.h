#pragma once

#include "FileDescriptor.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace imaging {

// A file read from start to end in pieces; refused at once when it is not a regular file, so a
// FIFO never holds the caller up. Errors carry the path and the system's reason.
class InputFile
{
public:
    explicit InputFile(const std::string &path);
    InputFile(const InputFile &) = delete;
    InputFile &operator=(const InputFile &) = delete;

    // The path it was opened by, as errors name it.
    const std::string &name() const { return path; }
    // The file's length when it was opened.
    std::uint64_t size() const { return length; }

    // Up to `capacity` bytes from where the last read ended; 0 at the end.
    std::size_t read(std::uint8_t *into, std::size_t capacity);
    // Fills `into` whole unless the file ends first; returns how much it filled.
    std::size_t readFully(std::uint8_t *into, std::size_t capacity);

    // Up to `capacity` bytes from `offset`, leaving the position read() goes on from alone; 0 at
    // the end.
    std::size_t readAt(std::uint64_t offset, std::uint8_t *into, std::size_t capacity);
    // Where the system says the next bytes that may be other than zero start, at or after
    // `offset`, and where the next hole (a range that reads as zeros and takes no disk) starts.
    // With nothing left but a hole, dataFrom() gives the size; on a system that cannot tell,
    // everything is data. Both leave the position alone.
    std::uint64_t dataFrom(std::uint64_t offset) const;
    std::uint64_t holeFrom(std::uint64_t offset) const;

private:
    std::string path;
    fat::FileDescriptor fd;
    std::uint64_t length = 0;
};

} // namespace imaging
