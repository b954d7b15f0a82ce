#include "SourceHoles.h"

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace fat {

HoleThenData skipHole(int fd, std::uint64_t length)
{
    const HoleThenData allData{0, length};
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    if (at < 0)
        return allData;
    const auto end = static_cast<off_t>(static_cast<std::uint64_t>(at) + length);
    const off_t data = ::lseek(fd, at, SEEK_DATA);
    if (data < 0) {
        struct stat status {};
        // No data up to the end of the file: all hole, unless the file ends early, which the
        // copy then meets and reports.
        const bool allHole = errno == ENXIO && ::fstat(fd, &status) == 0 && status.st_size >= end;
        ::lseek(fd, allHole ? end : at, SEEK_SET);
        return allHole ? HoleThenData{length, 0} : allData;
    }
    const off_t hole = std::min(data, end);
    const off_t dataEnd = ::lseek(fd, hole, SEEK_HOLE);
    if (::lseek(fd, hole, SEEK_SET) < 0)
        return allData;   // cannot happen on a file that just answered; nothing is passed over
    const off_t stretchEnd = dataEnd > hole ? std::min(dataEnd, end) : end;
    return {static_cast<std::uint64_t>(hole - at), static_cast<std::uint64_t>(stretchEnd - hole)};
}

} // namespace fat
