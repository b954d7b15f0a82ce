#include "InputFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

InputFile::InputFile(const std::string &path)
    : path(path)
{
    fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        const int error = errno;
        if (fd >= 0)
            ::close(fd);
        throw std::runtime_error("cannot read " + path + ": " + std::strerror(error));
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        throw std::runtime_error(path + " is not a regular file");
    }
    length = static_cast<std::uint64_t>(st.st_size);
}

InputFile::~InputFile()
{
    ::close(fd);
}

std::size_t InputFile::read(std::uint8_t *into, std::size_t capacity)
{
    for (;;) {
        const ssize_t got = ::read(fd, into, capacity);
        if (got >= 0)
            return static_cast<std::size_t>(got);
        if (errno != EINTR)
            throw std::runtime_error("cannot read " + path + ": " + std::strerror(errno));
    }
}

std::size_t InputFile::readFully(std::uint8_t *into, std::size_t capacity)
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
