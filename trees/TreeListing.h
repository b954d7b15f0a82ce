#pragma once

#include <functional>
#include <set>
#include <string>
#include <vector>

namespace trees {

// One entry of a directory as the tree listing sees it, whether it lies in a host folder or in a
// FAT volume. Texts are UTF-8 (host names as their bytes).
struct TreeEntry
{
    std::string name;     // the last path component, as the line shows it
    bool descend;         // whether the lines of what lies below it follow its own line
    std::string address;  // how the next level is asked for its entries
    // The canonical path of the directory the entry leads to, so that a loop is listed but not
    // followed. Empty when the source has no links.
    std::string identity;
    // The entry is a link to the directory: one to a directory listed already elsewhere is a loop too.
    bool throughLink = false;
};

// The rule that turns a directory tree into box-drawing lines: ".git" and ".idea" left out at
// every level, entries in the order the source yields them, depth first, each directory read
// whole before its first line is written. Control characters in names show as U+FFFD.
class TreeListing
{
public:
    using Enumerate = std::function<std::vector<TreeEntry>(const std::string &address)>;
    using LineSink = std::function<void(const std::string &line)>;
    // Told the address of a directory once every line below it is written, so the source can let
    // go of what it read for it.
    using Leave = std::function<void(const std::string &address)>;

    static const std::vector<std::string> blacklist;

    TreeListing(Enumerate enumerate, LineSink writeLine, Leave leave = {});

    // Writes the lines of the directory at `address` and of everything below it, and returns how
    // many directories below it could not be read. `identity` is the directory's canonical path,
    // for a source with links: what lies below an entry is not listed when the entry leads to a
    // directory that holds this one (its own, one above it, one the listing is inside of) or is a
    // link to a directory listed already, as the copy of a host tree skips such loops. A failure to read that directory itself
    // escapes to the caller; a failure further down is printed as "Error: {reason}" on standard
    // output and the listing goes on with the next entry.
    std::size_t list(const std::string &address, const std::string &symbol = {},
                     const std::string &identity = {}) const;

private:
    struct Walk
    {
        std::string root;   // the identity of the directory listed
        std::vector<std::string> ancestors;
        std::set<std::string> entered;
        std::size_t failures = 0;

        bool isLoop(const TreeEntry &entry) const;
    };

    void listLevel(const std::string &address, const std::string &symbol, Walk &walk) const;
    void descendInto(const TreeEntry &entry, const std::string &symbol, Walk &walk) const;

    Enumerate enumerate;
    LineSink writeLine;
    Leave leave;
};

} // namespace trees
