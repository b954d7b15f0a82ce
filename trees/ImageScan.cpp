#include "ImageScan.h"

#include "ConsoleLine.h"
#include "CutShortImage.h"
#include "ImageFileLock.h"
#include "TreeListing.h"
#include "VisibleName.h"
#include "Volume.h"

#include <exception>
#include <map>
#include <optional>
#include <utility>

namespace trees {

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
    return scanVolumeAt(path, fat::ImageRange::wholeFile());
}

ImageScan::Outcome ImageScan::scanVolumeAt(const std::string &path, const fat::ImageRange &range) const
{
    // A build holds its image exclusively until it ends; a half-written volume is not listed.
    const ImageFileLock lock(path, ImageFileLock::Mode::Shared);
    if (lock.inUse()) {
        writeLine(buildRunningSentence);
        return Outcome::Busy;
    }

    // Lines that name host paths are one line each, whatever the path holds.
    writeLine(visibleName(path));
    if (!lock.isHeld()) {
        reportUnreadable(lock.reason());
        return Outcome::Unreadable;
    }
    std::size_t failures = 0;
    try {
        fat::Volume volume(path, range, fat::Volume::Access::ReadOnly);
        if (const std::optional<std::string> cutShort = cutShortReason(volume)) {
            reportUnreadable(*cutShort);
            return Outcome::Unreadable;
        }
        // Every folder is opened once: folders whose chains meet are said as such.
        volume.detectCrossLinks();
        failures = fs_scan(volume, "./");
        volume.close();
    } catch (const std::exception &e) {
        reportUnreadable(e.what());
        return Outcome::Unreadable;
    }
    return failures == 0 ? Outcome::Listed : Outcome::Incomplete;
}

std::size_t ImageScan::fs_scan(const fat::Volume &volume, const std::string &path, const std::string &symbol) const
{
    // The folders listed but not yet left, by their address in the listing ("" for the first, a
    // number for each below it): each is opened through its entry in its parent's listing,
    // never by a walk from the root.
    struct Folder
    {
        std::string path;   // "./a/b", for the lines that name what lies in it
        std::optional<fat::DirectoryEntry> entry;
        std::optional<fat::DirectoryHandle> handle;
    };
    std::map<std::string, Folder> folders;
    folders[""] = Folder{path, std::nullopt, volume.openDirectory(path)};
    std::size_t entriesNoOtherReaderSees = 0;
    std::size_t foldersMet = 0;
    const auto entries = [&](const std::string &address) {
        Folder &folder = folders.at(address);
        if (!folder.handle)
            folder.handle = volume.openDirectory(*folder.entry);
        std::vector<TreeEntry> found;
        for (fat::DirectoryEntry &entry : volume.entries(*folder.handle)) {
            // Listed as it is, with a line that says why other readers will not show it.
            if (!entry.problem.empty()) {
                ++entriesNoOtherReaderSees;
                console::printFailureLine(inside(folder.path, entry.name) + ": " + entry.problem);
                found.push_back(TreeEntry{std::move(entry.name), false, {}, {}});
                continue;
            }
            // Anything the volume does not call a file is looked into, as a directory would be.
            const bool descend = entry.type != fat::EntryType::File;
            std::string below;
            if (descend) {
                below = std::to_string(++foldersMet);
                folders[below] = Folder{inside(folder.path, entry.name), entry, std::nullopt};
            }
            found.push_back(TreeEntry{std::move(entry.name), descend, std::move(below), {}});
        }
        return found;
    };
    // A folder whose lines are all written is not needed again: the volume lets go of it.
    const auto leave = [&volume, &folders](const std::string &address) {
        const auto folder = folders.find(address);
        if (folder->second.handle)
            volume.forgetDirectory(*folder->second.handle);
        folders.erase(folder);
    };
    const std::size_t unlisted = TreeListing(entries, writeLine, leave).list("", symbol);
    return unlisted + entriesNoOtherReaderSees;
}

std::string ImageScan::unreadableLine(const std::string &reason)
{
    // The path line stands just above, and the reason names the file again.
    return "Cannot list this image: " + reason;
}

void ImageScan::reportUnreadable(const std::string &reason) const
{
    writeLine(unreadableLine(visibleName(reason)));
}

} // namespace trees
