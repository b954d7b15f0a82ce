// The blank FAT16 volume template that every volume image starts from.
//
// The template is the first 509 sectors of a 235,488-sector volume: boot sector, both FATs,
// the root directory and clusters 2 to 4 (the hidden "System Volume Information" folder and
// its two files), plus the first sector of free cluster 5. Everything not named here is zero.


#include "DiskTemplate.h"
#include "BootSector.h"
#include "DirectorySlots.h"
#include "OnDisk.h"
#include "VolumeFormatter.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace fat::ondisk;
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kTemplateSectors = 509;

// ---- Boot sector ----------------------------------------------------------------------------

fat::VolumeGeometry templateGeometry()
{
    fat::VolumeGeometry g;
    g.type = fat::FatType::Fat16;
    g.bytesPerSector = boot::minimumSectorSize;
    g.sectorsPerCluster = 4;
    g.reservedSectors = 4;
    g.fatCount = 2;
    g.sectorsPerFat = 230;
    g.rootEntryCount = 512;
    g.totalSectors = 235488;
    g.clusterCount = static_cast<std::uint32_t>(g.clustersInDataRegion());
    return g;
}

fat::BootSector templateBootSector()
{
    fat::BootSector b;
    static_cast<fat::VolumeGeometry &>(b) = templateGeometry();
    b.oemName = "MSDOS5.0";
    b.media = boot::fixedDiskMedia;
    b.hiddenSectors = 32;
    b.volumeId = 0x38CC6589;
    b.volumeLabel = "NO NAME";
    return b;
}

const fat::BootSector kBoot = templateBootSector();

std::size_t clusterSector(unsigned cluster)
{
    return static_cast<std::size_t>(kBoot.clusterOffset(cluster) / kBoot.bytesPerSector);
}

// ---- Directory entries ----------------------------------------------------------------------

// All template entries were made within a few seconds on 2024-09-25 around 13:43.
constexpr std::uint16_t kDate = 0x5939;
constexpr std::uint16_t kTime134306 = 0x6D63;
constexpr std::uint16_t kTime134308 = 0x6D64;
constexpr std::uint16_t kTime134310 = 0x6D65;
constexpr std::uint16_t kTime134312 = 0x6D66;

struct Stamps
{
    std::uint8_t createHundredths;
    std::uint16_t createTime;
    std::uint16_t writeTime;
};

constexpr Stamps kFolderStamps{179, kTime134306, kTime134308};
constexpr Stamps kGuidStamps{89, kTime134310, kTime134312};

struct ShortEntry
{
    std::string name83; // 11 bytes, blank-padded, no dot
    std::uint8_t attributes;
    Stamps stamps;
    std::uint16_t firstCluster;
    std::uint32_t size;
};

// One named item: its long name (empty for "." and "..") and the short entry it belongs to.
struct DirectoryItem
{
    std::u16string longName;
    ShortEntry entry;
};

// ---- File contents --------------------------------------------------------------------------

const Bytes kWpSettings{0x0C, 0x00, 0x00, 0x00, 0x9A, 0xC5, 0x35, 0xC9, 0xED, 0x17, 0x3B, 0xFB};
const std::u16string kIndexerGuid = u"{A775C92D-7ABC-417A-B0F4-26F5713F0EC5}";

