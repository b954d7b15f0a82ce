#include "TreeListing.h"

#include "ConsoleLine.h"

#include <algorithm>
#include <exception>
#include <utility>

namespace {

const QString middlePrefix = QStringLiteral("  ├─ ");
const QString lastPrefix = QStringLiteral("  └─ ");
const QString openContinuation = QStringLiteral("  │  ");
const QString closedContinuation = QStringLiteral("     ");

} // namespace

const QStringList TreeListing::blacklist = {QStringLiteral(".git"), QStringLiteral(".idea")};

TreeListing::TreeListing(Enumerate enumerate, LineSink writeLine)
    : enumerate(std::move(enumerate))
    , writeLine(std::move(writeLine))
{
}

void TreeListing::list(const QString &address, const QString &symbol, const QString &identity) const
{
    QStringList ancestors;
    if (!identity.isEmpty())
        ancestors.append(identity);
    listLevel(address, symbol, ancestors);
}

void TreeListing::listLevel(const QString &address, const QString &symbol, QStringList &ancestors) const
{
    QVector<TreeEntry> kept = enumerate(address);
    kept.erase(std::remove_if(kept.begin(), kept.end(),
                              [](const TreeEntry &entry) { return blacklist.contains(entry.name); }),
               kept.end());

    const int total_num = kept.size();
    for (int num = 1; num <= total_num; ++num) {
        const TreeEntry &entry = kept[num - 1];
        const bool last = num == total_num;
        writeLine(symbol + (last ? lastPrefix : middlePrefix) + entry.name);
        if (entry.descend)
            descendInto(entry, symbol + (last ? closedContinuation : openContinuation), ancestors);
    }
}

void TreeListing::descendInto(const TreeEntry &entry, const QString &symbol, QStringList &ancestors) const
{
    // A link back to a directory we are already inside would make the listing endless.
    if (!entry.identity.isEmpty() && ancestors.contains(entry.identity))
        return;

    if (!entry.identity.isEmpty())
        ancestors.append(entry.identity);
    try {
        listLevel(entry.address, symbol, ancestors);
    } catch (const std::exception &e) {
        console::printLine(QStringLiteral("Error: ") + QString::fromUtf8(e.what()));
    }
    if (!entry.identity.isEmpty())
        ancestors.removeLast();
}
