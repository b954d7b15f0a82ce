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
    if (!identity.empty())
        walk.ancestors.push_back(identity);
    listLevel(address, symbol, walk);
    return walk.failures;
}

void TreeListing::listLevel(const std::string &address, const std::string &symbol, Walk &walk) const
{
    std::vector<TreeEntry> kept = enumerate(address);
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

void TreeListing::descendInto(const TreeEntry &entry, const std::string &symbol, Walk &walk) const
{
    // A link back to a directory we are already inside would make the listing endless.
    if (!entry.identity.empty() && contains(walk.ancestors, entry.identity))
        return;

    if (!entry.identity.empty())
        walk.ancestors.push_back(entry.identity);
    try {
        listLevel(entry.address, symbol, walk);
    } catch (const std::exception &e) {
        ++walk.failures;
        console::printFailureLine(e.what());
    }
    if (!entry.identity.empty())
        walk.ancestors.pop_back();
    if (leave)
        leave(entry.address);
}

} // namespace trees