Bytes utf16le(const std::u16string &text)
{
    Bytes out;
    for (char16_t c : text) {
        out.push_back(static_cast<std::uint8_t>(c & 0xFF));
        out.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    return out;
}

// ---- Writing into the image -----------------------------------------------------------------

class Image
{
public:
    Image() : bytes(kTemplateSectors * kBoot.bytesPerSector, 0) {}

    void put8(std::size_t at, std::uint8_t v) { *field(at, 1) = v; }
    void put16(std::size_t at, std::uint16_t v) { fat::ondisk::put16(field(at, 2), v); }
    void put32(std::size_t at, std::uint32_t v) { fat::ondisk::put32(field(at, 4), v); }
    void putText(std::size_t at, const std::string &text, std::size_t width)
    {
        if (text.size() != width)
            throw std::logic_error("field \"" + text + "\" is not " + std::to_string(width) + " bytes");
        for (std::size_t i = 0; i < width; ++i)
            put8(at + i, static_cast<std::uint8_t>(text[i]));
    }
    void putBytes(std::size_t at, const Bytes &data)
    {
        for (std::size_t i = 0; i < data.size(); ++i)
            put8(at + i, data[i]);
    }

    // `count` bytes from `at`, checked to lie inside the template.
    std::uint8_t *span(std::size_t at, std::size_t count) { return field(at, count); }

    const Bytes &data() const { return bytes; }
    Bytes take() { return std::move(bytes); }   // the image is done with: no copy of its bytes

private:
    // A wrong offset must stop the generator, not write past the template.
    std::uint8_t *field(std::size_t at, std::size_t width)
    {
        if (at > bytes.size() || width > bytes.size() - at)
            throw std::out_of_range("field at byte " + std::to_string(at) + " runs past the template");
        return &bytes[at];
    }

    Bytes bytes;
};

// Offsets 62 to 509 hold boot code on a bootable disk; nothing reads it here, so it stays zero.
void writeBootSector(Image &image, const fat::BootSector &b)
{
    image.putBytes(0, b.encode());
}

void writeFats(Image &image, const fat::BootSector &b)
{
    // Clusters 2 to 4 each hold one thing whole: the folder and its two files.
    const Bytes sector = fat::firstFatSector(b, b.media, {2, 3, 4});
    for (unsigned copy = 0; copy < b.fatCount; ++copy)
        image.putBytes(b.fatOffset(copy), sector);
}

void writeShortEntry(Image &image, std::size_t at, const ShortEntry &e)
{
    image.putText(at + entry::name, e.name83, entry::nameLength);
    image.put8(at + entry::attributes, e.attributes);
    image.put8(at + entry::createHundredths, e.stamps.createHundredths);
    image.put16(at + entry::createTime, e.stamps.createTime);
    image.put16(at + entry::createDate, kDate);
    image.put16(at + entry::accessDate, kDate);
    image.put16(at + entry::writeTime, e.stamps.writeTime);
    image.put16(at + entry::writeDate, kDate);
    image.put16(at + entry::clusterLow, e.firstCluster);
    image.put32(at + entry::fileSize, e.size);
}

// Writes the long-name pieces, last piece first, and returns how many 32-byte entries they took.
std::size_t writeLongName(Image &image, std::size_t at, const std::u16string &name, const std::string &name83)
{
    fat::ShortName shortName;
    std::copy(name83.begin(), name83.end(), shortName.begin());
    const std::size_t pieces = fat::dirslots::longNamePieceCount(name);
    fat::dirslots::writeLongNamePieces(image.span(at, pieces * entry::size), name, fat::dirslots::checksum(shortName));
    return pieces;
}

void writeDirectory(Image &image, std::size_t sector, const std::vector<DirectoryItem> &items)
{
    std::size_t at = sector * kBoot.bytesPerSector;
    for (const DirectoryItem &item : items) {
        if (!item.longName.empty())
            at += entry::size * writeLongName(image, at, item.longName, item.entry.name83);
        writeShortEntry(image, at, item.entry);
        at += entry::size;
    }
}

void writeTemplate(Image &image)
{
    constexpr std::uint16_t kFolderCluster = 2;
    constexpr std::uint16_t kWpSettingsCluster = 3;
    constexpr std::uint16_t kGuidCluster = 4;
    const Bytes guid = utf16le(kIndexerGuid);

    writeBootSector(image, kBoot);
    writeFats(image, kBoot);

    writeDirectory(image, static_cast<std::size_t>(kBoot.rootStartSector()),
                   {{u"System Volume Information",
                     {"SYSTEM~1   ", attribute::directory | attribute::system | attribute::hidden, kFolderStamps,
                      kFolderCluster, 0}}});

    writeDirectory(image, clusterSector(kFolderCluster),
                   {{u"", {".          ", attribute::directory, kFolderStamps, kFolderCluster, 0}},
                    {u"", {"..         ", attribute::directory, kFolderStamps, 0, 0}}, // 0: parent is the root
                    {u"WPSettings.dat",
                     {"WPSETT~1DAT", attribute::archive, kFolderStamps, kWpSettingsCluster,
                      static_cast<std::uint32_t>(kWpSettings.size())}},
                    {u"IndexerVolumeGuid",
                     {"INDEXE~1   ", attribute::archive, kGuidStamps, kGuidCluster,
                      static_cast<std::uint32_t>(guid.size())}}});

    image.putBytes(clusterSector(kWpSettingsCluster) * kBoot.bytesPerSector, kWpSettings);
    image.putBytes(clusterSector(kGuidCluster) * kBoot.bytesPerSector, guid);
}

} // namespace

std::vector<std::uint8_t> blankVolumeTemplate()
{
    Image image;
    writeTemplate(image);
    return image.take();
}
