#include "TreeExtractor.h"

#include "Error.h"
#include "FatTime.h"
#include "FileDescriptor.h"
#include "TargetFolder.h"
#include "VisibleName.h"
#include "VolumePath.h"
#include "WholeWrite.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace trees {

namespace {

std::string systemReason()
{
    return std::strerror(errno);
}

// The last line of defence: even a name that passed the listing's rule is never a path.
bool isSingleComponent(const std::string &name)
{
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos
        && name.find('\0') == std::string::npos;
}

// Why the entry's long name cannot name a host file, when it cannot; its short name is used then.
std::string longNameProblem(const fat::DirectoryEntry &entry)
{
    if (entry.nameIsLossy)
        return "its long name holds an unpaired surrogate, which a host name cannot hold";
    const std::size_t length = withoutControls(entry.name).size();
    if (length > NAME_MAX)
        return "its long name takes " + std::to_string(length) + " bytes, more than the " + std::to_string(NAME_MAX)
            + " a host name can hold";
    return {};
}

// "0x0A", "U+0085": the first control character (C0, DEL or C1) of a UTF-8 name.
std::string firstControlCharacter(const std::string &name)
{
    char code[8] = "";
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto byte = static_cast<unsigned char>(name[i]);
        const auto next = i + 1 < name.size() ? static_cast<unsigned char>(name[i + 1]) : 0;
        if (byte < 0x20 || byte == 0x7F) {
            std::snprintf(code, sizeof code, "0x%02X", byte);
            break;
        }
        if (byte == 0xC2 && next >= 0x80 && next <= 0x9F) {
            std::snprintf(code, sizeof code, "U+%04X", next);
            break;
        }
    }
    return code;
}

std::string creationFailure(const std::string &hostPath)
{
    if (errno == EEXIST)
        return hostPath + " already exists: another entry of the same folder has that name";
    return "cannot create " + hostPath + ": " + systemReason();
}

// Removes what the extract made at `name` and could not fill; says so when it stays.
std::string removeMade(int parentFd, const std::string &name, const std::string &hostPath, int flags)
{
    if (::unlinkat(parentFd, name.c_str(), flags) == 0)
        return {};
    return " (" + hostPath + " is left behind, incomplete: " + systemReason() + ")";
}

// A host file that takes no more bytes. Not a fat::Error while it crosses the volume's read, which
// leaves out the one file for a fat::Error of its own; the extract stops for this one.
class HostWriteFailure : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

void writeAll(int fd, const std::uint8_t *data, std::size_t length, const std::string &hostPath)
{
    const int error = fat::writeWhole(fd, data, length, -1);
    if (error != 0)
        throw HostWriteFailure("cannot write " + hostPath + ": " + std::strerror(error));
}

} // namespace

TreeExtractor::TreeExtractor(const fat::Volume &source, LineSink problemSink, LineSink noteSink)
    : volume(source)
    , reportProblem(std::move(problemSink))
    , reportNote(std::move(noteSink))
{
}

ExtractReport TreeExtractor::extract(TargetFolder &target)
{
    report = ExtractReport();
    const std::vector<fat::DirectoryEntry> root = volume.entries(volume.root());
    // Each file is read once: a cluster read twice is one that two entries share.
    volume.detectCrossLinks();
    const int folderFd = target.open();
    extractEntries("./", target.path(), folderFd, root);
    return report;
}

void TreeExtractor::extractEntries(const std::string &volumeFolder, const std::string &hostFolder, int folderFd,
                                   const std::vector<fat::DirectoryEntry> &entries)
{
    for (const fat::DirectoryEntry &entry : entries) {
        const std::string longNameRefusal = longNameProblem(entry);
        const std::string &hostName = longNameRefusal.empty() ? entry.name : entry.shortName;
        // A lossy long name finds nothing in the volume; the short name finds the entry.
        const std::string volumePath
            = fat::volumepath::child(volumeFolder, entry.nameIsLossy ? entry.shortName : entry.name);
        const std::string name = withoutControls(hostName);
        const std::string hostPath = hostFolder + "/" + name;
        if (!entry.problem.empty()) {
            leaveOut(volumePath, entry.problem);
            continue;
        }
        if (!isSingleComponent(name)) {
            leaveOut(volumePath, "its name is not a single path component");
            continue;
        }
        // The data comes out, but under another name than the volume's, which a build refuses.
        if (name != hostName) {
            ++report.problems;
            reportProblem("cannot extract " + volumePath + " under its own name: it holds the control character "
                          + firstControlCharacter(hostName) + ", which a build refuses; it is written as " + hostPath);
        }
        if (!longNameRefusal.empty() && reportNote)
            reportNote(fat::volumepath::child(volumeFolder, entry.name) + " is extracted under its short name, "
                       + hostPath + ": " + longNameRefusal);
        switch (entry.type) {
        case fat::EntryType::File:
            extractFile(volumePath, hostPath, folderFd, name, entry);
            break;
        case fat::EntryType::Directory:
            extractFolder(volumePath, hostPath, folderFd, name, entry);
            break;
        case fat::EntryType::Other:
            leaveOut(volumePath, "it is neither a file nor a folder (its entry carries the device attribute)");
            break;
        }
    }
}

