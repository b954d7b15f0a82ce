// Choosing a folder: the field, the heading, and the tree of host folders in the preview pane
// and on standard output.
#include "CapturedConsole.h"
#include "HostFolder.h"
#include "TestWindow.h"
#include "TreeListing.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <unistd.h>

namespace {

// Makes files and folders under `root`: a path ending in "/" is a folder, "name -> target"
// is a symbolic link.
void makeTree(const QString &root, const QStringList &paths)
{
    // Builds small trees on disk, has a window choose them, and compares the preview pane and the
    // captured standard output with the lines expected. The chooser's answer is set in advance
    // through folderAnswer, and a click on the folder button starts the listing. makeTree()
    // creates the entries, and expectedLines() walks them separately to get the reference where
    // the host's order matters. All folders live in one scratch directory for the whole run, so
    // tests keep apart by using different names. One test calls the listing without a window, to
    // change the disk while it runs.
    for (const QString &path : paths) {
        // Links are looked for first, as a target may itself end in a slash. The separator is four
        // characters long: "a/up -> .." makes the link "a/up" with the target "..", which the
        // system resolves from the folder holding the link.
        const int arrow = path.indexOf(QLatin1String(" -> "));
        if (arrow >= 0) {
            QVERIFY(QFile::link(path.mid(arrow + 4), root + '/' + path.left(arrow)));
        } else if (path.endsWith(QLatin1Char('/'))) {
            QVERIFY(QDir(root).mkpath(path));
        } else {
            // Opening a file does not create its folders, so a list must name "a/" before "a/b". A
            // failed QVERIFY leaves only this helper: the test is marked as failed but its slot
            // goes on.
            QFile file(root + '/' + path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("x");
        }
    }
}

// The lines the listing must give for a tree without links, with the entries of each folder
// in the host's own enumeration order (the host does not sort, and neither does the listing).
void expectedLines(const QString &folder, const QString &indent, QStringList &lines)
{
    // The names are gathered before any line is made, because the last entry gets a different
    // branch and is known only once the filtered list is complete.
    QStringList names;
    // Hidden and System bring in dot files, broken links and devices, which the iterator would
    // otherwise leave out.
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    while (it.hasNext()) {
        it.next();
        if (it.fileName() != QLatin1String(".git") && it.fileName() != QLatin1String(".idea"))
            names.append(it.fileName());
    }
    for (int i = 0; i < names.size(); ++i) {
        const bool last = i == names.size() - 1;
        lines.append(indent + (last ? "  └─ " : "  ├─ ") + names[i]);
        const QString path = folder + '/' + names[i];
        // Each level adds five columns: blanks under a last entry, a bar under the others. A lone
        // "f" in a last folder "via" thus has seven blanks before its corner, five from the indent
        // and two from its own branch. isDir() follows links and nothing here stops a loop, so a
        // link back to a parent folder must not be given.
        if (QFileInfo(path).isDir())
            expectedLines(path, indent + (last ? "     " : "  │  "), lines);
    }
}

// Counts the heading and the blank line too. An empty pane gives one empty string, not an empty
// list.
QStringList paneLines(TestWindow &window)
{
    return window.form().textEdit_folder->toPlainText().split(QLatin1Char('\n'));
}

// Thirteen paths, of which the three under ".git" must not be listed; the other ten give one line
// each.
const QStringList siteTree = {
    ".git/", ".git/HEAD", ".git/objects/", "assets/", "assets/css/", "assets/css/main.css",
    "assets/logo.png", "empty/", "index.html", "src/", "src/lib/", "src/lib/util.c", "src/main.c",
};

} // namespace

class FolderPreviewTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir scratch;
    // Filled once in initTestCase() and only read afterwards, so tests can share it in whatever
    // order they run.
    QString site;

    // Returns the folder's full path without a trailing slash. An existing folder is not emptied:
    // using a name twice adds to what is there.
    QString freshFolder(const QString &name, const QStringList &paths)
    {
        const QString folder = scratch.path() + '/' + name;
        QDir().mkpath(folder);
        makeTree(folder, paths);
        return folder;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(scratch.isValid());
        site = freshFolder(QStringLiteral("site"), siteTree);
    }

    // The pane shows the folder with a slash, a line holding one blank, then the tree. Standard
    // output gets the tree alone.
    void aChosenFolderIsPreviewedUnderItsHeadingAndPrinted()
    {
        TestWindow window;
        window.folderAnswer = site;
        CapturedConsole printed;
        QTest::mouseClick(window.form().pushButton_openFolder, Qt::LeftButton);

        QStringList tree;
        expectedLines(site, QString(), tree);
        // A fixed number guards the reference itself: if expectedLines() found nothing, comparing
        // two empty trees would prove little.
        QCOMPARE(tree.size(), 10);
        QCOMPARE(window.form().lineEdit_folderPath->text(), site);
        QCOMPARE(paneLines(window), QStringList({site + '/', " "}) + tree);
        QCOMPARE(printed.lines(), tree);
    }

