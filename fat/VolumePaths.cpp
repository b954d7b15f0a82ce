// The calls that take paths: each walks once from the root to a handle and goes on through it.
#include "Volume.h"

#include "Directory.h"
#include "VolumeInternals.h"
#include "VolumePath.h"
#include "WorkCounters.h"

namespace fat {

using internals::typeOf;

// Walks down one component at a time: finds the name in the directory held so far, then opens that
// entry through the handle overload. Each step loads the directory and records its parentage,
// which the next step's lookup and depth check rely on, so no level can be skipped.
DirectoryHandle Volume::openDirectory(const std::string &path) const
{
    requireOpen();
    ++workCounters.walksFromRoot;
    // The split has already resolved "..", so "a/../b" counts as one level against the depth
    // limit.
    const std::vector<std::string> components = volumepath::split(path);
    // Refused before the walk, so even a path that leads nowhere says why it is not followed.
    if (components.size() > maxDirectoryDepth)
        throw Error(ErrorKind::TooLarge,
                    "a directory nested " + std::to_string(components.size()) + " levels deep: listings stop at "
                    + std::to_string(maxDirectoryDepth) + " levels");
    DirectoryHandle directory = root();
    std::string walkedPath = ".";
    for (const std::string &component : components) {
        walkedPath += "/" + component;   // as the caller spelled it, for the reasons
        // A component that does not convert to UTF-16 can match no entry and is reported as not
        // found.
        const std::optional<Utf16> name = utf8ToUtf16(component);
        const DirectoryRecord *record = name ? directoryOf(directory).find(*name) : nullptr;
        if (record == nullptr)
            throw Error(ErrorKind::NotFound, walkedPath + " does not exist in the volume");
        // The first visit to a directory also stores walkedPath as the path pathOf gives for it; a
        // later walk with another spelling does not change it.
        directory = openDirectory(entryOf(*record, directory.cluster), walkedPath);
    }
    return directory;
}

std::vector<DirectoryEntry> Volume::list(const std::string &dirPath) const
{
    return entries(openDirectory(dirPath));
}

std::optional<ExistingEntry> Volume::entryMatching(const std::string &dirPath, const std::string &name) const
{
    return entryMatching(openDirectory(dirPath), name);
}

// Opens the parent and looks the last component up there, so "a/b/f" walks to "./a/b" and searches
// it for f.
DirectoryEntry Volume::fileAt(const std::string &path) const
{
    std::vector<std::string> components = volumepath::split(path);
    // Paths such as "./" and "a/.." leave no component, and so name the root.
    if (components.empty())
        throw Error(ErrorKind::WrongType, "./ is a directory, not a file");
    const std::string name = components.back();
    components.pop_back();
    // For a file in the root this is "./", which openDirectory resolves without taking a step.
    const std::string parentPath = volumepath::join(components);
    const DirectoryHandle directory = openDirectory(parentPath);
    const std::optional<Utf16> key = utf8ToUtf16(name);
    const DirectoryRecord *record = key ? directoryOf(directory).find(*key) : nullptr;
    const std::string filePath = volumepath::child(parentPath, name);
    if (record == nullptr)
        throw Error(ErrorKind::NotFound, filePath + " does not exist in the volume");
    // Refuses device entries as well as directories, since typeOf gives Other for them.
    if (typeOf(record->attributes) != EntryType::File)
        throw Error(ErrorKind::WrongType, filePath + " is not a file");
    return entryOf(*record, directory.cluster);
}

std::vector<std::uint8_t> Volume::readFile(const std::string &path) const
{
    return readFile(fileAt(path));
}

void Volume::readFileTo(const std::string &path, const ByteSink &sink) const
{
    readFileTo(fileAt(path), sink);
}

void Volume::expectNames(const std::string &dirPath, const std::vector<std::string> &names)
{
    expectNames(openDirectory(dirPath), names);
}

MadeDirectory Volume::makeDirectory(const std::string &parentPath, const std::string &name,
                                    const FatTimestamp &stamp)
{
    // Write access and the name are dealt with before the walk, so that a request refused for
    // either loads no directory. Building the message splits parentPath too, so a parent above the
    // root already throws there.
    requireWritable();
    const EntryName checked(name, "cannot create " + volumepath::child(parentPath, name));
    return makeDirectory(openDirectory(parentPath), checked, stamp);
}

void Volume::writeFile(const std::string &parentPath, const std::string &name, ByteSource &source,
                       const FatTimestamp &stamp)
{
    requireWritable();
    const EntryName checked(name, "cannot create " + volumepath::child(parentPath, name));
    writeFile(openDirectory(parentPath), checked, source, stamp);
}

void Volume::writeFile(const std::string &parentPath, const std::string &name, const std::vector<std::uint8_t> &data,
                       const FatTimestamp &stamp)
{
    // The source is local and lasts until the write returns; going through the overload above
    // keeps the checks and their order the same for both forms.
    MemorySource source(data);
    writeFile(parentPath, name, source, stamp);
}

} // namespace fat
