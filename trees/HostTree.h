#pragma once

#include "HostEntry.h"
#include "HostFileId.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <vector>

namespace trees::host {

class FolderLoopGuard;

// A host tree read once for a build: each folder listed once, its entries sorted bytewise by name
// as the copy visits them, and each entry looked at once (links followed). The check before the
// copy, the sizing of a volume, the reader ahead and the copy all go through it, so a build reads
// no folder twice and examines no file twice.
class HostTree
{
public:
    static constexpr std::uint32_t notListed = UINT32_MAX;

    // One per entry of the tree, so it holds only what a build uses: a tree of hundreds of
    // thousands of files is held whole while it is copied.
    struct Entry
    {
        std::string name;
        HostEntry examined;                // what it was, with nothing skipped for being an output
        std::exception_ptr failure;        // why it could not be looked at
        std::uint32_t folder = notListed;  // its own listing, for a folder the tree goes into
        bool listedAsFile = false;         // the folder's listing says it is a regular file
        bool listedAsFolder = false;       // the folder's listing says it is a folder, not a link to one
        bool lookedAt = false;             // `examined` or `failure` holds what the look found
    };
    // What an entry costs beside its name's own bytes, when the name is too long to be kept inside
    // its std::string.
    static constexpr std::size_t mostBytesPerEntryBesideItsName = 96;

    struct Folder
    {
        std::vector<Entry> entries;
        std::exception_ptr failure;   // why the folder could not be listed

        // The entries; throws what listing the folder threw.
        const std::vector<Entry> &listing() const;
    };

    // Reads the tree below the folder `root`. A folder is gone into unless it lies deeper than a
    // volume's listings reach, or is a loop (FolderLoopGuard): a folder that contains it, or one
    // a link leads to that the tree has gone into already; a loop is a skipped entry, with the
    // reason the copy gives. Problems are kept for the entry or folder they belong to and thrown
    // when it is reached.
    explicit HostTree(const std::string &root);

    // A folder's sorted entries as its listing names them, none looked at: for a copy that meets a
    // folder the tree did not read. Throws Error when the folder cannot be read.
    static Folder listOnly(const std::string &path);

    const std::string &rootPath() const { return rootFolder; }
    // False when the root was no folder (or could not be looked at) when the tree was read.
    bool rootIsFolder() const { return rootFound; }
    fat::HostFileId rootId() const { return id; }
    const Folder &root() const { return folders.front(); }
    const Folder &folder(std::size_t index) const { return folders.at(index); }

private:
    std::size_t read(const std::string &path, std::size_t depth, FolderLoopGuard &loops);
    static Folder examineFolder(const std::string &path);
    void readFoldersIn(Folder &folder, const std::string &path, std::size_t depth, FolderLoopGuard &loops);

    std::string rootFolder;
    bool rootFound = false;
    fat::HostFileId id;
    std::vector<Folder> folders;   // the root first
};

} // namespace trees::host
