#pragma once

// Only what the interface below needs: the engine's own headers stay out, so Qt code (where
// "slots" is a macro) can include this one.
#include "ByteSource.h"
#include "EntryName.h"
#include "Error.h"
#include "FatTime.h"
#include "FatType.h"
#include "HostFileId.h"
#include "ImageRange.h"
#include "VolumeGeometry.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace fat {

class ClusterWriter;
class Directory;
struct DirectoryRecord;
class FatTable;
class ImageFile;
struct BootSector;

enum class EntryType { File, Directory, Other };

// Where a listed entry sits, so the volume opens it again without a walk: the volume that listed
// it, the first cluster of its directory (0 for the root) and the slot of its short entry there.
struct EntryPlace
{
    std::uint64_t mount = 0;   // the listing volume's mount id; 0 is no volume's
    std::uint32_t directory = 0;
    std::uint32_t slot = 0;
};

struct DirectoryEntry
{
    std::string name;   // UTF-8: the long name if any, else the 8.3 name with its dot
    EntryType type;
    std::uint32_t size = 0;   // as the entry states it; 0 for a directory
    FatTimestamp modified;    // the last-write date and time (no hundredths)
    std::string shortName;    // UTF-8: the 8.3 name with its dot, which finds the entry as well
    // The long name holds an unpaired surrogate: `name` shows it as U+FFFD and finds nothing.
    bool nameIsLossy = false;
    EntryPlace place;
    // Why no other reader would take the entry as this one lists it; empty when any would.
    std::string problem;
};

// A directory of an open volume, as the volume handed it out. Listing it or adding to it costs
// no walk from the root. It names its volume by that volume's mount id, which no other volume
// opened in this process shares: used on another volume, on a closed one or after its directory
// was forgotten, it is refused with an Error. Only a volume makes one.
class DirectoryHandle
{
public:
    bool isRoot() const { return cluster == 0; }

private:
    friend class Volume;
    DirectoryHandle(std::uint64_t mountId, std::uint32_t firstCluster)
        : mount(mountId)
        , cluster(firstCluster)
    {
    }
    std::uint64_t mount;     // the mount id of the volume that handed it out
    std::uint32_t cluster;   // the directory's first cluster; 0 for the root
};

// What makeDirectory leaves: the directory, made now or already there.
struct MadeDirectory
{
    DirectoryHandle directory;
    bool created;
};

// Takes a file's bytes piece by piece as they are read out of the volume.
using ByteSink = std::function<void(const std::uint8_t *data, std::size_t length)>;

// The volume's geometry and what its boot sector, FAT and information sector say about it.
struct VolumeSummary : VolumeGeometry
{
    std::uint32_t hiddenSectors = 0;
    std::uint32_t usedClusters = 0, freeClusters = 0;
    std::string oemName, volumeLabel;   // as stored, trailing blanks removed
    std::uint32_t volumeId = 0;
    // FAT32: what the information sector claims; nothing when the volume has none.
    std::optional<std::uint32_t> fsInfoFreeCount, fsInfoNextFree;
    // The lowest free cluster in the FAT; nothing when none is free.
    std::optional<std::uint32_t> firstFreeCluster;
};

// An entry already in a directory that a new name would be taken for.
struct ExistingEntry
{
    std::string name;   // UTF-8, as listed
    EntryType type;
    bool sameSpelling = false;   // the new name is spelled exactly so
    bool byShortName = false;    // the new name matches this entry's short name, not its long name
};

// Room for new entries in a directory, in 32-byte slots (a long name takes several).
struct DirectoryRoom
{
    std::uint32_t freeAtEnd = 0;   // unused slots after the last one in use, where new entries go
    std::uint32_t canGrowBy = 0;   // slots that clusters added to it could still hold (0 for a fixed root)
};

// Where an image file ends and how far its volume must reach, both as byte offsets in the file
// (a firmware header in front of the volume included). A file that ends before `usedEnd` has lost
// clusters the FAT still hands out to files and folders.
struct ImageExtent
{
    std::uint64_t fileEnd = 0;
    // The end of the last cluster the FAT uses, or of the root directory when it uses none.
    std::uint64_t usedEnd = 0;

    bool isCutShort() const { return fileEnd < usedEnd; }
};

// A FAT volume that starts at the first byte of an image file. Metadata (the FAT and every
// directory touched) lives in memory until close, or for a directory until the volume is told to
// forget it; file contents go straight to the image.
// It is driven through directory handles: the root, then the subdirectories opened from its
// listings or made in it. Names are matched without regard to case; the root's path is "./".
class Volume
{
public:
    enum class Access { ReadOnly, ReadWrite };
    // No host path reaches deeper (PATH_MAX is 4,096 bytes), so every tree a build copies can be
    // listed; deeper, a crafted volume makes a listing whose lines grow with the square of its depth.
    static constexpr std::size_t maxDirectoryDepth = 2048;
    // Files up to this size are read into the image's staging room, where the clusters of files
    // that follow each other go out in one write; a system call per small file cost more than
    // reading it. Larger ones are copied by the kernel, their bytes never passing through here.
    static constexpr std::uint64_t stagedFileLimit = 64 * 1024;

