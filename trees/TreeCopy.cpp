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

const char *specialKind(mode_t mode)
{
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISSOCK(mode))
        return "a socket";
    if (S_ISCHR(mode))
        return "a character device";
    if (S_ISBLK(mode))
        return "a block device";
    return "not a regular file or folder";
}

class TreeCopier
{
public:
    TreeCopier(Volume &volume, const std::vector<HostFileToSkip> &alsoSkip, const DatePolicy &dates)
        : volume(volume)
        , filesToSkip(alsoSkip)
        , dates(dates)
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
        struct stat st {};
        if (::lstat(hostPath.c_str(), &st) != 0)
            throw Error(ErrorKind::HostIo, "cannot examine " + hostPath + ": " + std::strerror(errno));
        if (S_ISLNK(st.st_mode) && ::stat(hostPath.c_str(), &st) != 0) {
            skip(hostPath, std::string("broken symbolic link (") + std::strerror(errno) + ")");
            return;
        }
        if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) {
            skip(hostPath, std::string(specialKind(st.st_mode)) + ", never opened");
            return;
        }
        if (S_ISREG(st.st_mode)) {
            for (const HostFileToSkip &file : filesToSkip) {
                if (file.id == idOf(st)) {
                    skip(hostPath, file.reason);
                    return;
                }
            }
        }
        const EntryName checked(name, "cannot copy " + hostPath);

        if (S_ISDIR(st.st_mode))
            copyDirectory(hostPath, checked, volumeFolder, st, ancestors);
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
