/*
 * Prepares files for trial volumes and template copies. Both free functions truncate the target,
 * set its full length with ftruncate and close it with a check; the copy writes data in between.
 * Failures are thrown as host errors with the path and the system's reason.
 */
#include "StagedImage.h"

#include "Error.h"
#include "FileDescriptor.h"
#include "InputFile.h"
#include "SparseCopy.h"
#include "WholeWrite.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace imaging {

namespace {

fat::Error systemError(const std::string &what, const std::string &path, int error)
{
    return fat::Error(fat::ErrorKind::HostIo, what + " " + path + ": " + std::strerror(error));
}

// Opens `path` or throws with the system's reason, named as the user knows the file.
fat::FileDescriptor opened(const std::string &path, int flags, mode_t mode = 0)
{
    fat::FileDescriptor fd(::open(path.c_str(), flags | O_CLOEXEC, mode));
    if (!fd.isOpen())
        throw systemError(flags & (O_WRONLY | O_RDWR) ? "cannot write" : "cannot read", path, errno);
    return fd;
}

// Some file systems report a failed write only at close, so success is not claimed before it.
void closeWritten(fat::FileDescriptor &fd, const std::string &path)
{
    if (!fd.close())
        throw systemError("cannot write", path, errno);
}

} // namespace

StagedImage::StagedImage(const std::string &finalPath)
    : scratch(finalPath)
{
}

void makeEmptyFile(const std::string &path, std::uint64_t size)
{
    fat::FileDescriptor file = opened(path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    // O_TRUNC has emptied the file, so the length set here is all hole and reads as zeros.
    if (::ftruncate(file.get(), static_cast<off_t>(size)) != 0)
        throw systemError("cannot write", path, errno);
    closeWritten(file, path);
}

void copyKeepingHoles(const std::string &source, const std::string &path)
{
    InputFile from(source);   // read first: a source that cannot be read leaves `path` as it was
    fat::FileDescriptor to = opened(path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
    // copySparse never writes the holes or zero blocks, so without this a source ending in them
    // would give a shorter copy.
    if (::ftruncate(to.get(), static_cast<off_t>(from.size())) != 0)
        throw systemError("cannot write", path, errno);
    copySparse(from, 0, [&](std::uint64_t at, const std::uint8_t *bytes, std::size_t length) {
        // The error number comes back as the result, so that is what gets reported, not errno.
        if (const int error = fat::writeWhole(to.get(), bytes, length, static_cast<std::int64_t>(at)))
            throw systemError("cannot write", path, error);
    });
    closeWritten(to, path);
}

} // namespace imaging
