#pragma once

#include <cstdint>
#include <string>

// A scratch file beside an output path, for a trial volume that is never kept (the tree counted
// into a volume of one size, to find the smallest that holds it). Removed when it goes.
class StagedImage
{
public:
    explicit StagedImage(const std::string &finalPath);
    ~StagedImage();
    StagedImage(const StagedImage &) = delete;
    StagedImage &operator=(const StagedImage &) = delete;

    const std::string &path() const { return temporary; }

private:
    std::string target;
    std::string temporary;
};

// Writes `size` bytes of zeros as a file that takes no disk space until written (a hole), or
// copies `source` keeping its holes; both replace what `path` held.
void makeEmptyFile(const std::string &path, std::uint64_t size);
void copyKeepingHoles(const std::string &source, const std::string &path);