    Volume(const std::string &imagePath, Access access);   // throws Error with a clear reason
    // A volume formatted into a new file of its full size a moment ago, opened to be filled: its
    // FAT copies are alike and its free clusters read as zeros, so neither is read to find out.
    // The zeros after a file's last byte are then left unwritten and the file stays sparse there.
    // Never for a copied blank volume, whose free clusters may hold old bytes that an image must
    // not carry if builds are to be reproducible.
    struct JustFormatted
    {
    };
    Volume(const std::string &imagePath, JustFormatted);
    // The same for a volume just formatted into `range` of a new file, such as a partition of a
    // disk image being written.
    Volume(const std::string &imagePath, const ImageRange &range, JustFormatted);
    // The volume in `range` of the file, such as a partition of a disk image or the payload behind
    // a firmware header (open that one read-only: a change would break the checksums in front of
    // it). Nothing outside the range is read or written. A partition too small for what the boot
    // sector claims is refused with VolumeLargerThanContainer.
    Volume(const std::string &imagePath, const ImageRange &range, Access access);
    // Throws what opening the volume in `range` would throw for its boot sector, reading nothing
    // else: VolumeLargerThanContainer when the volume would run past its partition.
    static void requireBootSectorFits(const std::string &imagePath, const ImageRange &range);
    ~Volume();   // closes if still open; only close() tells of a failure
    Volume(const Volume &) = delete;
    Volume &operator=(const Volume &) = delete;

    // Writes back the FAT (to every copy alike) and the changed directories. Throws Error.
    void close();

    VolumeSummary summary() const;

    ImageExtent extent() const;

    DirectoryHandle root() const;
    // The entries of `directory` in the order they are stored. Throws Error, also when the
    // directory's clusters lie past the end of a cut-short image.
    std::vector<DirectoryEntry> entries(const DirectoryHandle &directory) const;
    // The entry of `directory` named `name` (either spelling, the exact one first). Throws Error
    // when there is none.
    DirectoryEntry find(const DirectoryHandle &directory, const std::string &name) const;
    // Opens the subdirectory `entry`, as entries() or find() gave it. Throws Error when the entry
    // is no directory, lies deeper than maxDirectoryDepth, or shares its clusters with another.
    DirectoryHandle openDirectory(const DirectoryEntry &entry) const;
    // The path of `directory` inside the volume, "./a/b", as reasons print it.
    std::string pathOf(const DirectoryHandle &directory) const;
    // Drops the slots of `directory`, its names and its short-name sets, so a walk or a copy that
    // is done with a folder keeps no memory for it; on a read-write volume its changes are written
    // first, the bytes close() would write. The handle is stale from then on; opening the
    // directory again, from its parent's entry or by path, reads it back from the image, and a
    // name created in it then avoids every name there (names only expected are forgotten). The
    // root stays. Throws Error when the write fails; the directory is then still held.
    void forgetDirectory(const DirectoryHandle &directory) const;

    std::vector<std::uint8_t> readFile(const DirectoryEntry &file) const;
    // The same bytes handed to `sink` in pieces, so memory stays flat whatever the file's size.
    // Throws Error before the first piece when the file's chain is broken or too short, or when
    // its data lies past the end of a cut-short image.
    void readFileTo(const DirectoryEntry &file, const ByteSink &sink) const;

    // What creating `name` in `directory` would meet: the entry a reader would open for that name.
    std::optional<ExistingEntry> entryMatching(const DirectoryHandle &directory, const std::string &name) const;
    DirectoryRoom room(const DirectoryHandle &directory) const;

    // Creation, volumes of every width opened read-write only.
    // Tells `directory` the names about to be created in it, in any order, so that no short name
    // made meanwhile for one of them reads as another.
    void expectNames(const DirectoryHandle &directory, const std::vector<std::string> &names);
    // Creates the directory `name` in `parent`, or finds the one spelled exactly so that is
    // already there. Throws DestinationExistsError when a file has the name, or an entry whose
    // name or short name differs in case only.
    MadeDirectory makeDirectory(const DirectoryHandle &parent, const EntryName &name, const FatTimestamp &stamp);
    // Creates the file `name` in `parent` with the bytes of `source`. Throws
    // DestinationExistsError when the name is taken, Error when there is no room for it.
    void writeFile(const DirectoryHandle &parent, const EntryName &name, ByteSource &source,
                   const FatTimestamp &stamp);

