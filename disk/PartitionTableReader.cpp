#include "PartitionTableReader.h"

#include "FileDescriptor.h"
#include "MbrRecord.h"
#include "PartitionTableDriver.h"
#include "TableChecks.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace disk {

std::optional<PartitionTable> readPartitionTable(const ReadAt &read, std::uint64_t diskBytes,
                                                 std::optional<std::uint32_t> sectorSize)
{
    if (diskBytes < 1024)
        return std::nullopt;
    const tablecheck::Bytes first = tablecheck::readBytes(read, 0, 512);
    if (!mbr::hasBootSignature(first) || tablecheck::isFatBootSector(first))
        return std::nullopt;
    // Every table starts with an MBR: GPT's protective one, or the MBR itself.
    const std::vector<mbr::Entry> entries = mbr::entriesOf(first);
    if (!mbr::looksLikeMbr(entries))
        return std::nullopt;
    for (const PartitionTableDriver *driver : tableDrivers())
        if (driver->announcedBy(entries))
            return driver->read(read, diskBytes, first, sectorSize);
    return std::nullopt;
}

std::optional<PartitionTable> readPartitionTable(const std::string &path, std::optional<std::uint32_t> sectorSize)
{
    fat::FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (!fd.isOpen() || ::fstat(fd.get(), &st) != 0)
        throw std::runtime_error("cannot read " + path + ": " + std::strerror(errno));
    const int descriptor = fd.get();
    return readPartitionTable(
        [descriptor](std::uint64_t offset, void *buffer, std::size_t length) {
            std::size_t done = 0;
            while (done < length) {
                const ssize_t got = ::pread(descriptor, static_cast<char *>(buffer) + done, length - done,
                                            static_cast<off_t>(offset + done));
                if (got < 0 && errno == EINTR)
                    continue;
                if (got <= 0)
                    break;
                done += static_cast<std::size_t>(got);
            }
            return done;
        },
        static_cast<std::uint64_t>(st.st_size), sectorSize);
}

} // namespace disk
