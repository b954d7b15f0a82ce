// Writes the blank FAT16 volume template that every volume image starts from.
// Usage: make_disk_template OUTPUT
//
// The template is the first 509 sectors of a 235,488-sector volume: boot sector, both FATs,
// the root directory and clusters 2 to 4 (the hidden "System Volume Information" folder and
// its two files), plus the first sector of free cluster 5. Everything not named here is zero.

#include <array>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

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
    std::uint8_t extendedSignature = 0x29;
    std::uint32_t serialNumber = 0x38CC6589;
    std::string label = "NO NAME    ";
    std::string fsType = "FAT16   ";

    std::size_t fatSector(unsigned copy) const { return reservedSectors + std::size_t{sectorsPerFat} * copy; }
    std::size_t rootSector() const { return fatSector(fatCount); }
    std::size_t dataSector() const { return rootSector() + rootEntries * 32 / bytesPerSector; }
    std::size_t clusterSector(unsigned cluster) const
    {
        return dataSector() + std::size_t{sectorsPerCluster} * (cluster - 2);
    }
};

const BootSector kBoot;

// ---- Directory entries ----------------------------------------------------------------------

namespace attr {
constexpr std::uint8_t kHidden = 0x02;
constexpr std::uint8_t kSystem = 0x04;
constexpr std::uint8_t kDirectory = 0x10;
constexpr std::uint8_t kArchive = 0x20;
constexpr std::uint8_t kLongName = 0x0F;
} // namespace attr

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

    void put8(std::size_t at, std::uint8_t v) { bytes.at(at) = v; }
    void put16(std::size_t at, std::uint16_t v)
    {
        put8(at, v & 0xFF);
        put8(at + 1, v >> 8);
    }
    void put32(std::size_t at, std::uint32_t v)
    {
        put16(at, v & 0xFFFF);
        put16(at + 2, v >> 16);
    }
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

private:
    Bytes bytes;
};

void writeBootSector(Image &image, const BootSector &b)
{
    for (std::size_t i = 0; i < b.jump.size(); ++i)
        image.put8(i, b.jump[i]);
    image.putText(3, b.oemName, 8);
    image.put16(11, b.bytesPerSector);
    image.put8(13, b.sectorsPerCluster);
    image.put16(14, b.reservedSectors);
    image.put8(16, b.fatCount);
    image.put16(17, b.rootEntries);
    image.put16(19, b.totalSectors16);
    image.put8(21, b.media);
    image.put16(22, b.sectorsPerFat);
    image.put16(24, b.sectorsPerTrack);
    image.put16(26, b.heads);
    image.put32(28, b.hiddenSectors);
    image.put32(32, b.totalSectors32);
    image.put8(36, b.driveNumber);
    image.put8(38, b.extendedSignature);
    image.put32(39, b.serialNumber);
    image.putText(43, b.label, 11);
    image.putText(54, b.fsType, 8);
    // Offsets 62 to 509 hold boot code on a bootable disk; nothing reads it here, so it stays zero.
    image.put8(510, 0x55);
    image.put8(511, 0xAA);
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
    image.putText(at, e.name83, 11);
    image.put8(at + 11, e.attributes);
    image.put8(at + 13, e.stamps.createHundredths);
    image.put16(at + 14, e.stamps.createTime);
    image.put16(at + 16, kDate);
    image.put16(at + 18, kDate); // last access
    image.put16(at + 22, e.stamps.writeTime);
    image.put16(at + 24, kDate);
    image.put16(at + 26, e.firstCluster);
    image.put32(at + 28, e.size);
}

constexpr std::size_t kCharsPerPiece = 13;
// Byte offsets of a long-name entry's 13 UTF-16 characters: 5, then 6, then 2.
constexpr std::array<std::size_t, kCharsPerPiece> kPieceCharOffsets{1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};

// Writes the long-name pieces, last piece first, and returns how many 32-byte entries they took.
std::size_t writeLongName(Image &image, std::size_t at, const std::u16string &name, std::uint8_t checksum)
{
    const std::size_t pieces = (name.size() + kCharsPerPiece - 1) / kCharsPerPiece;
    std::u16string padded = name;
    if (padded.size() < pieces * kCharsPerPiece)
        padded.push_back(u'\0');
    padded.resize(pieces * kCharsPerPiece, char16_t{0xFFFF});

    for (std::size_t i = 0; i < pieces; ++i) {
        const std::size_t sequence = pieces - i;
        const std::size_t entry = at + 32 * i;
        image.put8(entry, static_cast<std::uint8_t>(sequence | (i == 0 ? 0x40 : 0)));
        image.put8(entry + 11, attr::kLongName);
        image.put8(entry + 13, checksum);
        for (std::size_t c = 0; c < kCharsPerPiece; ++c)
            image.put16(entry + kPieceCharOffsets[c], padded[(sequence - 1) * kCharsPerPiece + c]);
    }
    return pieces;
}

void writeDirectory(Image &image, std::size_t sector, const std::vector<DirectoryItem> &items)
{
    std::size_t at = sector * kSectorSize;
    for (const DirectoryItem &item : items) {
        if (!item.longName.empty())
            at += 32 * writeLongName(image, at, item.longName, shortNameChecksum(item.entry.name83));
        writeShortEntry(image, at, item.entry);
        at += 32;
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
                     {"SYSTEM~1   ", attr::kDirectory | attr::kSystem | attr::kHidden, kFolderStamps,
                      kFolderCluster, 0}}});

    writeDirectory(image, kBoot.clusterSector(kFolderCluster),
                   {{u"", {".          ", attr::kDirectory, kFolderStamps, kFolderCluster, 0}},
                    {u"", {"..         ", attr::kDirectory, kFolderStamps, 0, 0}}, // 0: parent is the root
                    {u"WPSettings.dat",
                     {"WPSETT~1DAT", attr::kArchive, kFolderStamps, kWpSettingsCluster,
                      static_cast<std::uint32_t>(kWpSettings.size())}},
                    {u"IndexerVolumeGuid",
                     {"INDEXE~1   ", attr::kArchive, kGuidStamps, kGuidCluster,
                      static_cast<std::uint32_t>(guid.size())}}});

    image.putBytes(kBoot.clusterSector(kWpSettingsCluster) * kSectorSize, kWpSettings);
    image.putBytes(kBoot.clusterSector(kGuidCluster) * kSectorSize, guid);
}

void save(const Bytes &bytes, const std::string &path)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::cerr << "usage: make_disk_template OUTPUT\n";
        return 2;
    }
    try {
        Image image;
        writeTemplate(image);
        save(image.data(), argv[1]);
    } catch (const std::exception &e) {
        std::cerr << "make_disk_template: " << e.what() << '\n';
        std::remove(argv[1]); // a half-written template must not look up to date to the build
        return 1;
    }
    return 0;
}
