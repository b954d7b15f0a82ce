// The tree-listing rule on directories whose entries the test hands out in a fixed order.
#include "CapturedConsole.h"
#include "TreeListing.h"

#include <QMap>
#include <QSet>
#include <QtTest>

#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// A tree given as paths in enumeration order; a path ending in "/" is a directory. The root
// is addressed as ".".
class FakeTree
{
public:
    // Splits each path at its last slash and appends the entry to its parent's list, so the order
    // of the paths is the order in which a directory hands out its entries. "assets/css/main.css"
    // becomes the entry "main.css" under the address "assets/css". A parent is not created from
    // its children's paths: a directory shows up in the listing only if it has a path of its own
    // ending in "/".
    explicit FakeTree(const QStringList &paths)
    {
        for (QString path : paths) {
            const bool directory = path.endsWith(QLatin1Char('/'));
            if (directory)
                path.chop(1);
            // The closing slash has to be gone by now, or a directory's name would come out empty.
            // A path without a slash gives -1, so the parent is "." and mid(0) keeps the whole
            // path as the name.
            const int slash = path.lastIndexOf(QLatin1Char('/'));
            const std::string parent = slash < 0 ? std::string(".") : path.left(slash).toStdString();
            const QString name = path.mid(slash + 1);
            folders[parent].push_back(trees::TreeEntry{name.toStdString(), directory, path.toStdString(), {}});
            if (directory)
                folders[path.toStdString()];
        }
    }

    // Addresses that entries() refuses to read, written without the closing slash. A test fills
    // this before it lists.
    std::set<std::string> unreadable;

    std::vector<trees::TreeEntry> entries(const std::string &address) const
    {
        // Checked before the lookup, so a directory that has entries can still fail to be read.
        if (unreadable.count(address))
            throw std::runtime_error("cannot read " + address);
        const auto found = folders.find(address);
        // An address nobody declared reads as an empty directory, so a mistyped one gives no lines
        // instead of an error.
        return found == folders.end() ? std::vector<trees::TreeEntry>() : found->second;
    }

    // Runs a real TreeListing over this tree: one callback answers reads through entries(), the
    // other collects the lines in the order they are emitted. An exception that leaves list()
    // passes through to the caller, and the collected lines are lost.
    QStringList linesOf(const std::string &address = ".") const
    {
        QStringList lines;
        trees::TreeListing([this](const std::string &a) { return entries(a); },
                    [&lines](const std::string &line) { lines.append(QString::fromStdString(line)); })
            .list(address);
        return lines;
    }

private:
    std::map<std::string, std::vector<trees::TreeEntry>> folders;
};

// Has directories both in the middle and at the end of their parent, so bars and blanks both occur
// in the indentation.
const QStringList siteTree = {
    ".git/", ".git/HEAD", "assets/", "assets/css/", "assets/css/main.css", "assets/logo.png",
    "empty/", "index.html", "src/", "src/lib/", "src/lib/util.c", "src/main.c",
};

} // namespace

class TreeListingTest : public QObject
{
    Q_OBJECT

private slots:
    void aNestedTreeIsDrawnDepthFirstWithoutDotGit()
    {
        const QStringList expected = {
            "  ├─ assets",
            "  │    ├─ css",
            "  │    │    └─ main.css",
            "  │    └─ logo.png",
            "  ├─ empty",
            "  ├─ index.html",
            "  └─ src",
            "       ├─ lib",
            "       │    └─ util.c",
            "       └─ main.c",
        };
        QCOMPARE(FakeTree(siteTree).linesOf(), expected);
    }

    // Spells the prefixes out by code point, so a lookalike character or a lost blank in the drawn
    // literals of the other tests cannot go unnoticed.
    void eachPrefixAndContinuationIsFiveCharactersWide()
    {
        const QStringList lines = FakeTree(siteTree).linesOf();
        QCOMPARE(lines[0], QString::fromUtf8("\x20\x20\u251C\u2500\x20") + "assets");
        QCOMPARE(lines[6], QString::fromUtf8("\x20\x20\u2514\u2500\x20") + "src");
        QCOMPARE(lines[2], QString::fromUtf8("\x20\x20\u2502\x20\x20") + QString::fromUtf8("\x20\x20\u2502\x20\x20")
                               + QString::fromUtf8("\x20\x20\u2514\u2500\x20") + "main.css");
        // "util.c" lies three levels deep, behind three pieces of five characters: 3 * 5 = 15.
        // QString counts each box character as one, although it takes three bytes in UTF-8.
        QCOMPARE(lines[8].indexOf(QLatin1String("util.c")), 15);
    }

    void skipList_data()
    {
        QTest::addColumn<QStringList>("tree");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("only .git and .idea give no line")
            << QStringList{".git/", ".git/config", ".idea/"} << QStringList();
        // Whether an entry is the last has to be decided after skipping; otherwise "b" would get a
        // tee and the branch would end in nothing.
        QTest::newRow("a skipped last entry makes the one before it the last")
            << QStringList{"a", "b", ".idea/"} << QStringList{"  ├─ a", "  └─ b"};
        QTest::newRow("names are compared whole and by case")
            << QStringList{".Git/", ".gitignore", ".idea2", "git"}
            << QStringList{"  ├─ .Git", "  ├─ .gitignore", "  ├─ .idea2", "  └─ git"};
        QTest::newRow("a file named .git is skipped like the directory")
            << QStringList{".git", "README"} << QStringList{"  └─ README"};
        QTest::newRow("skipped at every depth")
            << QStringList{"lib/", "lib/.git/", "lib/.git/HEAD", "lib/core.c", "lib/.idea"}
            << QStringList{"  └─ lib", "       └─ core.c"};
        QTest::newRow("hidden names are listed")
            << QStringList{".hidden", ".config/", ".config/x"}
            << QStringList{"  ├─ .hidden", "  └─ .config", "       └─ x"};
    }

