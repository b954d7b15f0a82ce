#include "TreeCopy.h"

#include "FolderLoopGuard.h"
#include "HostFile.h"
#include "HostTree.h"
#include "TreeReadAhead.h"
#include "WorkCounters.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace trees {

namespace {

fat::HostFileId idOf(const struct stat &st)
{
    return fat::HostFileId{st.st_dev, st.st_ino};
}

// A file known by its size alone, for an outline that counts its clusters without opening it.
class SizeOnly : public fat::ByteSource
{
public:
    SizeOnly(std::uint64_t size, std::string hostPath)
        : bytes(size)
        , path(std::move(hostPath))
    {
    }
    std::uint64_t size() const override { return bytes; }
    std::size_t read(std::uint8_t *, std::size_t) override { return 0; }
    std::string description() const override { return path; }

private:
    std::uint64_t bytes;
    std::string path;
};

class TreeCopier
{
public:
    TreeCopier(const host::HostTree *hostTree, fat::Volume &target, const std::vector<HostFileToSkip> &alsoSkip,
               const DatePolicy &datePolicy, host::TreeReadAhead *filesReadAhead, bool outlineOnly,
               host::FolderLoopGuard rootLoops)
        : tree(hostTree)
        , volume(target)
        , filesToSkip(alsoSkip)
        , dates(datePolicy)
        , readAhead(filesReadAhead)
        , outline(outlineOnly)
        , loops(std::move(rootLoops))
    {
        filesToSkip.push_back({volume.imageFileId(), "the image file being written"});
    }

    // `listed`: the folder's listing in the tree read before, or none to list it now.
    void copyFolder(const std::string &hostFolder, std::size_t listed, const fat::DirectoryHandle &volumeFolder)
    {
        const bool readBefore = tree != nullptr && listed != host::HostTree::notListed;
        const host::HostTree::Folder listedNow = readBefore ? host::HostTree::Folder{} : host::HostTree::listOnly(hostFolder);
        const std::vector<host::HostTree::Entry> &entries = readBefore ? tree->folder(listed).listing() : listedNow.entries;
        std::vector<std::string> names;
        names.reserve(entries.size());
        for (const host::HostTree::Entry &entry : entries)
            names.push_back(entry.name);
        volume.expectNames(volumeFolder, names);
        for (const host::HostTree::Entry &entry : entries)
            copyEntry(host::childPath(hostFolder, entry.name), entry, volumeFolder);
    }

    CopyReport report;

private:
    void skip(const std::string &hostPath, const std::string &reason)
    {
        report.skipped.push_back({hostPath, reason});
    }

    void copyEntry(const std::string &hostPath, const host::HostTree::Entry &entry, const fat::DirectoryHandle &volumeFolder)
    {
        // An outline needs no byte of a file the tree has looked at already.
        if (outline && entry.lookedAt && !entry.failure && entry.examined.kind == HostEntry::Kind::File) {
            SizeOnly sized(entry.examined.status.size, hostPath);
            copyFile(hostPath, entry.name, sized, entry.examined.status, volumeFolder);
            return;
        }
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
        // check before the copy decided it: looked at again by a copy, which must meet the tree as
        // it is now, and taken from the tree's look by an outline, which only counts.
        const HostEntry examined = outline && entry.lookedAt ? lookedAt(entry)
                                                             : HostEntry::examine(hostPath, filesToSkip);
        if (examined.kind == HostEntry::Kind::Skipped) {
            skip(hostPath, examined.skipReason);
        } else if (examined.kind == HostEntry::Kind::Directory) {
            copyDirectory(hostPath, entry.folder, fat::EntryName(entry.name, "cannot copy " + hostPath), volumeFolder,
                          examined);
        } else {
            host::FileSource source(hostPath);
            copyFile(hostPath, entry.name, source, source.status(), volumeFolder);
        }
    }

    // What the tree found; a file is never asked for here (the outline took it above).
    static const HostEntry &lookedAt(const host::HostTree::Entry &entry)
    {
        if (entry.failure)
            std::rethrow_exception(entry.failure);
        return entry.examined;
    }

