#pragma once

#include "ImageRange.h"

#include <cstdint>
#include <functional>
#include <string>

namespace fat { class Volume; }

namespace trees {

// Lists the tree inside a FAT volume image: the image's path, then one line per entry by the
// tree-listing rule. A scan only reads: the image is opened read-only and its permission bits
// are left as they are. Paths are host bytes, lines UTF-8.
class ImageScan
{
public:
    using LineSink = std::function<void(const std::string &line)>;

    enum class Outcome {
        Listed,     // the path line and the tree were written
        Incomplete, // the same, but a folder below the root could not be listed, or an entry is one other
                    // readers skip (said on standard output)
        Busy,       // a build holds the image; only the refusal sentence was written
        Unreadable, // the path line and a failure report were written
    };

    // What the user reads when a build holds the image.
    static const std::string buildRunningSentence;
    // The line that follows the path line when the image cannot be listed.
    static std::string unreadableLine(const std::string &reason);

    explicit ImageScan(LineSink writeLine);

    Outcome scan_image(const std::string &path) const;
    // The same for the volume in `range` of the file: the payload of a firmware image, whose
    // header the caller has checked, or a partition of a disk image.
    Outcome scanVolumeAt(const std::string &path, const fat::ImageRange &range) const;
    // Writes the lines of the directory `path` inside `volume` ("./" is the root) and of
    // everything below it, one folder held at a time, and returns how many folders below it could
    // not be listed plus how many entries other FAT readers skip (each said in an "Error: " line).
    // A failure to list `path` itself escapes.
    std::size_t fs_scan(const fat::Volume &volume, const std::string &path, const std::string &symbol = {}) const;

private:
    void reportUnreadable(const std::string &reason) const;

    LineSink writeLine;
};

} // namespace trees
