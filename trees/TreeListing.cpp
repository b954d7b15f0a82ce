#include "TreeListing.h"

#include "ConsoleLine.h"
#include "VisibleName.h"

#include <algorithm>
#include <exception>
#include <utility>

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

TreeListing::TreeListing(Enumerate enumerate, LineSink writeLine)
    : enumerate(std::move(enumerate))
    , writeLine(std::move(writeLine))
{
}

void TreeListing::list(const std::string &address, const std::string &symbol, const std::string &identity) const
{
    std::vector<std::string> ancestors;
    if (!identity.empty())
        ancestors.push_back(identity);
    listLevel(address, symbol, ancestors);
}

void TreeListing::listLevel(const std::string &address, const std::string &symbol,
                            std::vector<std::string> &ancestors) const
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
            descendInto(entry, symbol + (last ? closedContinuation : openContinuation), ancestors);
    }
}

void TreeListing::descendInto(const TreeEntry &entry, const std::string &symbol,
                              std::vector<std::string> &ancestors) const
{
    // A link back to a directory we are already inside would make the listing endless.
    if (!entry.identity.empty() && contains(ancestors, entry.identity))
        return;

    if (!entry.identity.empty())
        ancestors.push_back(entry.identity);
    try {
        listLevel(entry.address, symbol, ancestors);
    } catch (const std::exception &e) {
        console::printFailureLine(e.what());
    }
    if (!entry.identity.empty())
        ancestors.pop_back();
}
