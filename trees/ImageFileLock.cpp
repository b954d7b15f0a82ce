#include "ImageFileLock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <utility>

namespace trees {

ImageFileLock::ImageFileLock(const std::string &path, Mode mode)
{
    // Non-blocking, so that a FIFO given as an image never holds the caller up.
    fat::FileDescriptor handle(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!handle.isOpen()) {
        failure = "cannot open " + path + ": " + std::strerror(errno);
        return;
    }
    const int operation = (mode == Mode::Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
    if (::flock(handle.get(), operation) != 0) {
        busy = errno == EWOULDBLOCK;
        failure = busy ? path + " is in use by another build or scan"
                       : "cannot lock " + path + ": " + std::strerror(errno);
        return;
    }
    fd = std::move(handle);
}

} // namespace trees
