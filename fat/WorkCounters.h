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
    std::uint64_t imageWrites = 0;         // system calls that write into an image (pwrite, copy_file_range)
    std::uint64_t imageBytesRead = 0;      // bytes read from an image by pread
    std::uint64_t hostExaminations = 0;    // stat, lstat and fstat calls on host entries by a tree copy
    std::uint64_t hostFolderListings = 0;  // host folders read (opendir to the end)
    std::uint64_t hostFileReads = 0;       // read calls on host files, by the copy and by the reader ahead
    std::uint64_t readAheadHandoffs = 0;   // batches of files read ahead passed to the copy's thread
    std::uint64_t imageBytesWritten = 0;   // bytes written into images (the volume, scratch volumes)
    std::uint64_t nameKeysMade = 0;        // case-folded copies of names (nameKey)
    std::uint64_t walksFromRoot = 0;       // directory paths followed from the root, component by component
    // Bytes of FATs, cluster lists and directories held in memory now, and the most held at once:
    // what a build's memory grows with, if anything grows with the size of a volume or of a file,
    // or with the number of files.
    std::uint64_t bytesHeld = 0;
    std::uint64_t mostBytesHeld = 0;
};

inline thread_local WorkCounters workCounters;

} // namespace fat
