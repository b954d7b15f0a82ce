// The blank FAT16 volume template that every volume image starts from.
//
// The template is the first 509 sectors of a 235,488-sector volume: boot sector, both FATs,
// the root directory and clusters 2 to 4 (the hidden "System Volume Information" folder and
// its two files), plus the first sector of free cluster 5. Everything not named here is zero.


#include "DiskTemplate.h"
#include "OnDisk.h"

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace fat::ondisk;
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kSectorSize = 512;
constexpr std::size_t kTemplateSectors = 509;

// ---- Boot sector ----------------------------------------------------------------------------

struct BootSector
{
    std::array<std::uint8_t, 3> jump{0xEB, 0x3C, 0x90};
    std::string oemName = "MSDOS5.0";
    std::uint16_t bytesPerSector = 512;
    std::uint8_t sectorsPerCluster = 4;
    std::uint16_t reservedSectors = 4;
    std::uint8_t fatCount = 2;
    std::uint16_t rootEntries = 512;
    std::uint16_t totalSectors16 = 0;
    std::uint8_t media = 0xF8;
    std::uint16_t sectorsPerFat = 230;
    std::uint16_t sectorsPerTrack = 63;
    std::uint16_t heads = 255;
    std::uint32_t hiddenSectors = 32;
    std::uint32_t totalSectors32 = 235488;
    std::uint8_t driveNumber = 0x80;
    std::uint8_t extendedSignature = boot::extendedSignature;
    std::uint32_t serialNumber = 0x38CC6589;
    std::string label = "NO NAME    ";
    std::string fsType = "FAT16   ";

    std::size_t fatSector(unsigned copy) const { return reservedSectors + std::size_t{sectorsPerFat} * copy; }
    std::size_t rootSector() const { return fatSector(fatCount); }
    std::size_t dataSector() const { return rootSector() + rootEntries * entry::size / bytesPerSector; }
    std::size_t clusterSector(unsigned cluster) const
    {
        return dataSector() + std::size_t{sectorsPerCluster} * (cluster - firstDataCluster);
    }
};

const BootSector kBoot;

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
    Image() : bytes(kTemplateSectors * kSectorSize, 0) {}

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

void writeBootSector(Image &image, const BootSector &b)
{
    for (std::size_t i = 0; i < b.jump.size(); ++i)
        image.put8(boot::jump + i, b.jump[i]);
    image.putText(boot::oemName, b.oemName, boot::oemNameLength);
    image.put16(boot::bytesPerSector, b.bytesPerSector);
    image.put8(boot::sectorsPerCluster, b.sectorsPerCluster);
    image.put16(boot::reservedSectors, b.reservedSectors);
    image.put8(boot::fatCount, b.fatCount);
    image.put16(boot::rootEntryCount, b.rootEntries);
    image.put16(boot::totalSectors16, b.totalSectors16);
    image.put8(boot::media, b.media);
    image.put16(boot::sectorsPerFat16, b.sectorsPerFat);
    image.put16(boot::sectorsPerTrack, b.sectorsPerTrack);
    image.put16(boot::headCount, b.heads);
    image.put32(boot::hiddenSectors, b.hiddenSectors);
    image.put32(boot::totalSectors32, b.totalSectors32);
    image.put8(boot::driveNumber16, b.driveNumber);
    image.put8(boot::extendedSignature16, b.extendedSignature);
    image.put32(boot::volumeSerial16, b.serialNumber);
    image.putText(boot::volumeLabel16, b.label, boot::volumeLabelLength);
    image.putText(boot::fileSystemType16, b.fsType, boot::fileSystemTypeLength);
    // Offsets 62 to 509 hold boot code on a bootable disk; nothing reads it here, so it stays zero.
    image.put8(boot::signature, boot::signatureByte0);
    image.put8(boot::signature + 1, boot::signatureByte1);
}

void writeFats(Image &image, const BootSector &b)
{
    constexpr std::uint16_t kEndOfChain = 0xFFFF;
    const std::array<std::uint16_t, 5> entries{
        static_cast<std::uint16_t>(0xFF00 | b.media), // entry 0 repeats the media descriptor
        0xFFFF,                                       // entry 1: clean, no errors recorded
        kEndOfChain,                                  // cluster 2: System Volume Information
        kEndOfChain,                                  // cluster 3: WPSettings.dat
        kEndOfChain,                                  // cluster 4: IndexerVolumeGuid
    };
    for (unsigned copy = 0; copy < b.fatCount; ++copy) {
        const std::size_t base = b.fatSector(copy) * kSectorSize;
        for (std::size_t n = 0; n < entries.size(); ++n)
            image.put16(base + 2 * n, entries[n]);
    }
}

std::uint8_t shortNameChecksum(const std::string &name83)
{
    std::uint8_t sum = 0;
    for (unsigned char c : name83)
        sum = static_cast<std::uint8_t>(((sum & 1) << 7) + (sum >> 1) + c);
    return sum;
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
std::size_t writeLongName(Image &image, std::size_t at, const std::u16string &name, std::uint8_t checksum)
{
    constexpr std::size_t units = longname::unitsPerPiece;
    const std::size_t pieces = (name.size() + units - 1) / units;
    std::u16string padded = name;
    if (padded.size() < pieces * units)
        padded.push_back(u'\0');
    padded.resize(pieces * units, char16_t{longname::padding});

    for (std::size_t i = 0; i < pieces; ++i) {
        const std::size_t sequence = pieces - i;
        const std::size_t slot = at + entry::size * i;
        image.put8(slot + longname::sequence,
                   static_cast<std::uint8_t>(sequence | (i == 0 ? longname::lastPieceFlag : 0)));
        image.put8(slot + entry::attributes, attribute::longName);
        image.put8(slot + longname::checksum, checksum);
        for (std::size_t c = 0; c < units; ++c)
            image.put16(slot + longname::unitOffsets[c], padded[(sequence - 1) * units + c]);
    }
    return pieces;
}

void writeDirectory(Image &image, std::size_t sector, const std::vector<DirectoryItem> &items)
{
    std::size_t at = sector * kSectorSize;
    for (const DirectoryItem &item : items) {
        if (!item.longName.empty())
            at += entry::size * writeLongName(image, at, item.longName, shortNameChecksum(item.entry.name83));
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

    writeDirectory(image, kBoot.rootSector(),
                   {{u"System Volume Information",
                     {"SYSTEM~1   ", attribute::directory | attribute::system | attribute::hidden, kFolderStamps,
                      kFolderCluster, 0}}});

    writeDirectory(image, kBoot.clusterSector(kFolderCluster),
                   {{u"", {".          ", attribute::directory, kFolderStamps, kFolderCluster, 0}},
                    {u"", {"..         ", attribute::directory, kFolderStamps, 0, 0}}, // 0: parent is the root
                    {u"WPSettings.dat",
                     {"WPSETT~1DAT", attribute::archive, kFolderStamps, kWpSettingsCluster,
                      static_cast<std::uint32_t>(kWpSettings.size())}},
                    {u"IndexerVolumeGuid",
                     {"INDEXE~1   ", attribute::archive, kGuidStamps, kGuidCluster,
                      static_cast<std::uint32_t>(guid.size())}}});

    image.putBytes(kBoot.clusterSector(kWpSettingsCluster) * kSectorSize, kWpSettings);
    image.putBytes(kBoot.clusterSector(kGuidCluster) * kSectorSize, guid);
}

} // namespace

std::vector<std::uint8_t> blankVolumeTemplate()
{
    Image image;
    writeTemplate(image);
    return image.take();
}