    void skipList()
    {
        QFETCH(QStringList, tree);
        QFETCH(QStringList, expected);
        QCOMPARE(FakeTree(tree).linesOf(), expected);
    }

    void lastEntryIndentation_data()
    {
        QTest::addColumn<QStringList>("tree");
        QTest::addColumn<QStringList>("expected");
        // The line for "c" joins one piece per level: a bar for "a", five blanks for "b", which is
        // last in "a", then the corner.
        QTest::newRow("a directory that is not last carries a bar through its whole subtree")
            << QStringList{"a/", "a/b/", "a/b/c", "z"}
            << QStringList{"  ├─ a", "  │    └─ b", "  │         └─ c", "  └─ z"};
        QTest::newRow("a last directory indents with five blanks")
            << QStringList{"z", "a/", "a/b/", "a/b/c"}
            << QStringList{"  ├─ z", "  └─ a", "       └─ b", "            └─ c"};
        QTest::newRow("an empty directory looks like a file")
            << QStringList{"empty/", "file"} << QStringList{"  ├─ empty", "  └─ file"};
    }

    void lastEntryIndentation()
    {
        QFETCH(QStringList, tree);
        QFETCH(QStringList, expected);
        QCOMPARE(FakeTree(tree).linesOf(), expected);
    }

    // The name "locked" is emitted before its entries are read, so its line stays. The error goes
    // to the console and not among the lines, and the listing carries on with "z".
    void aFailedDescentIsPrintedAndSkipped()
    {
        FakeTree tree({"a/", "a/inner", "locked/", "locked/secret", "z"});
        tree.unreadable.insert("locked");
        // Has to stand before linesOf() runs, since the error is printed during the listing.
        CapturedConsole printed;
        QCOMPARE(tree.linesOf(), (QStringList{"  ├─ a", "  │    └─ inner", "  ├─ locked", "  └─ z"}));
        QCOMPARE(printed.lines(), QStringList{"Error: cannot read locked"});
    }

    void aFailureToReadTheListedDirectoryEscapes()
    {
        FakeTree tree({"a"});
        // "." is the address linesOf() starts from, so here the very first read fails, with no
        // parent listing to catch it.
        tree.unreadable.insert(".");
        QVERIFY_EXCEPTION_THROWN(tree.linesOf(), std::runtime_error);
    }

    void aLinkBackToAnAncestorIsListedButNotFollowed()
    {
        // "up" leads back to the listed root, "again" to "a" itself: both would never end.
        std::map<std::string, std::vector<trees::TreeEntry>> folders = {
            {"/r", {{"a", true, "/r/a", "/r/a"}, {"up", true, "/r/up", "/r"}}},
            {"/r/a", {{"again", true, "/r/a/again", "/r/a"}, {"f", false, "/r/a/f", ""}}},
        };
        QStringList lines;
        // A link is recognised by the fourth field of its entry: "up" carries "/r", the same value
        // list() gets as its third argument, and "again" carries "/r/a", the same as "a" itself.
        trees::TreeListing([&](const std::string &a) { return folders[a]; },
                    [&](const std::string &line) { lines.append(QString::fromStdString(line)); })
            .list("/r", {}, "/r");
        QCOMPARE(lines, (QStringList{"  ├─ a", "  │    ├─ again", "  │    └─ f", "  └─ up"}));
    }

    void controlCharactersInNamesShowAsReplacementCharacters_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QString>("shown");
        QTest::newRow("escape sequence") << QByteArray("evil\x1b[2Jname") << QString::fromUtf8("evil\uFFFD[2Jname");
        QTest::newRow("line feed and bell") << QByteArray("a\nb\x07") << QString::fromUtf8("a\uFFFDb\uFFFD");
        QTest::newRow("delete") << QByteArray("x\x7f") << QString::fromUtf8("x\uFFFD");
        // The two bytes c2 9b are one character in UTF-8, U+009B, so a single replacement
        // character is expected.
        QTest::newRow("C1 control sequence introducer") << QByteArray("c\xc2\x9bm") << QString::fromUtf8("c\uFFFDm");
        // The emoji's last three bytes each lie between 80 and 9f, the range of the C1 controls,
        // so a check made byte by byte instead of on decoded characters would spoil this name.
        QTest::newRow("ordinary unicode stays") << QByteArray("caf\xc3\xa9 \xf0\x9f\x98\x80") << QString::fromUtf8("café 😀");
    }

    void controlCharactersInNamesShowAsReplacementCharacters()
    {
        QFETCH(QByteArray, name);
        QFETCH(QString, shown);
        std::map<std::string, std::vector<trees::TreeEntry>> folders = {{".", {{name.toStdString(), false, "x", ""}}}};
        QStringList lines;
        trees::TreeListing([&](const std::string &a) { return folders[a]; },
                    [&](const std::string &line) { lines.append(QString::fromStdString(line)); })
            .list(".");
        QCOMPARE(lines, QStringList{"  └─ " + shown});
    }

    // The symbol comes before the first piece at every depth: the line for "b" is ">>", five
    // blanks for "a", then the corner.
    void aStartingSymbolPrefixesEveryLine()
    {
        QStringList lines;
        FakeTree tree({"a/", "a/b"});
        trees::TreeListing([&](const std::string &a) { return tree.entries(a); },
                    [&](const std::string &line) { lines.append(QString::fromStdString(line)); })
            .list(".", ">>");
        QCOMPARE(lines, (QStringList{">>  └─ a", ">>       └─ b"}));
    }
};

// Runs the tests on a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TreeListingTest)
#include "TreeListingTest.moc"
