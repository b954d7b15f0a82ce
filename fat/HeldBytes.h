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
    // Handed on with the buffer it stands for, which is then counted once.
    HeldBytes(HeldBytes &&other) noexcept
        : count(other.count)
    {
        other.count = 0;
    }
    // A test may have set the counters to zero meanwhile: they never wrap below it.
    ~HeldBytes() { release(count); }
    HeldBytes(const HeldBytes &) = delete;
    HeldBytes &operator=(const HeldBytes &) = delete;
    HeldBytes &operator=(HeldBytes &&) = delete;

    // The buffer grew or shrank to `bytes`.
    void change(std::uint64_t bytes)
    {
        if (bytes > count) {
            noteBytesHeldBriefly(bytes - count);
            workCounters.bytesHeld += bytes - count;
        } else {
            release(count - bytes);
        }
        count = bytes;
    }

private:
    static void release(std::uint64_t bytes) { workCounters.bytesHeld -= std::min(bytes, workCounters.bytesHeld); }

    std::uint64_t count;
};

} // namespace fat
