#include "TreeCopy.h"

#include "HostFile.h"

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
    TreeCopier(Volume &target, const std::vector<HostFileToSkip> &alsoSkip, const DatePolicy &datePolicy)
        : volume(target)
        , filesToSkip(alsoSkip)
        , dates(datePolicy)
    {
        filesToSkip.push_back({volume.imageFileId(), "the image file being written"});
    }

    void copyFolder(const std::string &hostFolder, const DirectoryHandle &volumeFolder,
                    std::vector<HostFileId> &ancestors)
    {
        const std::vector<std::string> names = host::sortedNames(hostFolder);
        volume.expectNames(volumeFolder, names);
        for (const std::string &name : names)
            copyEntry(hostFolder + "/" + name, name, volumeFolder, ancestors);
    }

    CopyReport report;

private:
    void skip(const std::string &hostPath, const std::string &reason)
    {
        report.skipped.push_back({hostPath, reason});
    }

    void copyEntry(const std::string &hostPath, const std::string &name, const DirectoryHandle &volumeFolder,
                   std::vector<HostFileId> &ancestors)
    {
        const HostEntry entry = HostEntry::examine(hostPath, filesToSkip);
        if (entry.kind == HostEntry::Kind::Skipped) {
            skip(hostPath, entry.skipReason);
            return;
        }
        const EntryName checked(name, "cannot copy " + hostPath);

        if (entry.kind == HostEntry::Kind::Directory)
            copyDirectory(hostPath, checked, volumeFolder, entry.status, ancestors);
        else
            copyFile(hostPath, checked, volumeFolder);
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

    void copyFile(const std::string &hostPath, const EntryName &name, const DirectoryHandle &volumeFolder)
    {
        host::FileSource source(hostPath);
        volume.writeFile(volumeFolder, name, source, stampOf(source.status()));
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
};

} // namespace

CopyReport copyTree(const std::filesystem::path &sourceFolder, Volume &volume,
                    const std::vector<HostFileToSkip> &alsoSkip, const DatePolicy &dates)
{
    const std::string root = sourceFolder.string();
    struct stat st {};
    if (::stat(root.c_str(), &st) != 0)
        throw Error(ErrorKind::HostIo, "cannot open the folder " + root + ": " + std::strerror(errno));
    if (!S_ISDIR(st.st_mode))
        throw Error(ErrorKind::WrongType, root + " is not a folder");
    TreeCopier copier(volume, alsoSkip, dates);
    std::vector<HostFileId> ancestors{idOf(st)};
    copier.copyFolder(root, volume.root(), ancestors);
    return copier.report;
}

} // namespace fat
