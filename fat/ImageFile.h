#pragma once

#include "FileDescriptor.h"
#include "HostFileId.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace fat {

// The one place where the engine touches the image file. Bytes past the end of the file read as
// zeros and a write past the end extends the file to the end of that write, never further, so a
// volume shorter than its boot sector declares behaves as a whole one.
class ImageFile
{
public:
    // Offsets below count from byte `start` of the file, where the volume begins (0 for a volume
    // image, the header's length for the payload of a firmware image). Throws Error.
    ImageFile(const std::string &path, bool writable, std::uint64_t start = 0);
    ImageFile(const ImageFile &) = delete;
    ImageFile &operator=(const ImageFile &) = delete;

    void read(std::uint64_t offset, void *buffer, std::size_t length) const;
    void write(std::uint64_t offset, const void *buffer, std::size_t length);
    // Copies up to `length` bytes from the current position of the host file `sourceFd` to
    // `offset` inside the system, and returns how many (0 when the source has ended). Nothing
    // when the system cannot copy between the two files; the caller then reads and writes.
    std::optional<std::size_t> copyFrom(int sourceFd, std::uint64_t offset, std::size_t length);
    void close();   // throws Error when the system reports a failure on close

    const std::string &path() const { return filePath; }
    // The bytes from `start` to the end of the file.
    std::uint64_t size() const { return fileSize; }
    HostFileId id() const { return fileId; }

    // Called with the image's path, offset and length before every write or copy into any
    // image, so a test can act at an exact moment of a build; an exception it throws fails that
    // write. None is set in the program. Set it only while no image is being written.
    using WriteProbe = std::function<void(const std::string &path, std::uint64_t offset, std::size_t length)>;
    static void setWriteProbe(WriteProbe probe);

private:
    [[noreturn]] void fail(const std::string &what) const;
    void probe(std::uint64_t offset, std::size_t length) const;

    std::string filePath;
    FileDescriptor fd;
    std::uint64_t start = 0;
    std::uint64_t fileSize = 0;
    HostFileId fileId;
};

} // namespace fat
