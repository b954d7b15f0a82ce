#include "OutputFile.h"

#include "ConsoleLine.h"
#include "Error.h"
#include "RenameOrder.h"
#include "WholeWrite.h"
#include "WorkCounters.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <random>
#include <stdexcept>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace imaging::output {
namespace {

fat::Error systemFailure(const std::string &what, const std::string &path, int error)
{
    return fat::Error(fat::ErrorKind::HostIo, what + " " + path + ": " + std::strerror(error));
}

fat::Error notRegular(const std::string &path)
{
    return fat::Error(fat::ErrorKind::WrongType,
                      path + " is not a regular file; only a regular file is written as an image");
}

void writeAll(int fd, const std::uint8_t *data, std::size_t length, std::uint64_t offset, const std::string &path)
{
    const int error = fat::writeWhole(fd, data, length, static_cast<std::int64_t>(offset));
    if (error != 0)
        throw systemFailure("cannot write", path, error);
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

const char *const unfinishedMark = ".unfinished-";

std::string folderOf(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseName(const std::string &path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string canonicalFolder(const std::string &path)
{
    char resolved[PATH_MAX];
    return ::realpath(folderOf(path).c_str(), resolved) ? std::string(resolved) : std::string();
}

// A new file that a killed build left beside `target`; one still being written is locked by its
// build and stays.
void removeIfAbandoned(const std::string &path)
{
    const fat::FileDescriptor file(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file.isOpen())
        return;
    struct stat opened {}, named {};
    if (::fstat(file.get(), &opened) == 0 && S_ISREG(opened.st_mode) && ::flock(file.get(), LOCK_EX | LOCK_NB) == 0
        && ::lstat(path.c_str(), &named) == 0 && named.st_ino == opened.st_ino && named.st_dev == opened.st_dev
        && ::unlink(path.c_str()) == 0)
        console::printLine("Removed " + path + ", left by a build that did not finish");
}

void removeUnfinished(const std::string &target)
{
    const std::string folder = folderOf(target);
    const std::string prefix = baseName(target) + unfinishedMark;
    std::unique_ptr<DIR, int (*)(DIR *)> dir(::opendir(folder.c_str()), &::closedir);
    if (!dir)
        return;
    std::vector<std::string> abandoned;
    while (const dirent *entry = ::readdir(dir.get())) {
        if (std::strncmp(entry->d_name, prefix.c_str(), prefix.size()) == 0)
            abandoned.push_back(target.find('/') == std::string::npos ? entry->d_name : folder + "/" + entry->d_name);
    }
    for (const std::string &path : abandoned)
        removeIfAbandoned(path);
}

// Whether `path` still names the file open at `fd`.
bool stillNamed(int fd, const std::string &path)
{
    struct stat opened {}, named {};
    return ::fstat(fd, &opened) == 0 && ::lstat(path.c_str(), &named) == 0 && named.st_ino == opened.st_ino
        && named.st_dev == opened.st_dev;
}

// An image is only ever replaced by a whole new file renamed over it; written in place, a build
// that failed half-way would leave neither the old image nor the new one.
fat::Error noNewFile(const std::string &path, const std::string &folder, int error)
{
    return fat::Error(fat::ErrorKind::HostIo, "cannot write " + path + ": its folder " + folder + " takes no new file ("
                                                  + std::strerror(error) + "), and an image is only ever replaced by a "
                                                  + "whole new file made beside it; nothing was written");
}

ReplacingFile::CommitProbe &commitProbe()
{
    static ReplacingFile::CommitProbe probe;
    return probe;
}

std::atomic<bool> unnamedFiles{true};

std::string randomSuffix()
{
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    static const char digits[] = "0123456789abcdef";
    std::string suffix;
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
            throw fat::Error(fat::ErrorKind::HostIo,
                             std::string("cannot read the working directory: ") + std::strerror(errno));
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

std::int64_t sizeOf(const std::string &path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        throw systemFailure("cannot examine", path, errno);
    return st.st_size;
}

bool sameFile(const std::string &a, const std::string &b)
{
    const std::string first = resolvedTarget(a), second = resolvedTarget(b);
    struct stat one {}, other {};
    const bool firstExists = ::stat(first.c_str(), &one) == 0;
    const bool secondExists = ::stat(second.c_str(), &other) == 0;
    if (firstExists && secondExists)
        return one.st_dev == other.st_dev && one.st_ino == other.st_ino;
    if (firstExists != secondExists)
        return false;
    const std::string firstFolder = canonicalFolder(first), secondFolder = canonicalFolder(second);
    return !firstFolder.empty() && firstFolder == secondFolder && baseName(first) == baseName(second);
}

void requireReplaceable(const std::string &path)
{
    const std::string target = resolvedTarget(path);
    requireRegularOrAbsent(target);
    const std::string folder = folderOf(target);
    if (::access(folder.c_str(), W_OK | X_OK) == 0)
        return;
    const int refusal = errno;
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0 && (refusal == EACCES || refusal == EPERM || refusal == EROFS))
        throw noNewFile(path, folder, refusal);
    throw systemFailure("cannot write", path, refusal);
}

ReplacingFile::ReplacingFile(const std::string &path)
    : target(resolvedTarget(path))
{
    requireRegularOrAbsent(target);
    removeUnfinished(target);
    struct stat existing {};
    const bool exists = ::stat(target.c_str(), &existing) == 0;
    // A new file gets the usual 0666 less the umask; a replaced one keeps its mode below.
    const unsigned mode = exists ? 0600 : 0666;
    // A named file is tried on any refusal of an unnamed one; its refusal is the one that counts.
    if (!openUnnamed(folderOf(target), mode))
        openNamed(mode);
    if (!fd.isOpen()) {
        const int refusal = errno;
        if (exists && (refusal == EACCES || refusal == EPERM || refusal == EROFS))
            throw noNewFile(path, folderOf(target), refusal);
        throw systemFailure("cannot write", path, refusal);
    }
    if (exists)
        ::fchmod(fd.get(), existing.st_mode & 07777);
}

void ReplacingFile::setUnnamedFiles(bool allowed)
{
    unnamedFiles = allowed;
}

bool ReplacingFile::openUnnamed(const std::string &folder, unsigned mode)
{
    if (!unnamedFiles)
        return false;
    fd = fat::FileDescriptor(::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode));
    if (!fd.isOpen())
        return false;
    working = "/proc/self/fd/" + std::to_string(fd.get());
    if (::access(working.c_str(), F_OK) == 0) {
        unnamed = true;
        // Held until the commit: a scan waits for a file that is still being written.
        ::flock(fd.get(), LOCK_EX | LOCK_NB);
        return true;
    }
    fd = fat::FileDescriptor(); // no /proc: nothing else could open it
    working.clear();
    return false;
}

// The new file is locked before it counts as this build's: until then another build may take it
// for one a killed build left, and remove it. Held until the commit, so the next replacement of
// this file leaves it alone.
void ReplacingFile::openNamed(unsigned mode)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = target + unfinishedMark + randomSuffix();
        fd = fat::FileDescriptor(::open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode));
        if (!fd.isOpen()) {
            if (errno == EEXIST)
                continue;
            temporary.clear();
            return;
        }
        if (::flock(fd.get(), LOCK_EX | LOCK_NB) == 0 && stillNamed(fd.get(), temporary)) {
            working = temporary;
            return;
        }
        fd = fat::FileDescriptor();   // taken away meanwhile: its remover unlinks it
    }
    temporary.clear();
    errno = EEXIST;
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

std::string ReplacingFile::shown(const std::string &message) const
{
    if (working.empty() || working == target)
        return message;
    std::string text = message;
    for (std::size_t at = text.find(working); at != std::string::npos; at = text.find(working, at + target.size()))
        text.replace(at, working.size(), target);
    return text;
}

void ReplacingFile::writeAt(std::uint64_t offset, const void *data, std::size_t length)
{
    writeAll(fd.get(), static_cast<const std::uint8_t *>(data), length, offset, target);
    // Counted with the engine's writes, so a test sees every byte a build puts into its images.
    ++fat::workCounters.imageWrites;
    fat::workCounters.imageBytesWritten += length;
}

void ReplacingFile::setLength(std::uint64_t length)
{
    if (::ftruncate(fd.get(), static_cast<off_t>(length)) != 0)
        fail("cannot write");
}

void ReplacingFile::setPermissions(unsigned mode)
{
    if (::fchmod(fd.get(), mode) != 0)
        throw fat::Error(fat::ErrorKind::HostIo, std::strerror(errno));
}

// An unnamed file gets a name only now that it is whole; the rename below then puts it in place.
void ReplacingFile::linkUnnamed()
{
    for (;;) {
        temporary = target + unfinishedMark + randomSuffix();
        if (::linkat(AT_FDCWD, working.c_str(), AT_FDCWD, temporary.c_str(), AT_SYMLINK_FOLLOW) == 0)
            return;
        if (errno != EEXIST) {
            temporary.clear();
            fail("cannot replace");
        }
    }
}

// The new content is forced to the disk only when it takes the place of a file the user had:
// then a crash just after the rename must not leave them with neither. A file new at its path
// risks nothing older, so it is left to the system's own write-back like any other written file
// (tar, cp); forcing it would cost as long as the build itself on a slow disk. Nor is it forced
// where the file system itself writes a renamed file's data before the rename (ext4 with a
// journal, as mounted by default): waiting for the disk there would buy nothing.
bool ReplacingFile::commitWaitsForDisk() const
{
    struct stat old {};
    if (::stat(target.c_str(), &old) != 0)
        return false;
    if (!renameKeepsDataOrder)
        renameKeepsDataOrder = renameOverKeepsDataOrder(fd.get());
    return !*renameKeepsDataOrder;
}

// Only a hint to the system: the commit's fsync still waits for every byte, and reports a failure.
void ReplacingFile::startWriteBack()
{
    if (commitWaitsForDisk())
        ::sync_file_range(fd.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
}

void ReplacingFile::setCommitProbe(CommitProbe probe)
{
    commitProbe() = std::move(probe);
}

void ReplacingFile::commit()
{
    if (commitWaitsForDisk() && ::fsync(fd.get()) != 0)
        fail("cannot write");
    if (unnamed)
        linkUnnamed();
    // The lock goes with the last descriptor of the file, which stays open until the rename: a
    // build starting meanwhile must not take the finished file for an abandoned one.
    const fat::FileDescriptor lockHolder(::dup(fd.get()));
    if (!lockHolder.isOpen())
        fail("cannot replace");
    closeChecked(fd, target);
    if (commitProbe())
        commitProbe()(target);
    if (::rename(temporary.c_str(), target.c_str()) != 0)
        fail("cannot replace");
    temporary.clear();
    working = target;
}

} // namespace imaging::output
