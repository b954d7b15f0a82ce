#include "TreeCopy.h"

#include "HostFile.h"
#include "TreeReadAhead.h"
#include "WorkCounters.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace fat {

namespace {

HostFileId idOf(const struct stat &st)
{
    return HostFileId{st.st_dev, st.st_ino};
}

class TreeCopier
{
public:
    TreeCopier(Volume &target, const std::vector<HostFileToSkip> &alsoSkip, const DatePolicy &datePolicy,
               host::TreeReadAhead *filesReadAhead, bool outlineOnly)
        : volume(target)
        , filesToSkip(alsoSkip)
        , dates(datePolicy)
        , readAhead(filesReadAhead)
        , outline(outlineOnly)
    {
        filesToSkip.push_back({volume.imageFileId(), "the image file being written"});
    }

    void copyFolder(const std::string &hostFolder, const DirectoryHandle &volumeFolder,
                    std::vector<HostFileId> &ancestors)
    {
        const std::vector<host::FolderEntry> entries = host::sortedEntries(hostFolder);
        std::vector<std::string> names;
        names.reserve(entries.size());
        for (const host::FolderEntry &entry : entries)
            names.push_back(entry.name);
        volume.expectNames(volumeFolder, names);
        for (const host::FolderEntry &entry : entries)
            copyEntry(host::childPath(hostFolder, entry.name), entry, volumeFolder, ancestors);
    }

    CopyReport report;

private:
    void skip(const std::string &hostPath, const std::string &reason)
    {
        report.skipped.push_back({hostPath, reason});
    }

    void copyEntry(const std::string &hostPath, const host::FolderEntry &entry, const DirectoryHandle &volumeFolder,
                   std::vector<HostFileId> &ancestors)
    {
        // Most entries are regular files: one open and one fstat tell all that is needed of them.
        if (entry.listedAsFile) {
            if (std::optional<host::ReadAheadFile> file = readAhead ? readAhead->take(hostPath) : std::nullopt) {
                copyFile(hostPath, entry.name, *file, file->status(), volumeFolder);
                return;
            }
            if (std::optional<host::FileSource> source = host::FileSource::openIfRegular(hostPath)) {
                copyFile(hostPath, entry.name, *source, source->status(), volumeFolder);
                return;
            }
            // Gone, replaced or not readable since the folder was listed: looked at below, for the reason.
        }
        // Anything else, and a file that changed since the folder was listed, is decided as the
        // check before the copy decided it.
        const HostEntry examined = HostEntry::examine(hostPath, filesToSkip);
        if (examined.kind == HostEntry::Kind::Skipped) {
            skip(hostPath, examined.skipReason);
        } else if (examined.kind == HostEntry::Kind::Directory) {
            copyDirectory(hostPath, EntryName(entry.name, "cannot copy " + hostPath), volumeFolder, examined.status,
                          ancestors);
        } else {
            host::FileSource source(hostPath);
            copyFile(hostPath, entry.name, source, source.status(), volumeFolder);
        }
    }

    bool skipped(const std::string &hostPath, const HostFileId &id)
    {
        const HostFileToSkip *file = fileToSkip(id, filesToSkip);
        if (file != nullptr)
            skip(hostPath, file->reason);
        return file != nullptr;
    }

    void copyDirectory(const std::string &hostPath, const EntryName &name, const DirectoryHandle &volumeFolder,
                       const struct stat &st, std::vector<HostFileId> &ancestors)
    {
        for (const HostFileId &ancestor : ancestors) {
            if (ancestor == idOf(st)) {
                skip(hostPath, "symbolic link loop: it leads back to a folder that contains it");
                return;
            }
        }
        const MadeDirectory made = volume.makeDirectory(volumeFolder, name, stampOf(st));
        if (made.created)
            ++report.directoriesCreated;
        ancestors.push_back(idOf(st));
        copyFolder(hostPath, made.directory, ancestors);
        ancestors.pop_back();
    }

    void copyFile(const std::string &hostPath, const std::string &name, ByteSource &source,
                  const struct stat &status, const DirectoryHandle &volumeFolder)
    {
        if (skipped(hostPath, idOf(status)))
            return;
        const EntryName checked(name, "cannot copy " + hostPath);
        if (outline) {
            static const std::vector<std::uint8_t> nothing;
            MemorySource empty(nothing);
            volume.writeFile(volumeFolder, checked, empty, stampOf(status));
            report.dataClustersLeftOut += volume.dataClustersFor(source);
        } else {
            volume.writeFile(volumeFolder, checked, source, stampOf(status));
        }
        ++report.filesCopied;
        report.bytesCopied += source.size();
    }

    FatTimestamp stampOf(const struct stat &st) const
    {
        return dates.stamp(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    }

    Volume &volume;
    std::vector<HostFileToSkip> filesToSkip;
    DatePolicy dates;
    host::TreeReadAhead *readAhead;
    bool outline;
};

CopyReport copyTreeIn(const std::filesystem::path &sourceFolder, Volume &volume,
                      const std::vector<HostFileToSkip> &alsoSkip, const DatePolicy &dates,
                      host::TreeReadAhead *readAhead, bool outline)
{
    const std::string root = sourceFolder.string();
    struct stat st {};
    if (::stat(root.c_str(), &st) != 0)
        throw Error(ErrorKind::HostIo, "cannot open the folder " + root + ": " + std::strerror(errno));
    if (!S_ISDIR(st.st_mode))
        throw Error(ErrorKind::WrongType, root + " is not a folder");
    TreeCopier copier(volume, alsoSkip, dates, readAhead, outline);
    std::vector<HostFileId> ancestors{idOf(st)};
    copier.copyFolder(root, volume.root(), ancestors);
    return copier.report;
}

} // namespace

CopyReport copyTree(const std::filesystem::path &sourceFolder, Volume &volume,
                    const std::vector<HostFileToSkip> &alsoSkip, const DatePolicy &dates,
                    host::TreeReadAhead *readAhead)
{
    return copyTreeIn(sourceFolder, volume, alsoSkip, dates, readAhead, false);
}

CopyReport copyTreeOutline(const std::filesystem::path &sourceFolder, Volume &volume,
                           const std::vector<HostFileToSkip> &alsoSkip, const DatePolicy &dates)
{
    return copyTreeIn(sourceFolder, volume, alsoSkip, dates, nullptr, true);
}

} // namespace fat
