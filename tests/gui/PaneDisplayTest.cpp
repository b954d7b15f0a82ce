// Both panes show trees in the system's fixed-pitch font, one line per entry, read from the left
// whatever the script of the names, each name drawn as the text shaper draws it.
#include "HostFolder.h"
#include "HostPath.h"
#include "PaneText.h"
#include "TestWindow.h"
#include "TreeListing.h"

#include <QAbstractTextDocumentLayout>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextLayout>
#include <QtTest>

#include <functional>

namespace {

using Append = std::function<void(TestWindow &, const QString &)>;

// A tree line with a long unicode name: wrapped, its tail would fall under the prefix.
const QString longLine = QStringLiteral("  │  └─ ") + QString(40, QChar(0x540D))
    + QStringLiteral(" a name far wider than the pane, with words to wrap at.txt");

// Whether every character that tree lines are drawn with, their marks and the printable ASCII
// of names, has one advance in `font`, so that lines keep their columns.
bool keepsColumns(const QFont &font)
{
    const QFontMetricsF metrics(font);
    QString characters = QStringLiteral("├└│─");
    for (char letter = ' '; letter <= '~'; ++letter)
        characters += QLatin1Char(letter);
    for (const QChar character : characters) {
        if (metrics.horizontalAdvance(character) != metrics.horizontalAdvance(QLatin1Char(' ')))
            return false;
    }
    return true;
}

// A folder that holds `name` and a Latin neighbour at two depths.
void makeFolderWith(const QString &root, const QString &name)
{
    QVERIFY(QDir(root).mkpath(QStringLiteral("d")));
    const QStringList files = {QStringLiteral("a.txt"), name, QStringLiteral("d/b.txt"), QStringLiteral("d/") + name};
    for (const QString &file : files) {
        QFile made(root + QLatin1Char('/') + file);
        QVERIFY(made.open(QIODevice::WriteOnly));
    }
}

// The line of `block` as the pane lays it out.
QTextLine laidOut(QTextEdit *edit, const QTextBlock &block)
{
    edit->document()->documentLayout()->blockBoundingRect(block);
    return block.layout()->lineAt(0);
}

// Every way a text enters one of the panes: sentences and tree lines, in the log and the preview.
void appendsToBothPanes()
{
    QTest::addColumn<QString>("pane");
    QTest::addColumn<Append>("append");
    QTest::newRow("log: a sentence") << "textEdit_log"
                                     << Append([](TestWindow &w, const QString &t) { w.text_edit_update(t); });
    QTest::newRow("log: a scan's tree line") << "textEdit_log" << Append([](TestWindow &w, const QString &t) {
        PaneLineBatch(w.form().textEdit_log, Qt::white, LineBreaks::Never).add(t);
    });
    QTest::newRow("preview: its heading") << "textEdit_folder"
                                          << Append([](TestWindow &w, const QString &t) { w.text_edit_folder_update(t); });
    QTest::newRow("preview: a tree line") << "textEdit_folder" << Append([](TestWindow &w, const QString &t) {
        PaneLineBatch(w.form().textEdit_folder, Qt::white, LineBreaks::Never).add(t);
    });
}

} // namespace

Q_DECLARE_METATYPE(Append)

class PaneDisplayTest : public QObject
{
    Q_OBJECT

private slots:
    void panes_data()
    {
        QTest::addColumn<QString>("pane");
        QTest::addColumn<Append>("append");
        // The log wraps sentences; a scan's tree lines go in as lines kept whole.
        QTest::newRow("log pane") << "textEdit_log" << Append([](TestWindow &w, const QString &t) {
            PaneLineBatch(w.form().textEdit_log, Qt::white, LineBreaks::Never).add(t);
        });
        QTest::newRow("preview pane") << "textEdit_folder"
                                      << Append([](TestWindow &w, const QString &t) { w.text_edit_folder_update(t); });
    }

    void panes()
    {
        QFETCH(QString, pane);
        QFETCH(Append, append);
        TestWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto *edit = window.findChild<QTextEdit *>(pane);
        QVERIFY(edit);

        // Where the platform has a fixed-pitch system font that keeps the columns (under X), it
        // is the one, whether or not Qt calls it fixed-pitch throughout.
        const QFont system = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        if (keepsColumns(system))
            QCOMPARE(edit->font().toString(), system.toString());
        QVERIFY2(keepsColumns(edit->font()), qPrintable(QFontInfo(edit->font()).family()));
        QCOMPARE(edit->document()->defaultFont(), edit->font());

        append(window, QStringLiteral("short first line"));
        append(window, longLine);
        const QTextBlock last = edit->document()->lastBlock();
        QCOMPARE(last.text(), longLine);
        QCOMPARE(last.layout()->lineCount(), 1);

        // A scroll bar reaches the tail, and the pane still shows where lines start.
        QScrollBar *across = edit->horizontalScrollBar();
        QVERIFY(across->maximum() > 0);
        QVERIFY(across->isVisible());
        QCOMPARE(across->value(), across->minimum());
    }

    // A name in a right-to-left script leaves its line laid out from the left, as its neighbours
    // are: prefix, branch, then name.
    // A name as macOS stores it, its accent a combining mark after the letter, takes the columns
    // of the same name with the accented letter in one character: the mark joins its letter.
    void combiningMarksJoinTheirLetter_data() { appendsToBothPanes(); }

