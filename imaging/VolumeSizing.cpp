#include "VolumeSizing.h"

#include "Error.h"
#include "ImageFile.h"
#include "StagedImage.h"
#include "Volume.h"

#include <algorithm>
#include <map>
#include <stdexcept>
#include <sys/stat.h>

namespace imaging {

namespace {

// A scratch volume this many clusters large holds the folders of any likely tree (its files take
// none there) while its FAT stays small in memory; a tree whose folders do not fit is counted
// again in the largest volume of the width.
constexpr std::uint64_t scratchClusters = std::uint64_t{1} << 20;

// The bytes of every file the copy would take from `folder` of the tree, links followed as the
// copy follows them: a floor under what any width must hold.
std::uint64_t fileBytes(const trees::host::HostTree &tree, const trees::host::HostTree::Folder &folder,
                        const std::vector<trees::HostFileToSkip> &skip)
{
    if (folder.failure)
        return 0;
    std::uint64_t total = 0;
    for (const trees::host::HostTree::Entry &entry : folder.entries) {
        if (entry.folder != trees::host::HostTree::notListed)
            total += fileBytes(tree, tree.folder(entry.folder), skip);
        else if (!entry.failure && entry.examined.kind == trees::HostEntry::Kind::File
                 && trees::fileToSkip(entry.examined.id(), skip) == nullptr)
            total += entry.examined.status.size;
    }
    return total;
}

// The tree does not fit even in the largest volume of a width and cluster size.
class DoesNotFit : public fat::Error
{
public:
    explicit DoesNotFit(const std::string &sentence)
        : fat::Error(fat::ErrorKind::NoSpace, sentence)
    {
    }
};

// Clusters the tree takes in a volume of this width and cluster size: everything in use after
// building it, the root's own cluster on FAT32 included.
class ClusterCounter
{
public:
    ClusterCounter(const trees::host::HostTree &hostTree, const std::string &output,
                   const std::vector<trees::HostFileToSkip> &filesToSkip, const trees::DatePolicy &datePolicy,
                   const fat::FormatShape &volumeShape)
        : tree(hostTree)
        , outputPath(output)
        , skip(filesToSkip)
        , dates(datePolicy)
        , shape(volumeShape)
    {
    }

    std::uint64_t clustersNeeded(fat::FatType type, std::uint32_t clusterBytes)
    {
        const auto key = std::make_pair(type, clusterBytes);
        const auto known = counted.find(key);
        if (known != counted.end())
            return known->second;
        const std::optional<fat::SizeRange> range = fat::sizeRange(type, clusterBytes, shape);
        if (!range)
            throw fat::Error(fat::ErrorKind::BadSetting, std::string(fat::fatTypeName(type)) + " cannot have "
                                                             + std::to_string(clusterBytes) + "-byte clusters");
        const std::optional<std::uint64_t> scratch = fat::smallestSizeFor(type, clusterBytes, scratchClusters, shape);
        std::uint64_t used = 0;
        bool done = false;
        if (scratch && *scratch < range->largest) {
            try {
                used = countIn(*scratch, type, clusterBytes);
                done = true;
            } catch (const fat::Error &e) {
                if (e.kind() != fat::ErrorKind::NoSpace)
                    throw;
                // Too small a scratch volume; counted again in the largest below.
            }
        }
        if (!done) {
            try {
                used = countIn(range->largest, type, clusterBytes);
            } catch (const fat::Error &e) {
                if (e.kind() != fat::ErrorKind::NoSpace)
                    throw;
                throw DoesNotFit(std::string("the folder does not fit in any ") + fat::fatTypeName(type) + " volume with "
                                 + std::to_string(clusterBytes) + "-byte clusters: " + e.what());
            }
        }
        counted[key] = used;
        return used;
    }

    std::uint64_t bytesOfFiles() const
    {
        return tree.rootIsFolder() ? fileBytes(tree, tree.root(), skip) : 0;
    }

private:
    std::uint64_t countIn(std::uint64_t size, fat::FatType type, std::uint32_t clusterBytes)
    {
        const fat::VolumeGeometry layout = fat::planLayout(fat::FormatRequest{size, type, clusterBytes, shape});
        StagedImage scratch(outputPath);
        writeBlankVolume(scratch.path(), fat::formatVolume(layout, fat::FormatIdentity{}));
        fat::Volume volume(scratch.path(), fat::Volume::JustFormatted{});
        // The files' clusters are counted, not taken: only names and folders need a volume to count.
        const trees::CopyReport outline = trees::copyTreeOutline(tree.rootPath(), volume, skip, dates, &tree);
        const fat::VolumeSummary summary = volume.summary();
        volume.close();
        return summary.usedClusters + outline.dataClustersLeftOut;
    }

