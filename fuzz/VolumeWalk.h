#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fat {
class Volume;
}

namespace fuzzing {

struct WalkReport
{
    std::size_t directoriesListed = 0;
    std::size_t filesRead = 0;
    std::uint64_t bytesRead = 0;
    // FNV-1a over every byte read, in the walk's order: two walks that read other bytes differ here.
    std::uint64_t contentHash = 14695981039346656037u;
    // One line per directory or file the engine refused, "path: reason".
    std::vector<std::string> failures;
};

// Visits a volume the way a scan does and then some: lists the root and, depth first, every entry
// that is not a file, and reads every file. A refusal below the root is recorded and the walk
// goes on; a refusal to list the root escapes as fat::Error.
WalkReport walkVolume(const fat::Volume &volume);

} // namespace fuzzing
