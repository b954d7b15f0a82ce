/*
 * Copies a file by walking its data ranges and passing on the blocks that hold a nonzero byte. The
 * source says where data begins and ends, and a callback does the writing, so the loop knows
 * nothing of the target.
 */
#include "SparseCopy.h"

#include "Error.h"

#include <algorithm>
#include <vector>

namespace imaging {

namespace {

// Large enough that a volume of gigabytes costs few reads, small enough that a block of zeros
// inside written data is still found and left a hole.
constexpr std::size_t blockBytes = 1 << 20;

bool allZero(const std::uint8_t *bytes, std::size_t length)
{
    return std::all_of(bytes, bytes + length, [](std::uint8_t byte) { return byte == 0; });
}

} // namespace

std::uint64_t copySparse(InputFile &source, std::uint64_t offset, const CopyWriter &write)
{
    const std::uint64_t size = source.size();
    std::vector<std::uint8_t> block(static_cast<std::size_t>(std::min<std::uint64_t>(blockBytes, size)));
    std::uint64_t written = 0;
    for (std::uint64_t at = source.dataFrom(0); at < size; at = source.dataFrom(at)) {
        // At least one byte past `at`, so the loop moves on even when the reported hole starts at
        // `at` itself.
        const std::uint64_t dataEnd = std::max(source.holeFrom(at), at + 1);
        while (at < dataEnd) {
            const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(dataEnd - at, block.size()));
            const std::size_t got = source.readAt(at, block.data(), want);
            // `want` is at least 1 here, so zero bytes read means the file now ends before the
            // size taken at the start.
            if (got == 0)
                throw fat::Error(fat::ErrorKind::HostIo, source.name() + " became shorter while it was copied");
            // Only a piece that is zero throughout is skipped; one nonzero byte hands over all of
            // it.
            if (!allZero(block.data(), got)) {
                write(offset + at, block.data(), got);
                written += got;
            }
            at += got;
        }
    }
    return written;
}

std::uint64_t copySparse(const std::string &sourcePath, output::ReplacingFile &out, std::uint64_t offset)
{
    InputFile source(sourcePath);
    // `at` already includes `offset`, so it is not added again.
    return copySparse(source, offset, [&out](std::uint64_t at, const std::uint8_t *bytes, std::size_t length) {
        out.writeAt(at, bytes, length);
    });
}

} // namespace imaging
