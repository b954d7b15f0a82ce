#pragma once

#include "VolumeGeometry.h"
#include "FatWindows.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace fat {

class ImageFile;

// One FAT entry, decoded once so no other code compares raw values per FAT width.
struct FatEntry
{
    enum class Kind { Free, Next, EndOfChain, Bad, Reserved };
    Kind kind;
    std::uint32_t next = 0;   // for Kind::Next
};

// The file allocation table, read from the first copy a window at a time (FatWindows), so its
// memory does not grow with the volume; close writes what changed to every copy so they end identical.
class FatTable
{
public:
    // A table as found, whose copies are compared (all of them read) to learn whether writeBack()
    // writes only what changed, and whose free clusters are counted; or one formatted a moment
    // ago, whose copies are alike and whose free clusters are those formatting leaves, neither
    // read to find out.
    enum class State { AsFound, JustFormatted };

    // A table over an image it may not write holds all it changes until writeBack().
    FatTable(const VolumeGeometry &geometry, const ImageFile &image);
    FatTable(const VolumeGeometry &geometry, ImageFile &image, State state = State::AsFound);

    FatEntry entry(std::uint32_t cluster) const;

    // The clusters of the chain that starts at `first`, checked for range and loops.
    // Throws Error when the chain leaves the volume, meets a free or bad cluster or loops.
    std::vector<std::uint32_t> chain(std::uint32_t first) const;

    // Takes `count` free clusters, first fit, as one contiguous run when there is one, and links
    // them into a chain ending in an end-of-chain mark. Throws Error when fewer are free.
    std::vector<std::uint32_t> allocate(std::uint32_t count);
    // The same, handing back only the chain's first cluster (0 for none): a file of gigabytes
    // then costs no list of its millions of clusters.
    std::uint32_t allocateChain(std::uint32_t count);
    // Links a new chain behind the last cluster of an existing one.
    void link(std::uint32_t last, std::uint32_t next);
    // Frees the clusters of a chain that was taken but will not be used after all.
    void release(const std::vector<std::uint32_t> &clusters);
    // Frees every cluster of the chain that starts at `first`, as allocateChain linked it.
    void releaseChain(std::uint32_t first);

    // Hands each run of consecutive clusters of the chain from `first` to visit(its first
    // cluster, its length), in order; for a chain this table linked itself, which cannot loop.
    template <typename Visit>
    void forEachRunOf(std::uint32_t first, Visit visit) const
    {
        for (std::uint32_t start = first; start != 0;) {
            std::uint32_t length = 1;
            FatEntry last = entry(start);
            while (last.kind == FatEntry::Kind::Next && last.next == start + length) {
                ++length;
                last = entry(start + length - 1);
            }
            visit(start, length);
            start = last.kind == FatEntry::Kind::Next ? last.next : 0;
        }
    }

    std::uint32_t freeClusters() const;
    // The highest cluster that holds data or a link (neither free nor marked bad); 0 when none.
    std::uint32_t lastUsedCluster() const;
    // The lowest free cluster, where the next allocation looks first; nothing when none is free.
    std::optional<std::uint32_t> firstFreeCluster() const;
    bool isDirty() const { return windows.isChanged(); }
    // Writes the changed windows to every copy; all of it when the copies differed on opening,
    // so they end identical. Untouched windows are not rewritten, so a large empty volume stays
    // sparse in its file.
    void writeBack(ImageFile &image);

private:
    FatTable(const VolumeGeometry &geometry, const ImageFile &image, ImageFile *writable);
    std::uint32_t raw(std::uint32_t cluster) const;
    void setRaw(std::uint32_t cluster, std::uint32_t value);
    void setEndOfChain(std::uint32_t cluster);
    void releaseOne(std::uint32_t cluster);
    bool copiesDiffer(const ImageFile &image) const;
    bool isFree(std::uint32_t cluster) const { return raw(cluster) == 0; }
    std::uint32_t countFree() const;
    // The first cluster of the first free run of `count` clusters, or 0 when there is none.
    std::uint32_t firstRunOf(std::uint32_t count);

    const VolumeGeometry &boot;   // the geometry the table was read with
    mutable FatWindows windows;   // reading a window in is no change to the table
    mutable std::optional<std::uint32_t> freeCount;   // counted at the first question
    std::uint32_t firstFreeHint = 2;   // no cluster below it is free
    // What the last search for a contiguous run learnt: no free run of `runBound` clusters or
    // more starts between the hint and `runSearchFrom`. Taking clusters never lengthens a run,
    // so it holds until clusters are released; without it, a fragmented volume is searched to
    // its end again for every file.
    std::uint32_t runSearchFrom = 0;
    std::uint32_t runBound = 0;   // 0: nothing is known
};

} // namespace fat
