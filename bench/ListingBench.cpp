// Times the tree listing of a host folder and the scan of a volume image of 20,000 entries,
// without the window: what the preview and the scan cost before any pane is drawn.
// Usage: listing_bench [WORK_FOLDER]   Results go to standard error.
#include "DiskTemplate.h"
#include "HostFolder.h"
#include "ImageScan.h"
#include "TreeCopy.h"
#include "TreeListing.h"
#include "Volume.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>

namespace {

namespace fs = std::filesystem;

constexpr int folders = 200;
constexpr int filesPerFolder = 99; // 200 + 200 × 99 = 20,000 entries

// Numbers are zero-padded by adding a leading 1 and cutting it off: d = 7 gives 1007, then "folder
// 007", and f = 7 gives 107, then "07".
void makeTree(const fs::path &root)
{
    for (int d = 0; d < folders; ++d) {
        const fs::path dir = root / ("folder " + std::to_string(1000 + d).substr(1));
        fs::create_directories(dir);
        for (int f = 0; f < filesPerFolder; ++f)
            std::ofstream(dir / ("a file with a long name " + std::to_string(100 + f).substr(1) + ".txt")) << 'x';
    }
}

void makeVolume(const fs::path &tree, const fs::path &image)
{
    const auto blank = blankVolumeTemplate();
    // Opening truncates an image left by an earlier run, so its entries cannot add to the scan's
    // count. The stream is a temporary, flushed and closed at the end of this statement, before
    // Volume opens the same file.
    std::ofstream(image, std::ios::binary).write(reinterpret_cast<const char *>(blank.data()), blank.size());
    fat::Volume volume(image.string(), fat::Volume::Access::ReadWrite);
    trees::copyTree(tree, volume);
    volume.close();
}

template <typename Work>
double millisecondsOf(Work work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    // The steady clock keeps a change of the system time out of the result.
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char *argv[])
{
    const fs::path work = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "tarnwick-listing-bench";
    const fs::path tree = work / "tree";
    const fs::path image = work / "fat16_image.bin";
    // A tree from an earlier run is reused as it stands; one with a different number of entries
    // fails the check at the end.
    if (!fs::exists(tree))
        makeTree(tree);
    makeVolume(tree, image);

    long previewLines = 0, scanLines = 0;
    const trees::TreeListing preview(trees::HostFolder::entries, [&](const std::string &) { ++previewLines; });
    const double previewMs = millisecondsOf([&] { preview.list(tree.string()); });
    const trees::ImageScan scan([&](const std::string &) { ++scanLines; });
    const double scanMs = millisecondsOf([&] { scan.scan_image(image.string()); });

    const long entries = folders * (1 + filesPerFolder);
    std::cerr << "listing of " << entries << " host entries: " << previewMs << " ms, " << previewLines << " lines\n"
              << "scan of " << entries << " volume entries: " << scanMs << " ms, " << scanLines << " lines\n";
    // The listing writes one line per entry, so the preview gives 200 × 100 = 20,000. The scan
    // adds the path line and the template's own 3 entries, giving 20,004. A scan that finds the
    // image unreadable at the start writes just the path and the reason, 2 lines, and so ends in
    // failure here.
    return previewLines == entries && scanLines == entries + 4 ? EXIT_SUCCESS : EXIT_FAILURE;
}
