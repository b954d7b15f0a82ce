#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fat {

// Where the bytes of a new file come from: a host file for the tree copy, memory for tests.
class ByteSource
{
public:
    virtual ~ByteSource() = default;
    // The number of bytes the file will hold, known before any of them is read.
    virtual std::uint64_t size() const = 0;
    // Reads up to `length` bytes; 0 means the source has ended. Throws Error on failure.
    virtual std::size_t read(std::uint8_t *buffer, std::size_t length) = 0;
    // Names the source in a reason, e.g. its host path.
    virtual std::string description() const = 0;
    // An open host file the system can copy from without passing the bytes through the
    // program, positioned where read() would go on; -1 when there is none.
    virtual int fileDescriptor() const { return -1; }
};

class MemorySource : public ByteSource
{
public:
    explicit MemorySource(const std::vector<std::uint8_t> &bytes)
        : data(bytes)
    {
    }
    std::uint64_t size() const override { return data.size(); }
    std::size_t read(std::uint8_t *buffer, std::size_t length) override;
    std::string description() const override { return "data in memory"; }

private:
    const std::vector<std::uint8_t> &data;
    std::size_t position = 0;
};

} // namespace fat
