#include "ImageScan.h"

#include "ImageFileLock.h"
#include "TreeListing.h"
#include "Volume.h"

#include <exception>
#include <utility>

namespace {

std::string inside(const std::string &directory, const std::string &name)
{
    return !directory.empty() && directory.back() == '/' ? directory + name : directory + "/" + name;
}

} // namespace

const std::string ImageScan::buildRunningSentence = "An image is being built; scan again when it has finished.";

ImageScan::ImageScan(LineSink lineSink)
    : writeLine(std::move(lineSink))
{
}

ImageScan::Outcome ImageScan::scan_image(const std::string &path) const
{
    return scanVolumeAt(path, 0);
}

ImageScan::Outcome ImageScan::scanVolumeAt(const std::string &path, std::uint64_t volumeOffset) const
{
    // A build holds its image exclusively until it ends; a half-written volume is not listed.
    const ImageFileLock lock(path, ImageFileLock::Mode::Shared);
    if (lock.inUse()) {
        writeLine(buildRunningSentence);
        return Outcome::Busy;
    }

    writeLine(path);
    if (!lock.isHeld()) {
        reportUnreadable(lock.reason());
        return Outcome::Unreadable;
    }
    try {
        fat::Volume volume(path, volumeOffset);
        fs_scan(volume, "./");
        volume.close();
    } catch (const std::exception &e) {
        reportUnreadable(e.what());
        return Outcome::Unreadable;
    }
    return Outcome::Listed;
}

void ImageScan::fs_scan(const fat::Volume &volume, const std::string &path, const std::string &symbol) const
{
    const auto entries = [&volume](const std::string &directory) {
        std::vector<TreeEntry> found;
        for (const fat::DirectoryEntry &entry : volume.list(directory)) {
            // Anything the volume does not call a file is looked into, as a directory would be.
            found.push_back(TreeEntry{entry.name, entry.type != fat::EntryType::File, inside(directory, entry.name), {}});
        }
        return found;
    };
    TreeListing(entries, writeLine).list(path, symbol);
}

std::string ImageScan::unreadableLine(const std::string &reason)
{
    // The path line stands just above, and the reason names the file again.
    return "Cannot list this image: " + reason;
}

void ImageScan::reportUnreadable(const std::string &reason) const
{
    writeLine(unreadableLine(reason));
}
