#include "FirmwareCheck.h"

#include "Crc32.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

std::string hex32(std::uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08" PRIX32, value);
    return text;
}

// The image file, open for reading; refused at once when it is not a regular file, so a FIFO
// never holds the caller up.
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
    }
    ~InputFile()
    {
        if (fd >= 0)
            ::close(fd);
    }
    InputFile(const InputFile &) = delete;
    InputFile &operator=(const InputFile &) = delete;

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

    // Fills `into` whole unless the file ends first; returns how much it filled.
    std::size_t readFully(std::uint8_t *into, std::size_t capacity)
    {
        std::size_t got = 0;
        while (got < capacity) {
            const std::size_t piece = read(into + got, capacity - got);
            if (piece == 0)
                break;
            got += piece;
        }
        return got;
    }

private:
    std::string path;
    int fd = -1;
};

} // namespace

std::string FirmwareCheck::mismatch() const
{
    std::string reasons;
    const auto add = [&reasons](const std::string &reason) { reasons += (reasons.empty() ? "" : "; ") + reason; };
    if (!lengthHolds())
        add("the header declares a payload of " + std::to_string(header.img_len) + " bytes (img_len), the file holds "
            + std::to_string(payloadLength));
    if (!payloadCrcHolds())
        add("the payload's CRC-32 is " + hex32(payloadCrc) + ", the header says " + hex32(header.org_checksum)
            + " (org_checksum)");
    if (!headerCrcHolds())
        add("the header's CRC-32 is " + hex32(headerCrc) + ", the header says " + hex32(header.hd_checksum)
            + " (hd_checksum)");
    return reasons;
}

std::optional<FirmwareCheck> FirmwareCheck::of(const std::string &path)
{
    InputFile file(path);
    std::uint8_t start[FirmwareHeader::size];
    if (file.readFully(start, sizeof start) < sizeof start)
        return std::nullopt;
    FirmwareCheck check;
    check.header = FirmwareHeader::parse(start);
    if (check.header.magic_no != FirmwareHeader::magic)
        return std::nullopt;
    check.headerCrc = check.header.computedHeaderChecksum();

    std::vector<std::uint8_t> piece(1 << 20);
    Crc32 crc;
    while (const std::size_t got = file.read(piece.data(), piece.size())) {
        crc.update(piece.data(), got);
        check.payloadLength += got;
    }
    check.payloadCrc = crc.value();
    return check;
}
