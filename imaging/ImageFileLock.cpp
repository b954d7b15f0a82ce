#include "ImageFileLock.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

ImageFileLock::ImageFileLock(const QString &path, Mode mode)
{
    // Non-blocking, so that a FIFO given as an image never holds the caller up.
    const int handle = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (handle < 0) {
        failure = QStringLiteral("cannot open %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        return;
    }
    const int operation = (mode == Mode::Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB;
    if (::flock(handle, operation) != 0) {
        busy = errno == EWOULDBLOCK;
        failure = errno == EWOULDBLOCK
            ? QStringLiteral("%1 is in use by another build or scan").arg(path)
            : QStringLiteral("cannot lock %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        ::close(handle);
        return;
    }
    fd = handle;
}

ImageFileLock::~ImageFileLock()
{
    if (fd >= 0)
        ::close(fd); // closing the last descriptor releases the flock
}