    const trees::host::HostTree &tree;
    std::string outputPath;
    std::vector<trees::HostFileToSkip> skip;
    trees::DatePolicy dates;
    fat::FormatShape shape;
    std::map<std::pair<fat::FatType, std::uint32_t>, std::uint64_t> counted;
};

struct Fitting
{
    fat::FatType type;
    std::uint32_t clusterBytes;
    std::uint64_t size;
};

// The smallest size of one width holding the tree. Without a fixed cluster size the cluster size
// follows mkfs.fat's choice for the size found, which is looked for again until the two agree.
std::optional<Fitting> smallestFitting(ClusterCounter &counter, fat::FatType type, const VolumeOptions &options)
{
    // Start from the cluster size mkfs.fat gives the smallest volumes of the width: one sector
    // on FAT32, four on FAT12/16.
    const fat::FormatShape shape = options.shape();
    std::uint32_t clusterBytes = options.clusterBytes ? *options.clusterBytes
                                                      : (type == fat::FatType::Fat32 ? 1 : 4) * shape.bytesPerSector;
    for (int round = 0; round < 8; ++round) {
        if (!fat::sizeRange(type, clusterBytes, shape))
            return std::nullopt;
        const std::uint64_t used = counter.clustersNeeded(type, clusterBytes);
        const std::uint64_t spare = (options.freeBytes + clusterBytes - 1) / clusterBytes;
        const std::optional<std::uint64_t> size = fat::smallestSizeFor(type, clusterBytes, used + spare, shape);
        if (!size) {
            // More clusters than the width can number (much free space asked): larger clusters.
            const std::uint32_t larger
                = std::max(clusterBytes * 2, fat::defaultClusterBytes(type, (used + spare) * clusterBytes, shape));
            if (options.clusterBytes || larger > 65536)
                return std::nullopt;
            clusterBytes = larger;
            continue;
        }
        if (options.clusterBytes)
            return Fitting{type, clusterBytes, *size};
        const std::uint32_t chosen = fat::defaultClusterBytes(type, *size, shape);
        if (chosen == clusterBytes)
            return Fitting{type, clusterBytes, *size};
        clusterBytes = chosen;
    }
    return std::nullopt;
}

fat::VolumeGeometry automaticLayout(const VolumeOptions &options, ClusterCounter &counter)
{
    std::vector<fat::FatType> widths;
    if (options.type)
        widths = {*options.type};
    else
        widths = {fat::FatType::Fat12, fat::FatType::Fat16, fat::FatType::Fat32};
    const std::uint64_t floor = counter.bytesOfFiles() + options.freeBytes;
    std::optional<Fitting> best;
    for (fat::FatType type : widths) {
        // A width whose largest volume is smaller than the files alone is not tried.
        const std::uint32_t largestClusters = options.clusterBytes ? *options.clusterBytes : 64 * 1024;
        const std::optional<fat::SizeRange> range = fat::sizeRange(type, largestClusters, options.shape());
        if (!options.type && range && range->largest < floor)
            continue;
        std::optional<Fitting> fitting;
        try {
            fitting = smallestFitting(counter, type, options);
        } catch (const DoesNotFit &) {
            if (options.type)
                throw;
        }
        if (!fitting)
            continue;
        // Without --fat, a width counts only where mkfs.fat would choose it for that size.
        const bool chosenThere = options.type || fat::defaultType(fitting->size, options.clusterBytes, options.shape()) == type;
        if (chosenThere)
            return fat::planLayout(fat::FormatRequest{fitting->size, type, fitting->clusterBytes, options.shape()});
        if (!best || fitting->size < best->size)
            best = fitting;
    }
    // The free space asked counts as much as the folder, and the sentence says so.
    const std::string folderAndFree
        = options.freeBytes ? "the folder with " + fat::sizeTexts({options.freeBytes})[0] + " of free space" : "the folder";
    if (!best)
        throw fat::Error(fat::ErrorKind::NoSpace,
                         options.type ? folderAndFree + " does not fit in any " + fat::fatTypeName(*options.type)
                                 + " volume" + (options.clusterBytes ? " with clusters of that size" : "")
                                      : folderAndFree + " does not fit in any FAT volume");
    return fat::planLayout(fat::FormatRequest{best->size, best->type, best->clusterBytes, options.shape()});
}

} // namespace

fat::VolumeGeometry plannedLayout(const VolumeOptions &options, const trees::host::HostTree &tree,
                                  const std::string &outputPath, const std::vector<trees::HostFileToSkip> &skip,
                                  const trees::DatePolicy &dates)
{
    if (!options.autoSize)
        return fat::planLayout(fat::FormatRequest{*options.sizeBytes, options.type, options.clusterBytes, options.shape()});
    ClusterCounter counter(tree, outputPath, skip, dates, options.shape());
    return automaticLayout(options, counter);
}

void writeBlankVolume(const std::string &path, const fat::BlankVolume &volume)
{
    makeEmptyFile(path, volume.size);
    writeBlankVolume(path, fat::ImageRange::wholeFile(), volume);
}

void writeBlankVolume(const std::string &path, const fat::ImageRange &range, const fat::BlankVolume &volume)
{
    fat::ImageFile image(path, true, range);
    for (const fat::BlankVolume::Piece &piece : volume.pieces)
        image.write(piece.offset, piece.bytes.data(), piece.bytes.size());
    image.close();
}

} // namespace imaging
