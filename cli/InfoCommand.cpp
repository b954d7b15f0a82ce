// `info`: what a firmware image's header says and whether its checksums hold, or the shape of a
// FAT volume. The file is read in pieces, so memory stays flat whatever its size.
#include "Commands.h"
#include "CommandOptions.h"

#include "ConsoleLine.h"
#include "Crc32.h"
#include "FirmwareHeader.h"
#include "Volume.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace cli {
namespace {

std::string hex32(std::uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08" PRIX32, value);
    return text;
}

std::string verdict(bool holds)
{
    return holds ? "matches" : "MISMATCH";
}

std::string checkLine(const char *field, std::uint32_t stored, std::uint32_t computed)
{
    return std::string(field) + ": " + hex32(stored) + " (computed " + hex32(computed) + ", "
        + verdict(stored == computed) + ")";
}

// The image file, open for reading; refused at once when it is not a regular file, so a FIFO
// never holds the command up.
class InputFile
{
public:
    explicit InputFile(const std::string &path)
        : path(path)
    {
        fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        struct stat st {};
        if (fd < 0 || ::fstat(fd, &st) != 0)
            throw std::runtime_error("cannot read " + path + ": " + std::strerror(errno));
        if (!S_ISREG(st.st_mode))
            throw std::runtime_error(path + " is not a regular file");
        length = static_cast<std::uint64_t>(st.st_size);
    }
    ~InputFile()
    {
        if (fd >= 0)
            ::close(fd);
    }
    InputFile(const InputFile &) = delete;
    InputFile &operator=(const InputFile &) = delete;

    std::uint64_t size() const { return length; }

    // Up to `capacity` bytes from where the last read ended; 0 at the end.
    std::size_t read(std::uint8_t *into, std::size_t capacity)
    {
        for (;;) {
            const ssize_t got = ::read(fd, into, capacity);
            if (got >= 0)
                return static_cast<std::size_t>(got);
            if (errno != EINTR)
                throw std::runtime_error("cannot read " + path + ": " + std::strerror(errno));
        }
    }

private:
    std::string path;
    int fd = -1;
    std::uint64_t length = 0;
};

// The payload's CRC-32 and its real length, counted in 64 bits.
struct PayloadCheck
{
    std::uint32_t crc = 0;
    std::uint64_t length = 0;
};

PayloadCheck checkPayload(InputFile &file)
{
    std::vector<std::uint8_t> piece(1 << 20);
    Crc32 crc;
    PayloadCheck check;
    while (const std::size_t got = file.read(piece.data(), piece.size())) {
        crc.update(piece.data(), got);
        check.length += got;
    }
    check.crc = crc.value();
    return check;
}

int describeFirmware(const FirmwareHeader &h, InputFile &file)
{
    const PayloadCheck payload = checkPayload(file);
    const std::uint32_t headerCrc = h.computedHeaderChecksum();
    const bool lengthHolds = h.img_len == payload.length;

    printOut("Firmware image");
    printOut("magic_no: " + hex32(h.magic_no));
    printOut("img_attr: " + std::to_string(h.img_attr));
    printOut("img_addr: " + hex32(h.img_addr));
    printOut("img_len: " + std::to_string(h.img_len) + " (payload " + std::to_string(payload.length) + " bytes, "
             + verdict(lengthHolds) + ")");
    printOut("img_header_addr: " + hex32(h.img_header_addr));
    printOut("upgrade_img_addr: " + hex32(h.upgrade_img_addr));
    printOut(checkLine("org_checksum", h.org_checksum, payload.crc));
    printOut("upd_no: " + std::to_string(h.upd_no));
    printOut("ver1: " + std::to_string(h.ver1));
    printOut("ver2: " + std::to_string(h.ver2));
    printOut("ver3: " + std::to_string(h.ver3));
    printOut("ver4: " + std::to_string(h.ver4));
    printOut("_reserved0: " + std::to_string(h._reserved0));
    printOut("_reserved1: " + std::to_string(h._reserved1));
    printOut("next_addr: " + hex32(h.next_addr));
    printOut(checkLine("hd_checksum", h.hd_checksum, headerCrc));
    const bool holds = lengthHolds && payload.crc == h.org_checksum && headerCrc == h.hd_checksum;
    if (!holds)
        printError(console::errorLine("the firmware image's length or checksums do not match its header"));
    return holds ? Success : Failure;
}

void describeVolume(const fat::VolumeSummary &s)
{
    const std::uint64_t clusterBytes = std::uint64_t{s.bytesPerSector} * s.sectorsPerCluster;
    const auto n = [](std::uint64_t value) { return std::to_string(value); };
    printOut(std::string(fat::fatTypeName(s.type)) + " volume");
    printOut("OEM name: " + s.oemName);
    printOut("Volume label: " + s.volumeLabel);
    printOut("Bytes per sector: " + n(s.bytesPerSector));
    printOut("Sectors per cluster: " + n(s.sectorsPerCluster) + " (" + n(clusterBytes) + " bytes per cluster)");
    printOut("Reserved sectors: " + n(s.reservedSectors));
    printOut("FATs: " + n(s.fatCount) + " of " + n(s.sectorsPerFat) + " sectors");
    printOut("Root directory entries: " + n(s.rootEntryCount));
    printOut("Total sectors: " + n(s.totalSectors) + " (" + n(std::uint64_t{s.totalSectors} * s.bytesPerSector)
             + " bytes)");
    printOut("Hidden sectors: " + n(s.hiddenSectors));
    printOut("Clusters: " + n(s.clusterCount) + ", " + n(s.usedClusters) + " used, " + n(s.freeClusters)
             + " free (" + n(std::uint64_t{s.freeClusters} * clusterBytes) + " bytes free)");
}

int describe(const std::string &path)
{
    InputFile file(path);
    std::uint8_t start[FirmwareHeader::size];
    std::size_t got = 0;
    while (got < sizeof start) {
        const std::size_t piece = file.read(start + got, sizeof start - got);
        if (piece == 0)
            break;
        got += piece;
    }
    if (got == sizeof start) {
        const FirmwareHeader header = FirmwareHeader::parse(start);
        if (header.magic_no == FirmwareHeader::magic)
            return describeFirmware(header, file);
    }
    try {
        const fat::Volume volume(path, fat::Volume::Access::ReadOnly);
        describeVolume(volume.summary());
        return Success;
    } catch (const std::exception &e) {
        throw std::runtime_error(path + " is neither a firmware image (bad magic) nor a FAT volume: " + e.what());
    }
}

} // namespace

int runInfo(int argc, char **argv)
{
    CommandOptions command("info", "Describes a firmware image (header and checksums) or a FAT volume image.", {},
                           {{"FILE", "The image to describe."}});
    if (const auto status = command.parse(argc, argv))
        return *status;
    try {
        return describe(command.positional().at(0));
    } catch (const std::exception &e) {
        printError(console::errorLine(e));
    }
    return Failure;
}

} // namespace cli
