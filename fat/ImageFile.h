#pragma once

#include "FileDescriptor.h"
#include "HostFileId.h"
#include "ImageRange.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace fat {

// The one place where the engine touches the image file. Bytes past the end of the file read as
// zeros and a write past the end extends the file to the end of that write, never further, so a
// volume shorter than its boot sector declares behaves as a whole one. Every read and write stays
// inside the range of the file it was opened on: past the range's end, bytes read as zeros as
// past the file's, and a write is refused before anything is written.
class ImageFile
{
public:
    // Offsets below count from the range's offset, where the volume begins (0 for a volume image,
    // the partition's first byte in a disk image, the header's length for the payload of a
    // firmware image). Throws Error.
    ImageFile(const std::string &path, bool writable, const ImageRange &range);
    // The volume from byte `start` to the end of the file.
    ImageFile(const std::string &path, bool writable, std::uint64_t start = 0);
    ImageFile(const ImageFile &) = delete;
    ImageFile &operator=(const ImageFile &) = delete;

    // Every read, write and copy comes after the staged bytes reach the file, so each sees them.
    // Small reads are served from a window of the file read ahead in one piece, so reading the
    // files of a folder one after the other costs a system call per window, not per file.
    void read(std::uint64_t offset, void *buffer, std::size_t length) const;
    void write(std::uint64_t offset, const void *buffer, std::size_t length);
    // Room for `length` bytes (at most stagingCapacity) bound for `offset`, for the caller to fill
    // at once. Pieces staged back to back reach the file in one write: when a piece that does not
    // follow them is staged, before any other read, write or copy, or at flush() or close().
    // Many small files thus cost one write instead of one each.
    static constexpr std::size_t stagingCapacity = 1024 * 1024;
    // The block size assumed of the host's file system where zeros are left unwritten so that the
    // file keeps holes: only zeros filling whole blocks of it make a hole.
    static constexpr std::uint64_t hostBlockSize = 4096;
    static std::uint64_t roundedUpToHostBlock(std::uint64_t offset)
    {
        return (offset + hostBlockSize - 1) / hostBlockSize * hostBlockSize;
    }
    std::uint8_t *stage(std::uint64_t offset, std::size_t length);
    void flush() const;   // throws Error
    // Copies up to `length` bytes from the current position of the host file `sourceFd` to
    // `offset` inside the system, and returns how many (0 when the source has ended). Nothing
    // when the system cannot copy between the two files; the caller then reads and writes.
    std::optional<std::size_t> copyFrom(int sourceFd, std::uint64_t offset, std::size_t length);
    void close();   // flushes; throws Error when the system reports a failure

    const std::string &path() const { return filePath; }
    // The bytes from the start of the range to the end of the file or of the range, whichever
    // comes first.
    std::uint64_t size() const { return fileSize; }
    // Where the volume begins in the file.
    std::uint64_t startOffset() const { return bounds.offset; }
    const ImageRange &range() const { return bounds; }
    HostFileId id() const { return fileId; }
    bool isWritable() const { return writable; }

    // Called with the image's path, offset and length before every write or copy into any
    // image, so a test can act at an exact moment of a build; an exception it throws fails that
    // write. None is set in the program. Set it only while no image is being written.
    using WriteProbe = std::function<void(const std::string &path, std::uint64_t offset, std::size_t length)>;
    static void setWriteProbe(WriteProbe probe);

private:
    [[noreturn]] void fail(const std::string &what) const;
    void probe(std::uint64_t offset, std::size_t length) const;
    // Throws Error when `length` bytes at `offset` would leave the range.
    void requireInRange(std::uint64_t offset, std::uint64_t length) const;
    void writeNow(std::uint64_t offset, const void *buffer, std::size_t length) const;
    void readNow(std::uint64_t offset, std::uint8_t *out, std::size_t length) const;
    bool readFromWindow(std::uint64_t offset, void *buffer, std::size_t length) const;

    std::string filePath;
    FileDescriptor fd;
    ImageRange bounds;
    bool writable = false;
    // Mutable because a read, const, first writes the staged bytes out.
    mutable std::uint64_t fileSize = 0;
    HostFileId fileId;
    std::unique_ptr<std::uint8_t[]> staging;   // taken at the first stage()
    mutable std::uint64_t stagedOffset = 0;
    mutable std::size_t stagedLength = 0;
    mutable std::unique_ptr<std::uint8_t[]> window;   // taken at the first small read
    mutable std::uint64_t windowOffset = 0;
    mutable std::size_t windowLength = 0;   // 0 after any write: the window no longer holds the file
    mutable std::size_t windowFill;         // how much the next refill reads
};

} // namespace fat
