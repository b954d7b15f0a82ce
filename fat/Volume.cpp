#include "Volume.h"

#include "BootSector.h"
#include "ClusterWriter.h"
#include "Directory.h"
#include "FatTable.h"
#include "FsInfo.h"
#include "ImageFile.h"
#include "OnDisk.h"
#include "VolumeInternals.h"
#include "VolumeLargerThanContainer.h"

#include <algorithm>
#include <atomic>

namespace fat {

namespace {

using namespace ondisk;


// Each volume opened in this process takes the next number, which its handles carry.
std::uint64_t nextMountId()
{
    static std::atomic<std::uint64_t> mounts{0};
    return ++mounts;
}

BootSector readBootSector(const ImageFile &image)
{
    const std::string opening = "cannot open " + image.path() + " as a FAT volume";
    if (image.size() < boot::minimumSectorSize)
        throw Error(ErrorKind::NotAVolume, opening + ": the file is " + std::to_string(image.size())
                                               + " bytes long, too short to hold a boot sector");
    std::vector<std::uint8_t> sector(boot::minimumSectorSize);
    image.read(0, sector.data(), sector.size());
    BootSector boot;
    try {
        boot = BootSector::parse(sector);
    } catch (const Error &e) {
        throw Error(e.kind(), opening + ": " + e.what());
    }
    // A firmware payload is a volume file cut after its last byte in use, as every build leaves
    // one; a partition ends where the next one begins, so a volume claiming more would run into it.
    const ImageRange &range = image.range();
    if (range.container == ImageRange::Container::Partition && range.length && boot.sizeBytes() > *range.length)
        throw VolumeLargerThanContainer(opening, boot.sizeBytes(), range.containerName(), *range.length);
    return boot;
}

} // namespace

std::size_t MemorySource::read(std::uint8_t *buffer, std::size_t length)
{
    const std::size_t count = std::min(length, data.size() - position);
    std::copy_n(data.begin() + static_cast<long>(position), count, buffer);
    position += count;
    return count;
}

Volume::Volume(const std::string &imagePath, Access mode)
    : Volume(imagePath, mode, ImageRange::wholeFile(), false)
{
}

Volume::Volume(const std::string &imagePath, const ImageRange &range, Access mode)
    : Volume(imagePath, mode, range, false)
{
}

Volume::Volume(const std::string &imagePath, JustFormatted)
    : Volume(imagePath, Access::ReadWrite, ImageRange::wholeFile(), true)
{
}

Volume::Volume(const std::string &imagePath, const ImageRange &range, JustFormatted)
    : Volume(imagePath, Access::ReadWrite, range, true)
{
}

Volume::Volume(const std::string &imagePath, Access mode, const ImageRange &range, bool justFormatted)
    : image(std::make_unique<ImageFile>(imagePath, mode == Access::ReadWrite, range))
    , boot(std::make_unique<const BootSector>(readBootSector(*image)))
    , table(std::make_unique<FatTable>(*boot, *image,
                                       justFormatted ? FatTable::State::JustFormatted : FatTable::State::AsFound))
    , clusterWriter(std::make_unique<ClusterWriter>(*image, *boot, *table))
    , freeClustersAreZero(justFormatted)
    , access(mode)
    , mountId(nextMountId())
{
    if (boot->type == FatType::Fat32)
        parentage.emplace(boot->rootCluster, Parentage{internals::rootParent, internals::rootParent, "./", 0});
}

void Volume::requireBootSectorFits(const std::string &imagePath, const ImageRange &range)
{
    readBootSector(ImageFile(imagePath, false, range));
}

// The engine speaks through its errors only, and a destructor cannot throw one: a caller that
// must know whether the volume reached the disk calls close(), as every build does.
Volume::~Volume()
{
    try {
        close();
    } catch (const std::exception &) {
    }
}

void Volume::close()
{
    if (!isOpen)
        return;
    isOpen = false;   // a failure below is not retried by the destructor
    if (access == Access::ReadWrite) {
        for (auto &loaded : directories)
            loaded.second->writeBack(*image, *boot, freeClustersAreZero);
        if (table->isDirty()) {
            table->writeBack(*image);
            updateFsInfo();
        }
    }
    image->close();
}

HostFileId Volume::imageFileId() const
{
    return image->id();
}

void Volume::requireOpen() const
{
    if (!isOpen)
        throw Error(ErrorKind::Unsupported, "the volume " + image->path() + " is closed");
}

void Volume::requireWritable() const
{
    requireOpen();
    if (access != Access::ReadWrite)
        throw Error(ErrorKind::Unsupported, "the volume " + image->path() + " was opened read-only");
}

// FAT32 readers trust the information sector's free count (df, a device's free-space check), so
// it leaves the volume exact: the count of free clusters and the first of them.
void Volume::updateFsInfo()
{
    if (boot->type != FatType::Fat32 || boot->fsInfoSector == 0)
        return;
    const std::uint64_t offset = std::uint64_t{boot->fsInfoSector} * boot->bytesPerSector;
    std::vector<std::uint8_t> sector(boot->bytesPerSector);
    image->read(offset, sector.data(), sector.size());
    if (!FsInfo::parse(sector))
        return;   // not an information sector after all; nothing there to keep right
    FsInfo info;
    info.freeCount = table->freeClusters();
    info.nextFree = table->firstFreeCluster().value_or(FsInfo::unknown);
    info.storeFiguresIn(sector);
    image->write(offset, sector.data(), sector.size());
}

VolumeSummary Volume::summary() const
{
    VolumeSummary s;
    static_cast<VolumeGeometry &>(s) = boot->geometry();
    s.hiddenSectors = boot->hiddenSectors;
    s.freeClusters = table->freeClusters();
    s.usedClusters = boot->clusterCount - s.freeClusters;
    s.oemName = boot->oemName;
    s.volumeLabel = boot->volumeLabel;
    s.volumeId = boot->volumeId;
    s.firstFreeCluster = table->firstFreeCluster();
    if (boot->type == FatType::Fat32 && boot->fsInfoSector != 0) {
        std::vector<std::uint8_t> sector(boot->bytesPerSector);
        image->read(std::uint64_t{boot->fsInfoSector} * boot->bytesPerSector, sector.data(), sector.size());
        if (const std::optional<FsInfo> info = FsInfo::parse(sector)) {
            s.fsInfoFreeCount = info->freeCount;
            s.fsInfoNextFree = info->nextFree;
        }
    }
    return s;
}

ImageExtent Volume::extent() const
{
    ImageExtent e;
    const std::uint64_t start = image->startOffset();
    e.fileEnd = start + image->size();
    e.usedEnd = start + boot->dataOffset();
    if (const std::uint32_t last = table->lastUsedCluster())
        e.usedEnd = std::max(e.usedEnd, start + boot->clusterOffset(last) + boot->bytesPerCluster());
    return e;
}

DirectoryHandle Volume::root() const
{
    requireOpen();
    return handleOf(0);
}

// A handle is taken only from the volume that made it, which its mount id tells.
void Volume::requireOwn(const DirectoryHandle &handle) const
{
    requireOpen();
    if (handle.mount != mountId)
        throw Error(ErrorKind::Unsupported,
                    "a directory handle of another volume was used on the volume " + image->path());
}

} // namespace fat
