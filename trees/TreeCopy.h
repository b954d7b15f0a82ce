#pragma once

#include "DatePolicy.h"
#include "HostEntry.h"
#include "Volume.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace trees {

namespace host {
class HostTree;
class TreeReadAhead;
}

struct SkippedEntry
{
    std::string hostPath;
    std::string reason;
};

struct CopyReport
{
    std::vector<SkippedEntry> skipped;
    std::uint64_t filesCopied = 0, directoriesCreated = 0, bytesCopied = 0;
    // By copyTreeOutline: the clusters the files' bytes would have taken.
    std::uint64_t dataClustersLeftOut = 0;
};

// Copies everything below `sourceFolder` into the root of `volume` at the same relative paths,
// hidden entries included, visiting each folder's entries sorted by name. A directory spelled
// exactly as the host folder is merged into. Symbolic links are followed, except loops (a link to
// a folder that holds the tree or the link, or to one copied already: FolderLoopGuard); broken links, FIFOs, sockets, devices, the volume's own image file
// and the files in `alsoSkip` are skipped and reported. Throws DestinationExistsError when a
// name is already taken, Error for every other failure.
// Each entry's dates come from its host modification time through `dates`. Small files that
// `readAhead` (started on the same folder) has read already are taken from it. The folders of
// `tree`, when it was read from the same folder, are not listed again.
CopyReport copyTree(const std::filesystem::path &sourceFolder, fat::Volume &volume,
                    const std::vector<HostFileToSkip> &alsoSkip = {}, const DatePolicy &dates = {},
                    host::TreeReadAhead *readAhead = nullptr, const host::HostTree *tree = nullptr);

// The same tree with every file made empty, its bytes neither read nor given clusters; the
// clusters they would take are counted in the report instead. A trial volume that only counts
// the clusters of a tree so costs no time and no memory for the size of its files.
// With `tree`, its files are counted by the sizes it found, none opened.
CopyReport copyTreeOutline(const std::filesystem::path &sourceFolder, fat::Volume &volume,
                           const std::vector<HostFileToSkip> &alsoSkip = {}, const DatePolicy &dates = {},
                           const host::HostTree *tree = nullptr);

} // namespace trees
