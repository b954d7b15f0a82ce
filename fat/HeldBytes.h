#pragma once

#include "WorkCounters.h"

#include <algorithm>
#include <cstdint>

namespace fat {

// Notes that `bytes` are held for a moment on top of what is held for longer (a list handed back
// to the caller), for the most held at once.
inline void noteBytesHeldBriefly(std::uint64_t bytes)
{
    workCounters.mostBytesHeld = std::max(workCounters.mostBytesHeld, workCounters.bytesHeld + bytes);
}

// Counts `bytes` in workCounters.bytesHeld for as long as it lives, beside the buffer it stands for.
class HeldBytes
{
public:
    explicit HeldBytes(std::uint64_t bytes)
        : count(bytes)
    {
        noteBytesHeldBriefly(count);
        workCounters.bytesHeld += count;
    }
    // A test may have set the counters to zero meanwhile: they never wrap below it.
    ~HeldBytes() { workCounters.bytesHeld -= std::min(count, workCounters.bytesHeld); }
    HeldBytes(const HeldBytes &) = delete;
    HeldBytes &operator=(const HeldBytes &) = delete;

private:
    std::uint64_t count;
};

} // namespace fat
