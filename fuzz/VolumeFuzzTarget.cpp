// Arbitrary bytes opened as a volume: the summary, every directory listed depth first, every
// file read. A refusal with a reason is a good end; anything else is a finding.
#include "MemoryImage.h"
#include "VolumeWalk.h"

#include "Volume.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static fuzzing::MemoryImage image;
    image.assign(data, size);
    try {
        fat::Volume volume(image.path(), fat::Volume::Access::ReadOnly);
        volume.summary();
        fuzzing::walkVolume(volume);
        volume.close();
    } catch (const fat::Error &) {
        // The volume was refused, or its root could not be listed: both are clear failures.
    }
    return 0;
}