void TreeExtractor::extractFolder(const std::string &volumePath, const std::string &hostPath, int parentFd,
                                  const std::string &name, const fat::DirectoryEntry &entry)
{
    if (::mkdirat(parentFd, name.c_str(), 0777) != 0) {
        leaveOut(volumePath, creationFailure(hostPath));
        return;
    }
    // Opened through its listed entry: a walk from the root per folder would cost its depth again.
    std::optional<fat::DirectoryHandle> directory;
    std::vector<fat::DirectoryEntry> entries;
    try {
        directory = volume.openDirectory(entry);
        entries = volume.entries(*directory);
    } catch (const fat::Error &e) {
        // A folder the volume cannot list (a broken or cross-linked chain) leaves no empty folder.
        leaveOut(volumePath, e.what() + removeMade(parentFd, name, hostPath, AT_REMOVEDIR));
        return;
    }
    // Only the folder just made is entered, and never through a link put in its place meanwhile.
    fat::FileDescriptor folder(TargetFolder::openMadeFolder(parentFd, name));
    if (!folder.isOpen()) {
        const std::string reason = "cannot open the folder " + hostPath + " just made: " + systemReason();
        leaveOut(volumePath, reason + removeMade(parentFd, name, hostPath, AT_REMOVEDIR));
        return;
    }
    ++report.foldersMade;
    extractEntries(volumePath, hostPath, folder.get(), entries);
    // Every entry below is written: the volume need not hold this folder's slots any longer.
    volume.forgetDirectory(*directory);
    // Last, since every entry made inside changed the folder's time.
    restoreTime(folder.get(), hostPath, entry);
}

void TreeExtractor::extractFile(const std::string &volumePath, const std::string &hostPath, int parentFd,
                                const std::string &name, const fat::DirectoryEntry &entry)
{
    fat::FileDescriptor file(
        ::openat(parentFd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!file.isOpen()) {
        leaveOut(volumePath, creationFailure(hostPath));
        return;
    }
    // A file that cannot be read whole is removed: what the extract leaves is the volume's data.
    try {
        // Through the listed entry: a walk from the root per file was most of an extract's own time.
        volume.readFileTo(entry, [&](const std::uint8_t *data, std::size_t length) {
            writeAll(file.get(), data, length, hostPath);
        });
    } catch (const fat::Error &e) {
        file.close();
        leaveOut(volumePath, e.what() + removeMade(parentFd, name, hostPath, 0));
        return;
    } catch (const HostWriteFailure &e) {
        file.close();
        throw fat::Error(fat::ErrorKind::HostIo, e.what() + removeMade(parentFd, name, hostPath, 0));
    } catch (const std::exception &e) {
        file.close();
        fat::rethrowTold(e, e.what() + removeMade(parentFd, name, hostPath, 0));
    }
    restoreTime(file.get(), hostPath, entry);
    if (!file.close())
        throw fat::Error(fat::ErrorKind::HostIo, "cannot write " + hostPath + ": " + systemReason());
    ++report.filesWritten;
    report.bytesWritten += entry.size;
}

void TreeExtractor::restoreTime(int fd, const std::string &hostPath, const fat::DirectoryEntry &entry)
{
    // An entry with no real date keeps the time of the extract.
    const std::optional<std::time_t> modified = entry.modified.toHostTime();
    if (!modified)
        return;
    const timespec times[2] = {{0, UTIME_OMIT}, {*modified, 0}};
    if (::futimens(fd, times) != 0) {
        ++report.problems;
        reportProblem("cannot set the modification time of " + hostPath + ": " + systemReason());
    }
}

void TreeExtractor::leaveOut(const std::string &volumePath, const std::string &reason)
{
    ++report.problems;
    reportProblem("cannot extract " + volumePath + ": " + reason);
}

} // namespace trees
