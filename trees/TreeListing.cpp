/*
 * Recursion alternates between listLevel, which writes the lines of one directory, and
 * descendInto, which decides whether to go below an entry and catches what fails there. Both share
 * one Walk per call of list, so the object itself keeps nothing between listings. The indentation
 * travels down as a string that grows by one continuation per level.
 */
#include "TreeListing.h"

#include "ConsoleLine.h"
#include "VisibleName.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace trees {

namespace {

const std::string middlePrefix = "  ├─ ";
const std::string lastPrefix = "  └─ ";
const std::string openContinuation = "  │  ";
const std::string closedContinuation = "     ";

bool contains(const std::vector<std::string> &list, const std::string &text)
{
    return std::find(list.begin(), list.end(), text) != list.end();
}

// Whether the directory at the canonical path `folder` is `path` or one above it.
bool holds(const std::string &folder, const std::string &path)
{
    // "/" needs its own case, because the test below expects a slash right after the folder's
    // text.
    if (folder == "/" || folder == path)
        return true;
    // The slash check stops a mere shared prefix from matching: "/a/b" holds "/a/b/c" but not
    // "/a/bc".
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

} // namespace

const std::vector<std::string> TreeListing::blacklist = {".git", ".idea"};

TreeListing::TreeListing(Enumerate enumerateFolder, LineSink lineSink, Leave leaveFolder)
    : enumerate(std::move(enumerateFolder))
    , writeLine(std::move(lineSink))
    , leave(std::move(leaveFolder))
{
}

std::size_t TreeListing::list(const std::string &address, const std::string &symbol,
                              const std::string &identity) const
{
    Walk walk;
    walk.root = identity;
    if (!identity.empty())
        walk.ancestors.push_back(identity);
    // Called outside any try block, so a failure to read the starting directory reaches the caller
    // instead of being counted.
    listLevel(address, symbol, walk);
    return walk.failures;
}

void TreeListing::listLevel(const std::string &address, const std::string &symbol, Walk &walk) const
{
    std::vector<TreeEntry> kept = enumerate(address);
    // Dropped before counting, so the closing corner goes to the last entry shown: of "a" and
    // ".git", "a" gets it.
    kept.erase(std::remove_if(kept.begin(), kept.end(),
                              [](const TreeEntry &entry) { return contains(blacklist, entry.name); }),
               kept.end());

    const std::size_t total_num = kept.size();
    for (std::size_t num = 1; num <= total_num; ++num) {
        const TreeEntry &entry = kept[num - 1];
        const bool last = num == total_num;
        writeLine(symbol + (last ? lastPrefix : middlePrefix) + visibleName(entry.name));
        if (entry.descend)
            descendInto(entry, symbol + (last ? closedContinuation : openContinuation), walk);
    }
}

bool TreeListing::Walk::isLoop(const TreeEntry &entry) const
{
    if (entry.identity.empty())
        return false;
    // A link back to a directory we are already inside would make the listing endless; links from
    // one directory to another listed elsewhere, as under /sys, make more paths than anyone can list.
    return contains(ancestors, entry.identity) || (!root.empty() && holds(entry.identity, root))
        || (entry.throughLink && entered.count(entry.identity) != 0);
}

void TreeListing::descendInto(const TreeEntry &entry, const std::string &symbol, Walk &walk) const
{
    if (walk.isLoop(entry))
        return;

    if (!entry.identity.empty()) {
        // Ancestors are popped on the way out, while `entered` keeps its identities for the whole
        // walk, to recognise later links.
        walk.ancestors.push_back(entry.identity);
        walk.entered.insert(entry.identity);
    }
    try {
        listLevel(entry.address, symbol, walk);
    } catch (const std::exception &e) {
        ++walk.failures;
        console::printFailureLine(e.what());
    }
    // Runs after a caught failure too, which keeps pushes and pops paired for the next sibling.
    if (!entry.identity.empty())
        walk.ancestors.pop_back();
    if (leave)
        leave(entry.address);
}

} // namespace trees
