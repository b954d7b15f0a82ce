/*
 * Keeps one memfd file that other code opens by path; assign empties and refills it through
 * writeAt, which can also extend it afterwards.
 */
#include "MemoryImage.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <sys/mman.h>
#include <unistd.h>

namespace fuzzing {

MemoryImage::MemoryImage()
    : fd(::memfd_create("tarnwick-fuzz-image", MFD_CLOEXEC))
{
    if (!fd.isOpen())
        throw std::runtime_error(std::string("cannot create a memory file: ") + std::strerror(errno));
    // Leads through this process's own descriptor table, so it names the file only while fd stays
    // open.
    filePath = "/proc/self/fd/" + std::to_string(fd.get());
}

void MemoryImage::assign(const std::uint8_t *data, std::size_t size)
{
    // Emptied first so no tail of a longer earlier input survives: 10 bytes after 100 leave a file
    // of 10.
    if (::ftruncate(fd.get(), 0) != 0)
        throw std::runtime_error(std::string("cannot empty the memory file: ") + std::strerror(errno));
    writeAt(0, data, size);
}

void MemoryImage::writeAt(std::uint64_t offset, const std::uint8_t *data, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t put = ::pwrite(fd.get(), data + done, size - done, static_cast<off_t>(offset + done));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            throw std::runtime_error(std::string("cannot fill the memory file: ") + std::strerror(errno));
        done += static_cast<std::size_t>(put);
    }
}

} // namespace fuzzing