    // The slash is added without looking at the text, so a choice that already ends in one is
    // headed with two.
    void theHeadingKeepsTheChoosersTextAndAddsASlash()
    {
        TestWindow window;
        window.folderAnswer = site + '/';
        QTest::mouseClick(window.form().pushButton_openFolder, Qt::LeftButton);
        QCOMPARE(window.form().lineEdit_folderPath->text(), site + '/');
        QCOMPARE(paneLines(window).first(), site + "//");
    }

    // The field of view is split: the heading keeps the link's path as chosen, while the lines
    // below match those of the folder it points to.
    void aFolderIsListedThroughItsResolvedPath()
    {
        const QString viaLink = scratch.path() + "/site-link";
        QVERIFY(QFile::link(site, viaLink));
        TestWindow window;
        window.folderAnswer = viaLink;
        QTest::mouseClick(window.form().pushButton_openFolder, Qt::LeftButton);
        QStringList tree;
        expectedLines(site, QString(), tree);
        QCOMPARE(paneLines(window), QStringList({viaLink + '/', " "}) + tree);
    }

    void nothingChangesWithoutAnExistingChoice_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::newRow("cancelled chooser") << "";
        QTest::newRow("a path that does not exist") << "/no/such/folder";
    }

    // The field and the pane are filled beforehand, so that clearing either one shows up. The
    // count of one proves that the click did reach the chooser.
    void nothingChangesWithoutAnExistingChoice()
    {
        QFETCH(QString, answer);
        TestWindow window;
        window.form().lineEdit_folderPath->setText(QStringLiteral("/earlier/choice"));
        window.text_edit_folder_update(QStringLiteral("earlier tree"));
        window.folderAnswer = answer;
        CapturedConsole printed;
        QTest::mouseClick(window.form().pushButton_openFolder, Qt::LeftButton);
        QCOMPARE(window.folderAsked, 1);
        QCOMPARE(window.form().lineEdit_folderPath->text(), QStringLiteral("/earlier/choice"));
        QCOMPARE(window.form().textEdit_folder->toPlainText(), QStringLiteral("earlier tree"));
        QVERIFY(printed.lines().isEmpty());
    }

    void aFolderWithNoListedEntriesGivesTwoLines_data()
    {
        QTest::addColumn<QStringList>("paths");
        QTest::newRow("empty folder") << QStringList();
        // ".git" is a folder here and ".idea" a plain file, so the row covers leaving out both
        // kinds by name.
        QTest::newRow("only .git and .idea") << QStringList{".git/", ".git/HEAD", ".idea"};
    }

    void aFolderWithNoListedEntriesGivesTwoLines()
    {
        QFETCH(QStringList, paths);
        TestWindow window;
        window.folderAnswer = freshFolder(QString::fromLatin1(QTest::currentDataTag()), paths);
        CapturedConsole printed;
        QTest::mouseClick(window.form().pushButton_openFolder, Qt::LeftButton);
        QCOMPARE(paneLines(window), (QStringList{window.folderAnswer + '/', " "}));
        QVERIFY(printed.lines().isEmpty());
    }

    // Chooses the same path twice with different contents. The second result must come from the
    // disk again and must not be added below the first tree.
    void aSecondChoiceReplacesTheTree()
    {
        const QString folder = freshFolder(QStringLiteral("twice"), {"first"});
        TestWindow window;
        window.folderAnswer = folder;
        QTest::mouseClick(window.form().pushButton_openFolder, Qt::LeftButton);
        QCOMPARE(paneLines(window), (QStringList{folder + '/', " ", "  └─ first"}));

        QVERIFY(QFile::remove(folder + "/first"));
        makeTree(folder, {"second/"});
        QTest::mouseClick(window.form().pushButton_openFolder, Qt::LeftButton);
        QCOMPARE(paneLines(window), (QStringList{folder + '/', " ", "  └─ second"}));
    }

    // One entry per folder, so the host's order cannot matter.
    void linksAndOddEntries_data()
    {
        QTest::addColumn<QStringList>("paths");
        QTest::addColumn<QStringList>("expected");
        // Lies beside the listed folder and is linked by its full path, so its entry "f" can
        // appear only if the link is followed.
        const QString outside = freshFolder(QStringLiteral("outside"), {"f"});
        QTest::newRow("a link to a folder elsewhere is followed")
            << QStringList{"via -> " + outside} << QStringList{"  └─ via", "       └─ f"};
        QTest::newRow("a link to its own folder is listed, not followed")
            << QStringList{"self -> ."} << QStringList{"  └─ self"};
        // From inside "a", ".." is the listed folder itself. The link gets its line, but entering
        // it would list "a" again without end.
        QTest::newRow("a link back to the listed folder ends")
            << QStringList{"a/", "a/up -> .."} << QStringList{"  └─ a", "       └─ up"};
        QTest::newRow("a link two levels back ends")
            << QStringList{"a/", "a/b/", "a/b/back -> ../.."}
            << QStringList{"  └─ a", "       └─ b", "            └─ back"};
        // Two entries share the top folder, so their order is the host's. The empty expectation
        // tells the test to work the lines out on the spot.
        QTest::newRow("a link to a file is a file") << QStringList{"real", "a/", "a/tofile -> ../real"}
                                                    << QStringList();
        QTest::newRow("a broken link has its line and nothing below")
            << QStringList{"dangling -> /no/such/place"} << QStringList{"  └─ dangling"};
        QTest::newRow("a device has its line") << QStringList{"null -> /dev/null"} << QStringList{"  └─ null"};
        QTest::newRow("names in any script") << QStringList{"文档/", "文档/说明.txt"}
                                             << QStringList{"  └─ 文档", "       └─ 说明.txt"};
    }

    void linksAndOddEntries()
    {
        QFETCH(QStringList, paths);
        QFETCH(QStringList, expected);
        const QString folder = freshFolder(QString::fromLatin1(QTest::currentDataTag()).replace(' ', '_'), paths);
        // Only for the row that leaves its lines open. expectedLines() can be used there because
        // the link leads to a file and is not entered.
        if (expected.isEmpty())
            expectedLines(folder, QString(), expected);
        TestWindow window;
        window.folderAnswer = folder;
        CapturedConsole printed;
        QTest::mouseClick(window.form().pushButton_openFolder, Qt::LeftButton);
        // Skips the heading and the blank line, leaving the tree that standard output must match
        // exactly.
        QCOMPARE(paneLines(window).mid(2), expected);
        QCOMPARE(printed.lines(), expected);
    }

    // Uses the line callback as a hook: a folder's line is handed over before its entries are
    // read, so deleting it at that moment makes the later read fail. The failure goes to standard
    // output and not to the callback, which therefore sees one line only.
    void aFolderThatVanishesBeforeItsDescentIsReported()
    {
        const QString folder = freshFolder(QStringLiteral("vanishing"), {"doomed/", "doomed/inside"});
        QStringList lines;
        // The folder goes away between the reading of its parent and its own listing.
        const trees::TreeListing listing(&trees::HostFolder::entries, [&](const std::string &line) {
            lines.append(QString::fromStdString(line));
            if (lines.last().endsWith(QLatin1String("doomed")))
                QDir(folder + "/doomed").removeRecursively();
        });
        CapturedConsole printed;
        listing.list(folder.toStdString());
        QCOMPARE(lines, QStringList{"  └─ doomed"});
        QCOMPARE(printed.lines(),
                 QStringList{"Error: cannot read the folder " + folder + "/doomed: No such file or directory"});
    }

    void aChosenFolderThatCannotBeReadKeepsItsHeading_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<QString>("reason");
        const QString file = freshFolder(QStringLiteral("holder"), {"plain"}) + "/plain";
        QTest::newRow("not a folder") << file << "Not a directory";
        if (::geteuid() != 0) { // the superuser reads every folder
            const QString locked = freshFolder(QStringLiteral("locked"), {"inside"});
            // With only the write permission left, the folder exists but its entries cannot be
            // read. "inside" has to be created before this.
            QFile::setPermissions(locked, QFileDevice::WriteOwner);
            QTest::newRow("no permission") << locked << "Permission denied";
        }
    }

    // The choice exists, so the heading and the blank line appear before the reading fails. The
    // reason is printed and does not show up in the pane.
    void aChosenFolderThatCannotBeReadKeepsItsHeading()
    {
        QFETCH(QString, chosen);
        QFETCH(QString, reason);
        TestWindow window;
        window.folderAnswer = chosen;
        CapturedConsole printed;
        QTest::mouseClick(window.form().pushButton_openFolder, Qt::LeftButton);
        QCOMPARE(paneLines(window), (QStringList{chosen + '/', " "}));
        QCOMPARE(printed.lines(), QStringList{"Error: cannot read the folder " + chosen + ": " + reason});
    }
};

// The moc include must follow the class, which is declared in this .cpp file and has its slots
// called through the meta-object.
QTEST_MAIN(FolderPreviewTest)
#include "FolderPreviewTest.moc"