    // The clusters the bytes of `source` take as a file of this volume. Throws Error when a FAT
    // file cannot hold that many bytes.
    std::uint32_t dataClustersFor(const ByteSource &source) const;

    // The same through paths, for callers that start from one ("./a/b"; the root may also be
    // written "", "/" or "."). Each walks from the root once; `name` is one UTF-8 path component.
    DirectoryHandle openDirectory(const std::string &path) const;
    std::vector<DirectoryEntry> list(const std::string &dirPath) const;
    std::optional<ExistingEntry> entryMatching(const std::string &dirPath, const std::string &name) const;
    std::vector<std::uint8_t> readFile(const std::string &path) const;
    void readFileTo(const std::string &path, const ByteSink &sink) const;
    void expectNames(const std::string &dirPath, const std::vector<std::string> &names);
    MadeDirectory makeDirectory(const std::string &parentPath, const std::string &name, const FatTimestamp &stamp);
    void writeFile(const std::string &parentPath, const std::string &name, ByteSource &source,
                   const FatTimestamp &stamp);
    void writeFile(const std::string &parentPath, const std::string &name, const std::vector<std::uint8_t> &data,
                   const FatTimestamp &stamp);

    // From now on every file read and every directory opened takes its clusters, and one whose
    // chain meets a cluster taken before is refused as cross-linked: a reader would hand out one
    // entry's bytes as another's. For a walk that reads each file once, as an extract does; a
    // second read of one file is refused too. Costs one bit per cluster, and a look per cluster read.
    void detectCrossLinks() const;

    // The image file on the host, so a copy never reads the image it is writing.
    HostFileId imageFileId() const;

private:
    // A file's size and the clusters that hold it, checked to be enough for that size.
    struct FileExtent
    {
        std::uint32_t size = 0;
        std::vector<std::uint32_t> chain;
    };

    Volume(const std::string &imagePath, Access access, const ImageRange &range, bool justFormatted);
    DirectoryHandle handleOf(std::uint32_t firstCluster) const { return DirectoryHandle(mountId, firstCluster); }
    FileExtent fileExtent(const DirectoryEntry &file) const;
    void requireOpen() const;
    void requireOwn(const DirectoryHandle &handle) const;
    void requireWritable() const;
    Directory &directoryOf(const DirectoryHandle &handle) const;
    void requireInFile(const std::vector<std::uint32_t> &clusters, std::uint64_t bytes, const std::string &what) const;
    Directory &loadDirectory(std::uint32_t firstCluster, const std::string &path) const;
    const DirectoryRecord &recordAt(const EntryPlace &place) const;
    DirectoryEntry entryOf(const DirectoryRecord &record, std::uint32_t directoryCluster) const;
    DirectoryEntry entryOf(const DirectoryRecord &record, const Directory &directory,
                           std::uint32_t directoryCluster) const;
    std::string pathOf(const EntryPlace &place, const std::string &name) const;
    // True when the directory is reached for the first time.
    bool checkSingleParent(std::uint32_t firstCluster, std::uint32_t parentCluster, std::uint32_t slot,
                           const std::string &path, std::size_t depth) const;
    // Takes the clusters of `chain` once cross-links are looked for; throws Error naming `path`
    // when one was taken before.
    void claimClusters(const std::vector<std::uint32_t> &chain, const std::string &path) const;
    DirectoryEntry fileAt(const std::string &path) const;
    DirectoryHandle openDirectory(const DirectoryEntry &entry, const std::string &path) const;
    // The depth of a directory in `parentCluster`; throws Error past maxDirectoryDepth.
    std::size_t depthBelow(std::uint32_t parentCluster) const;
    void growDirectory(Directory &directory, std::uint32_t clusters);
    void updateFsInfo();
    void releaseWritten(std::uint32_t firstCluster);

    std::unique_ptr<ImageFile> image;
    std::unique_ptr<const BootSector> boot;
    std::unique_ptr<FatTable> table;
    std::unique_ptr<ClusterWriter> clusterWriter;
    // Loaded directories by first cluster; 0 is the root.
    mutable std::map<std::uint32_t, std::unique_ptr<Directory>> directories;
    // The entry through which each subdirectory was first reached: its parent's key in
    // `directories`, its slot there, its path for messages and how deep it lies.
    struct Parentage
    {
        std::uint32_t parentCluster;
        std::uint32_t slot;
        std::string path;
        std::size_t depth;
    };
    mutable std::map<std::uint32_t, Parentage> parentage;
    // One bit per cluster number, set once a file or directory read took it; empty until
    // detectCrossLinks().
    mutable std::vector<std::uint64_t> claimedClusters;
    bool freeClustersAreZero = false;
    Access access;
    bool isOpen = true;
    // Set once from a process-wide count, so a handle tells which volume handed it out.
    std::uint64_t mountId;
};

} // namespace fat
