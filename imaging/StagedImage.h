#pragma once

#include "OutputFile.h"

#include <cstdint>
#include <string>

namespace imaging {

// A scratch file beside an output path, for a trial volume that is never kept (the tree counted
// into a volume of one size, to find the smallest that holds it). It is a replacement of the
// output that is never put in place: no name where the system allows, else the name every new
// file of a build has, which the next build removes when a kill left it. Removed when it goes.
class StagedImage
{
public:
    explicit StagedImage(const std::string &finalPath);

    const std::string &path() const { return scratch.workingPath(); }

private:
    output::ReplacingFile scratch;
};

// Writes `size` bytes of zeros as a file that takes no disk space until written (a hole), or
// copies `source` keeping its holes; both replace what `path` held.
void makeEmptyFile(const std::string &path, std::uint64_t size);
void copyKeepingHoles(const std::string &source, const std::string &path);

} // namespace imaging