    bool skipped(const std::string &hostPath, const fat::HostFileId &id)
    {
        const HostFileToSkip *file = fileToSkip(id, filesToSkip);
        if (file != nullptr)
            skip(hostPath, file->reason);
        return file != nullptr;
    }

    void copyDirectory(const std::string &hostPath, std::size_t listed, const fat::EntryName &name,
                       const fat::DirectoryHandle &volumeFolder, const HostEntry &examined)
    {
        const std::string loop = loops.loopReason(examined.id(), examined.throughLink);
        if (!loop.empty()) {
            skip(hostPath, loop);
            return;
        }
        const fat::MadeDirectory made = volume.makeDirectory(volumeFolder, name, stampOf(examined.status));
        if (made.created)
            ++report.directoriesCreated;
        loops.enter(examined.id());
        copyFolder(hostPath, listed, made.directory);
        loops.leave();
        // Folders are copied depth first and each is entered once, so nothing is added to this
        // one any more: the volume writes it out and holds nothing for it, and a build's memory
        // grows with the depth of the tree, not with its number of files.
        volume.forgetDirectory(made.directory);
    }

    void copyFile(const std::string &hostPath, const std::string &name, fat::ByteSource &source,
                  const HostStatus &status, const fat::DirectoryHandle &volumeFolder)
    {
        if (skipped(hostPath, status.id))
            return;
        const fat::EntryName checked(name, "cannot copy " + hostPath);
        if (outline) {
            static const std::vector<std::uint8_t> nothing;
            fat::MemorySource empty(nothing);
            volume.writeFile(volumeFolder, checked, empty, stampOf(status));
            report.dataClustersLeftOut += volume.dataClustersFor(source);
        } else {
            volume.writeFile(volumeFolder, checked, source, stampOf(status));
        }
        ++report.filesCopied;
        report.bytesCopied += source.size();
    }

    fat::FatTimestamp stampOf(const HostStatus &status) const
    {
        return dates.stamp(static_cast<std::time_t>(status.modifiedSeconds), static_cast<long>(status.modifiedNanoseconds));
    }

    const host::HostTree *tree;
    fat::Volume &volume;
    std::vector<HostFileToSkip> filesToSkip;
    DatePolicy dates;
    host::TreeReadAhead *readAhead;
    bool outline;
    host::FolderLoopGuard loops;
};

CopyReport copyTreeIn(const std::filesystem::path &sourceFolder, fat::Volume &volume,
                      const std::vector<HostFileToSkip> &alsoSkip, const DatePolicy &dates,
                      host::TreeReadAhead *readAhead, bool outline, const host::HostTree *tree)
{
    const std::string root = sourceFolder.string();
    struct stat st {};
    if (::stat(root.c_str(), &st) != 0)
        throw fat::Error(fat::ErrorKind::HostIo, "cannot open the folder " + root + ": " + std::strerror(errno));
    if (!S_ISDIR(st.st_mode))
        throw fat::Error(fat::ErrorKind::WrongType, root + " is not a folder");
    // A tree read from another folder, or before the folder was replaced, is not this one.
    if (tree != nullptr && (tree->rootPath() != root || !tree->rootIsFolder() || !(tree->rootId() == idOf(st))))
        tree = nullptr;
    TreeCopier copier(tree, volume, alsoSkip, dates, readAhead, outline, host::FolderLoopGuard(root, idOf(st)));
    copier.copyFolder(root, tree != nullptr ? 0 : host::HostTree::notListed, volume.root());
    return copier.report;
}

} // namespace

CopyReport copyTree(const std::filesystem::path &sourceFolder, fat::Volume &volume,
                    const std::vector<HostFileToSkip> &alsoSkip, const DatePolicy &dates,
                    host::TreeReadAhead *readAhead, const host::HostTree *tree)
{
    return copyTreeIn(sourceFolder, volume, alsoSkip, dates, readAhead, false, tree);
}

CopyReport copyTreeOutline(const std::filesystem::path &sourceFolder, fat::Volume &volume,
                           const std::vector<HostFileToSkip> &alsoSkip, const DatePolicy &dates,
                           const host::HostTree *tree)
{
    return copyTreeIn(sourceFolder, volume, alsoSkip, dates, nullptr, true, tree);
}

} // namespace trees
