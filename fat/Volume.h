#pragma once

// Only what the interface below needs: the engine's own headers stay out, so Qt code (where
// "slots" is a macro) can include this one.
#include "ByteSource.h"
#include "Error.h"
#include "FatTime.h"
#include "FatType.h"
#include "HostFileId.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace fat {

class Directory;
class FatTable;
class ImageFile;
struct BootSector;

enum class EntryType { File, Directory, Other };

struct DirectoryEntry
{
    std::string name;   // UTF-8: the long name if any, else the 8.3 name with its dot
    EntryType type;
    std::uint32_t size = 0;   // as the entry states it; 0 for a directory
    FatTimestamp modified;    // the last-write date and time (no hundredths)
};

// Takes a file's bytes piece by piece as they are read out of the volume.
using ByteSink = std::function<void(const std::uint8_t *data, std::size_t length)>;

struct VolumeSummary
{
    FatType type;
    std::uint32_t bytesPerSector, sectorsPerCluster, reservedSectors, fatCount, sectorsPerFat, rootEntryCount,
        totalSectors, hiddenSectors;
    std::uint32_t clusterCount, usedClusters, freeClusters;
    std::string oemName, volumeLabel;   // as stored, trailing blanks removed
    std::uint32_t volumeId = 0;
    // FAT32: what the information sector claims; nothing when the volume has none.
    std::optional<std::uint32_t> fsInfoFreeCount, fsInfoNextFree;
    // The lowest free cluster in the FAT; nothing when none is free.
    std::optional<std::uint32_t> firstFreeCluster;
};

// A FAT volume that starts at the first byte of an image file. Metadata (the FAT and every
// directory touched) lives in memory until close; file contents go straight to the image.
// Paths inside the volume are matched without regard to case; the root is "./".
class Volume
{
public:
    enum class Access { ReadOnly, ReadWrite };

    Volume(const std::string &imagePath, Access access);   // throws Error with a clear reason
    // The volume that starts `startOffset` bytes into the file, such as the payload behind a
    // firmware header; read-only, since a change would break the checksums in front of it.
    Volume(const std::string &imagePath, std::uint64_t startOffset);
    ~Volume();   // closes if still open; a failure is written to stderr as one line
    Volume(const Volume &) = delete;
    Volume &operator=(const Volume &) = delete;

    // Writes back the FAT (to every copy alike) and the changed directories. Throws Error.
    void close();

    VolumeSummary summary() const;
    std::vector<DirectoryEntry> list(const std::string &dirPath) const;
    std::vector<std::uint8_t> readFile(const std::string &path) const;
    // The same bytes handed to `sink` in pieces, so memory stays flat whatever the file's size.
    // Throws Error before the first piece when the file's chain is broken or too short.
    void readFileTo(const std::string &path, const ByteSink &sink) const;

    // Creation, volumes opened read-write only. `name` is one UTF-8 path component.
    // Tells the directory `dirPath` the names about to be created in it, in any order, so that
    // no short name made meanwhile for one of them reads as another.
    void expectNames(const std::string &dirPath, const std::vector<std::string> &names);
    // Creates the directory `name` in `parentPath` and returns true; returns false when a
    // directory spelled exactly so is already there. Throws DestinationExistsError when a file
    // is, or an entry whose name or short name differs in case only.
    bool makeDirectory(const std::string &parentPath, const std::string &name, const FatTimestamp &stamp);
    // Creates the file `name` in `parentPath` with the bytes of `source`. Throws
    // DestinationExistsError when the name is taken, Error when there is no room for it.
    void writeFile(const std::string &parentPath, const std::string &name, ByteSource &source,
                   const FatTimestamp &stamp);
    void writeFile(const std::string &parentPath, const std::string &name, const std::vector<std::uint8_t> &data,
                   const FatTimestamp &stamp);

    // The image file on the host, so a copy never reads the image it is writing.
    HostFileId imageFileId() const;

private:
    // A file's size and the clusters that hold it, checked to be enough for that size.
    struct FileExtent
    {
        std::uint32_t size = 0;
        std::vector<std::uint32_t> chain;
    };

    Volume(const std::string &imagePath, Access access, std::uint64_t startOffset);
    FileExtent fileExtent(const std::string &path) const;
    void requireOpen() const;
    void requireWritable() const;
    Directory &directoryAt(const std::string &path) const;
    Directory &loadDirectory(std::uint32_t firstCluster, const std::string &path) const;
    void checkSingleParent(std::uint32_t firstCluster, std::uint32_t parentCluster, std::uint32_t slot,
                           const std::string &path) const;
    void growDirectory(Directory &directory, std::uint32_t clusters);
    void writeData(const std::vector<std::uint32_t> &chain, ByteSource &source);
    void copyRun(ByteSource &source, std::uint64_t offset, std::uint64_t length);
    void updateFsInfo();

    std::unique_ptr<ImageFile> image;
    std::unique_ptr<const BootSector> boot;
    std::unique_ptr<FatTable> table;
    // Loaded directories by first cluster; 0 is the root.
    mutable std::map<std::uint32_t, std::unique_ptr<Directory>> directories;
    // The entry through which each subdirectory was first reached: its parent's key in
    // `directories`, its slot there, and its path for messages.
    struct Parentage
    {
        std::uint32_t parentCluster;
        std::uint32_t slot;
        std::string path;
    };
    mutable std::map<std::uint32_t, Parentage> parentage;
    std::unique_ptr<std::uint8_t[]> transferBuffer;
    std::vector<std::uint8_t> zeroCluster;
    bool kernelCopyWorks = true;
    Access access;
    bool isOpen = true;
};

} // namespace fat
