#include "OutputFile.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace output {
namespace {

std::runtime_error systemFailure(const std::string &what, const std::string &path, int error)
{
    return std::runtime_error(what + " " + path + ": " + std::strerror(error));
}

std::runtime_error notRegular(const std::string &path)
{
    return std::runtime_error(path + " is not a regular file; only a regular file is written as an image");
}

void writeAll(int fd, const std::uint8_t *data, std::size_t length, std::uint64_t offset, const std::string &path)
{
    while (length > 0) {
        const ssize_t written = ::pwrite(fd, data, length, static_cast<off_t>(offset));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            throw systemFailure("cannot write", path, written < 0 ? errno : ENOSPC);
        data += written;
        length -= static_cast<std::size_t>(written);
        offset += static_cast<std::uint64_t>(written);
    }
}

void closeChecked(fat::FileDescriptor &fd, const std::string &path)
{
    if (!fd.close())
        throw systemFailure("cannot write", path, errno);
}

// A link to an existing file is kept: the file it leads to is the one replaced.
std::string resolvedTarget(const std::string &path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
        return path;
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

std::string randomSuffix()
{
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    static const char digits[] = "0123456789abcdef";
    std::string suffix = ".";
    for (int i = 0; i < 12; ++i)
        suffix += digits[generator() % 16];
    return suffix;
}

} // namespace

std::string workingDirectory()
{
    std::vector<char> buffer(PATH_MAX);
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE)
            throw std::runtime_error(std::string("cannot read the working directory: ") + std::strerror(errno));
        buffer.resize(buffer.size() * 2);
    }
    return buffer.data();
}

void requireRegularOrAbsent(const std::string &path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        if (errno == ENOENT)
            return;
        throw systemFailure("cannot examine", path, errno);
    }
    if (!S_ISREG(st.st_mode))
        throw notRegular(path);
}

void writeWholeFile(const std::string &path, const std::vector<std::uint8_t> &bytes)
{
    requireRegularOrAbsent(path);
    // No O_TRUNC: nothing is cut until the descriptor is known to lead to a regular file.
    fat::FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0666));
    if (!fd.isOpen())
        throw systemFailure("cannot write", path, errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        throw systemFailure("cannot examine", path, errno);
    if (!S_ISREG(st.st_mode))
        throw notRegular(path);
    if (::ftruncate(fd.get(), 0) != 0)
        throw systemFailure("cannot write", path, errno);
    writeAll(fd.get(), bytes.data(), bytes.size(), 0, path);
    closeChecked(fd, path);
}

std::int64_t sizeOf(const std::string &path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        throw systemFailure("cannot examine", path, errno);
    return st.st_size;
}

ReplacingFile::ReplacingFile(const std::string &path)
    : target(resolvedTarget(path))
{
    requireRegularOrAbsent(target);
    struct stat existing {};
    const bool exists = ::stat(target.c_str(), &existing) == 0;
    do {
        temporary = target + randomSuffix();
        // A new file gets the usual 0666 less the umask; a replaced one keeps its mode below.
        fd = fat::FileDescriptor(
            ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, exists ? 0600 : 0666));
    } while (!fd.isOpen() && errno == EEXIST);
    if (fd.isOpen()) {
        if (exists)
            ::fchmod(fd.get(), existing.st_mode & 07777);
        return;
    }
    const int refusal = errno;
    temporary.clear();
    if (!exists || (refusal != EACCES && refusal != EPERM))
        throw systemFailure("cannot write", path, refusal);
    // The folder takes no new file, but the image itself may still be writable.
    fd = fat::FileDescriptor(::open(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.isOpen())
        throw systemFailure("cannot write", path, errno);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode))
        throw notRegular(path);
    if (::ftruncate(fd.get(), 0) != 0)
        fail("cannot write");
}

ReplacingFile::~ReplacingFile()
{
    fd.close();
    if (!temporary.empty())
        ::unlink(temporary.c_str());
}

void ReplacingFile::fail(const std::string &what) const
{
    throw systemFailure(what, target, errno);
}

void ReplacingFile::writeAt(std::uint64_t offset, const void *data, std::size_t length)
{
    writeAll(fd.get(), static_cast<const std::uint8_t *>(data), length, offset, target);
}

void ReplacingFile::commit()
{
    if (::fsync(fd.get()) != 0)
        fail("cannot write");
    closeChecked(fd, target);
    if (temporary.empty())
        return;
    if (::rename(temporary.c_str(), target.c_str()) != 0)
        fail("cannot replace");
    temporary.clear();
}

} // namespace output
