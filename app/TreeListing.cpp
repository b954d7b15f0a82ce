#include "TreeListing.h"

#include "ConsoleLine.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace {

const std::string middlePrefix = "  ├─ ";
const std::string lastPrefix = "  └─ ";
const std::string openContinuation = "  │  ";
const std::string closedContinuation = "     ";

// A name with control characters in it could move the cursor or recolour a terminal (ESC) or
// break the pane's lines; each such character shows as U+FFFD, ordinary names stay as they are.
std::string visible(const std::string &name)
{
    static const std::string replacement = "\xEF\xBF\xBD";
    std::string shown;
    shown.reserve(name.size());
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto byte = static_cast<unsigned char>(name[i]);
        const bool c0 = byte < 0x20 || byte == 0x7F;
        // C1 controls (U+0080 to U+009F) are 0xC2 0x80..0x9F in UTF-8; some terminals obey them too.
        const bool c1 = byte == 0xC2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) >= 0x80
            && static_cast<unsigned char>(name[i + 1]) <= 0x9F;
        if (c1)
            ++i;
        if (c0 || c1)
            shown += replacement;
        else
            shown += name[i];
    }
    return shown;
}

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
        writeLine(symbol + (last ? lastPrefix : middlePrefix) + visible(entry.name));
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
        console::printLine(console::errorLine(e));
    }
    if (!entry.identity.empty())
        ancestors.pop_back();
}
