#pragma once

#include <cstdint>

namespace fat {

// Steps whose number must grow no faster than the work asked for. Tests read them to catch an
// algorithm gone quadratic without timing anything; the program pays only the increments.
// One set per thread: a build, and a test watching it, run in one thread.
struct WorkCounters
{
    std::uint64_t shortNamesTried = 0;     // 8.3 names checked against a directory's names
    std::uint64_t fatEntriesVisited = 0;   // FAT entries looked at while taking free clusters
};

inline thread_local WorkCounters workCounters;

} // namespace fat