    void combiningMarksJoinTheirLetter()
    {
        QFETCH(QString, pane);
        QFETCH(Append, append);
        TestWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto *edit = window.findChild<QTextEdit *>(pane);

        const QString precomposed = QStringLiteral("  │    └─ caf\u00e9.txt");
        const QString decomposed = QStringLiteral("  │    └─ cafe\u0301.txt");
        append(window, precomposed);
        append(window, decomposed);
        const QTextBlock last = edit->document()->lastBlock();
        QCOMPARE(last.text(), decomposed);
        QCOMPARE(laidOut(edit, last).naturalTextWidth(), laidOut(edit, last.previous()).naturalTextWidth());
    }

    // A tree line's branch and the continuations before it stand in the columns of a Latin
    // line's whatever the script of its name, though the fixed-pitch font may have no letter of
    // it and the name be drawn in another font.
    void treePrefixesKeepTheirColumnsWhateverTheName_data()
    {
        QTest::addColumn<QString>("pane");
        QTest::addColumn<QString>("name");
        for (const QString &pane : {QStringLiteral("textEdit_folder"), QStringLiteral("textEdit_log")}) {
            auto row = [&](const char *what) { return &(QTest::newRow(qPrintable(pane + ": " + what)) << pane); };
            *row("a Hebrew name") << QStringLiteral("שלום.txt");
            *row("a Hebrew name after a number") << QStringLiteral("2 שלום");
            *row("an Arabic name") << QStringLiteral("مرحبا");
            *row("a Chinese name") << QStringLiteral("名字.txt");
            *row("a Greek name") << QStringLiteral("αβγ.txt");
        }
    }

    void treePrefixesKeepTheirColumnsWhateverTheName()
    {
        QFETCH(QString, pane);
        QFETCH(QString, name);
        TestWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto *edit = window.findChild<QTextEdit *>(pane);
        const QString prefix = QStringLiteral("  │    └─ ");
        {
            PaneLineBatch tree(edit, Qt::white, LineBreaks::Never);
            tree.add(prefix + QStringLiteral("latin.txt"));
            tree.add(prefix + name);
        }
        const QTextBlock last = edit->document()->lastBlock();
        QCOMPARE(last.text(), prefix + name);
        const QTextLine latin = laidOut(edit, last.previous());
        const QTextLine line = laidOut(edit, last);
        for (int i = 0; i < prefix.size(); ++i)
            QCOMPARE(line.cursorToX(i), latin.cursorToX(i));
        // The name starts where a Latin name does.
        QCOMPARE(line.cursorToX(prefix.size() - 1, QTextLine::Trailing),
                 latin.cursorToX(prefix.size() - 1, QTextLine::Trailing));
    }

    void rightToLeftNamesKeepTheirLinesReadFromTheLeft_data()
    {
        QTest::addColumn<QString>("pane");
        QTest::addColumn<QString>("name");
        for (const QString &pane : {QStringLiteral("preview"), QStringLiteral("log")}) {
            auto row = [&](const char *what) { return &(QTest::newRow(qPrintable(pane + ": " + what)) << pane); };
            *row("a Hebrew name") << QStringLiteral("שלום.txt");
            *row("an Arabic name") << QStringLiteral("مرحبا");
            *row("a Hebrew name between brackets, with a number") << QStringLiteral("(שלום) 2.txt");
        }
    }

    void rightToLeftNamesKeepTheirLinesReadFromTheLeft()
    {
        QFETCH(QString, pane);
        QFETCH(QString, name);
        QTemporaryDir scratch;
        makeFolderWith(scratch.path(), name);
        TestWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTextEdit *edit = nullptr;
        if (pane == QLatin1String("preview")) {
            edit = window.form().textEdit_folder;
            window.dir_and_file(scratch.path());
        } else {
            // As a scan lists an image's tree.
            edit = window.form().textEdit_log;
            PaneLineBatch tree(edit, Qt::white, LineBreaks::Never);
            trees::TreeListing(&trees::HostFolder::entries, [&tree](const std::string &line) { tree.add(line); })
                .list(hostPath(scratch.path()));
        }
        QVERIFY(edit->toPlainText().contains(name));

        // Each tree line starts at the pane's left edge, its branch right of its prefix and its
        // name right of its branch.
        QList<qreal> starts;
        for (QTextBlock block = edit->document()->begin(); block.isValid(); block = block.next()) {
            const int branch = block.text().indexOf(QRegularExpression(QStringLiteral("[├└]")));
            if (branch < 0)
                continue;
            edit->document()->documentLayout()->blockBoundingRect(block); // lays the line out
            const QTextLine line = block.layout()->lineAt(0);
            const qreal branchX = line.cursorToX(branch);
            for (int i = 0; i < branch; ++i)
                QVERIFY2(line.cursorToX(i) < branchX, qPrintable(block.text()));
            for (int i = branch + 1; i <= block.text().size(); ++i)
                QVERIFY2(line.cursorToX(i) > branchX, qPrintable(block.text()));
            starts.append(line.cursorToX(0));
        }
        QCOMPARE(starts.size(), 5);
        for (const qreal start : starts)
            QCOMPARE(start, 0.0);
    }
};

QTEST_MAIN(PaneDisplayTest)
#include "PaneDisplayTest.moc"
