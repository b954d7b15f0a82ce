// Arbitrary bytes opened as a volume: the summary, every directory listed depth first, every
// file read. A refusal with a reason is a good end; anything else is a finding.
//
// The same bytes are then opened again as a range in the middle of a bigger file, with other
// bytes in front of the range and a copy of the input right after it, as a partition sits between
// others: the walk must see exactly what it saw in the file of its own, or a read left the range.
// The range one byte shorter than the boot sector claims must be refused as a partition.
#include "MemoryImage.h"
#include "VolumeWalk.h"

#include "Volume.h"
#include "VolumeLargerThanContainer.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <vector>

namespace {

// Where the range starts in the bigger file: past a sector of bytes that are no volume's.
constexpr std::uint64_t rangeStart = 4096;

struct Seen
{
    std::uint64_t claimedBytes = 0;
    std::uint32_t usedClusters = 0;
    fuzzing::WalkReport walk;
};

std::optional<Seen> walked(const std::string &path, const fat::ImageRange &range)
{
    try {
        fat::Volume volume(path, range, fat::Volume::Access::ReadOnly);
        const fat::VolumeSummary summary = volume.summary();
        Seen seen{summary.sizeBytes(), summary.usedClusters, fuzzing::walkVolume(volume)};
        volume.close();
        return seen;
    } catch (const fat::Error &) {
        // The volume was refused, or its root could not be listed: both are clear failures.
        return std::nullopt;
    }
}

bool same(const Seen &a, const Seen &b)
{
    return a.claimedBytes == b.claimedBytes && a.usedClusters == b.usedClusters
        && a.walk.directoriesListed == b.walk.directoriesListed && a.walk.filesRead == b.walk.filesRead
        && a.walk.bytesRead == b.walk.bytesRead && a.walk.contentHash == b.walk.contentHash
        && a.walk.failures.size() == b.walk.failures.size();
}

void checkBoundedRange(const std::uint8_t *data, std::size_t size, const std::optional<Seen> &alone)
{
    static fuzzing::MemoryImage container;
    const std::vector<std::uint8_t> before(rangeStart, 0xA5);
    container.assign(before.data(), before.size());
    container.writeAt(rangeStart, data, size);
    container.writeAt(rangeStart + size, data, size);
    // The range ends where the input does, so it reads as the file of its own did; a partition
    // must hold the whole volume, a firmware payload may end before it, as built ones do.
    const bool holdsTheVolume = alone && alone->claimedBytes <= size;
    const fat::ImageRange range = holdsTheVolume ? fat::ImageRange::partition(rangeStart, size)
                                                 : fat::ImageRange::firmwarePayload(rangeStart, size);
    const std::optional<Seen> inRange = walked(container.path(), range);
    if (alone.has_value() != inRange.has_value() || (alone && !same(*alone, *inRange)))
        std::abort();   // the range read otherwise than the file of its own
    // A range shorter than a boot sector is refused for that before its claim is read.
    if (!alone || alone->claimedBytes <= 512)
        return;
    try {
        fat::Volume tooSmall(container.path(), fat::ImageRange::partition(rangeStart, alone->claimedBytes - 1),
                             fat::Volume::Access::ReadOnly);
    } catch (const fat::VolumeLargerThanContainer &) {
        return;
    }
    std::abort();   // a partition too small for its volume was opened
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static fuzzing::MemoryImage image;
    image.assign(data, size);
    const std::optional<Seen> alone = walked(image.path(), fat::ImageRange::wholeFile());
    checkBoundedRange(data, size, alone);
    return 0;
}
