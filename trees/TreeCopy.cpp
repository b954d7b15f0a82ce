#include "TreeCopy.h"

#include "FileNameRules.h"
#include "HostFile.h"
#include "VolumePath.h"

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
    TreeCopier(Volume &volume, const std::vector<HostFileToSkip> &alsoSkip, const DatePolicy &dates)
        : volume(volume)
        , filesToSkip(alsoSkip)
        , dates(dates)
    {
        filesToSkip.push_back({volume.imageFileId(), "the image file being written"});
    }

    void copyFolder(const std::string &hostFolder, const std::string &volumeFolder,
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

    void copyEntry(const std::string &hostPath, const std::string &name, const std::string &volumeFolder,
                   std::vector<HostFileId> &ancestors)
    {
        const HostEntry entry = HostEntry::examine(hostPath, filesToSkip);
        if (entry.kind == HostEntry::Kind::Skipped) {
            skip(hostPath, entry.skipReason);
            return;
        }
        const std::string problem = fatNameProblem(name);
        if (!problem.empty())
            throw Error("cannot copy " + hostPath + ": " + problem);

        if (entry.kind == HostEntry::Kind::Directory)
            copyDirectory(hostPath, name, volumeFolder, entry.status, ancestors);
        else
            copyFile(hostPath, name, volumeFolder);
    }

    void copyDirectory(const std::string &hostPath, const std::string &name, const std::string &volumeFolder,
                       const struct stat &st, std::vector<HostFileId> &ancestors)
    {
        for (const HostFileId &ancestor : ancestors) {
            if (ancestor == idOf(st)) {
                skip(hostPath, "symbolic link loop: it leads back to a folder that contains it");
                return;
            }
        }
        if (volume.makeDirectory(volumeFolder, name, stampOf(st)))
            ++report.directoriesCreated;
        ancestors.push_back(idOf(st));
        copyFolder(hostPath, volumepath::child(volumeFolder, name), ancestors);
        ancestors.pop_back();
    }

    void copyFile(const std::string &hostPath, const std::string &name, const std::string &volumeFolder)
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
        throw Error("cannot open the folder " + root + ": " + std::strerror(errno));
    if (!S_ISDIR(st.st_mode))
        throw Error(root + " is not a folder");
    TreeCopier copier(volume, alsoSkip, dates);
    std::vector<HostFileId> ancestors{idOf(st)};
    copier.copyFolder(root, "./", ancestors);
    return copier.report;
}

} // namespace fat
