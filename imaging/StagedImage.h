#pragma once

#include <cstdint>
#include <string>

// A volume image built beside its final path and renamed over it once whole, so a build that
// fails (a tree too large for the size asked, a template that is no volume) leaves the path as it
// was. Removed unless committed.
class StagedImage
{
public:
    explicit StagedImage(const std::string &finalPath);
    ~StagedImage();
    StagedImage(const StagedImage &) = delete;
    StagedImage &operator=(const StagedImage &) = delete;

    const std::string &path() const { return temporary; }
    void commit();

private:
    std::string target;
    std::string temporary;
};

// Writes `size` bytes of zeros as a file that takes no disk space until written (a hole), or
// copies `source` keeping its holes; both replace what `path` held.
void makeEmptyFile(const std::string &path, std::uint64_t size);
void copyKeepingHoles(const std::string &source, const std::string &path);
