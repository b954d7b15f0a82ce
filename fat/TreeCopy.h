#pragma once

#include "Volume.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace fat {

struct SkippedEntry
{
    std::string hostPath;
    std::string reason;
};

struct CopyReport
{
    std::vector<SkippedEntry> skipped;
    std::uint64_t filesCopied = 0, directoriesCreated = 0, bytesCopied = 0;
};

// Copies everything below `sourceFolder` into the root of `volume` at the same relative paths,
// hidden entries included, visiting each folder's entries sorted by name. Existing directories are
// merged into. Symbolic links are followed, except one that leads back to its own ancestor;
// broken links, FIFOs, sockets, devices and the volume's own image file are skipped and reported.
// Throws DestinationExistsError when a name is already taken, Error for every other failure.
CopyReport copyTree(const std::filesystem::path &sourceFolder, Volume &volume);

} // namespace fat
