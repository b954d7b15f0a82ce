// The rule by which both panes take new text: at the end, wherever the user's click left the cursor.
#include "PaneText.h"
#include "TestWindow.h"

#include <QTextBlock>
#include <QTextEdit>
#include <QtTest>

#include <functional>

namespace {

// Appends text to the log and preview panes through a window's own entry points, then compares the
// pane's plain text and cursor with what a table row expects. Rows travel from a slot ending in
// _data to the slot of the same name, which Qt Test runs once per row. Each run builds its own
// window or panes, so no text or cursor carries over. The batch test needs no window: it fills two
// bare QTextEdits from the same lines, one append at a time and as a batch, and takes the first as
// the reference.
enum class Click { None, StartOfFirstLine, InsideFirstLine };

using Append = std::function<void(TestWindow &, const QString &)>;

// Turns a document position into a place on screen and clicks there. The QTextCursor is a separate
// one on the same document, so the pane's own cursor moves only through the click. cursorRect()
// answers in viewport coordinates, which is why the click goes to the viewport and not to the
// pane. The pane must be shown and laid out first, or the rectangle has no real place behind it.
void clickAt(QTextEdit *pane, int position)
{
    QTextCursor cursor(pane->document());
    cursor.setPosition(position);
    const QRect place = pane->cursorRect(cursor);
    // Just right of the cursor's spot, so the click lands before the character there.
    QTest::mouseClick(pane->viewport(), Qt::LeftButton, Qt::NoModifier, place.center() + QPoint(1, 0));
}

} // namespace


class AppendRuleTest : public QObject
{
    Q_OBJECT

private slots:
    // Builds the same rows for both panes, so the two cannot drift apart in their rule. The click
    // travels as an int because a column type must be known to Qt's meta-type system, and Click is
    // not registered there.
    void appends_data()
    {
        QTest::addColumn<QString>("pane");
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<int>("click");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");

        for (const QString &pane : {QStringLiteral("log"), QStringLiteral("preview")}) {
            // The row begins with the pane's name already filled in, and the caller streams the
            // other four columns in the order they were added. A pointer is returned because a
            // plain auto return would try to copy the QTestData that newRow() hands out by
            // reference.
            auto row = [&](const char *name) { return &(QTest::newRow(qPrintable(pane + ": " + name)) << pane); };
            *row("first text in an empty pane has no line feed")
                << QStringList() << int(Click::None) << "a" << "a";
            *row("each further text starts a new line")
                << QStringList{"a"} << int(Click::None) << "b" << "a\nb";
            *row("a text ending in a line feed takes no extra one")
                << QStringList{"a\n"} << int(Click::None) << "b" << "a\nb";
            *row("an empty text only ends the line")
                << QStringList{"a", ""} << int(Click::None) << "b" << "a\nb";
            *row("an empty text in an empty pane leaves nothing")
                << QStringList{""} << int(Click::None) << "b" << "b";
            *row("a single blank makes a line of its own")
                << QStringList{"a", " "} << int(Click::None) << "b" << "a\n \nb";
            *row("a click at the start of a line: the text still goes on a line of its own")
                << QStringList{"a", "b"} << int(Click::StartOfFirstLine) << "c" << "a\nb\nc";
            *row("a click inside a line: the text still takes no extra line feed")
                << QStringList{"a", "b\n"} << int(Click::InsideFirstLine) << "c" << "a\nb\nc";
        }
    }

    // Replays the earlier texts, places the cursor by a real click if the row asks for one, then
    // appends the text under test. For example, "a" and "b" with a click at position 0, then "c",
    // must give "a\nb\nc" with the cursor back at the end.
    void appends()
    {
        QFETCH(QString, pane);
        QFETCH(QStringList, before);
        QFETCH(int, click);
        QFETCH(QString, text);
        QFETCH(QString, expected);

        TestWindow window;
        window.show();
        // The click is aimed by the pane's layout, so the window has to be on screen before
        // clickAt() measures it.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const bool log = pane == QLatin1String("log");
        QTextEdit *target = log ? window.form().textEdit_log : window.form().textEdit_folder;
        const Append append = [log](TestWindow &w, const QString &t) {
            log ? w.text_edit_update(t) : w.text_edit_folder_update(t);
        };

        for (const QString &earlier : before)
            append(window, earlier);
        if (click == int(Click::StartOfFirstLine))
            clickAt(target, 0);
        if (click == int(Click::InsideFirstLine))
            clickAt(target, 1);
        // Proves that the click landed where intended. If it missed, the cursor would still be at
        // the end and the row would pass without testing anything.
        if (click != int(Click::None))
            QCOMPARE(target->textCursor().position(), click == int(Click::StartOfFirstLine) ? 0 : 1);

        append(window, text);
        QCOMPARE(target->toPlainText(), expected);
        // The cursor must be at the end as well as the text, since a click may have moved it away
        // before the append.
        QVERIFY(target->textCursor().atEnd());
    }

    // Names and paths from outside reach the panes with their control and bidirectional
    // characters as U+FFFD; a worker's log line stays one line.
    void outsideTextIsShownByTheVisibleNameRule_data()
    {
        QTest::addColumn<bool>("fromTheWorker");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        // One replacement per character: ESC, BEL and CR give three U+FFFD, while the "[31m" after
        // the ESC is ordinary text and stays.
        QTest::newRow("a build refusal that echoes a host name with ESC, BEL and CR")
            << true << QStringLiteral("Error: cannot copy /t/bad\x1b[31m\x07\r.: the name ends with a dot")
            << QStringLiteral("Error: cannot copy /t/bad\uFFFD[31m\uFFFD\uFFFD.: the name ends with a dot");
        QTest::newRow("a worker line with a line feed and an override in a name")
            << true << QStringLiteral("Skipped /t/a\nb\u202Ec") << QStringLiteral("Skipped /t/a\uFFFDb\uFFFDc");
        QTest::newRow("a text of the window's own keeps its line feeds")
            << false << QStringLiteral("a\u2066b\nc\x9b\x1b[d") << QStringLiteral("a\uFFFDb\nc\uFFFD\uFFFD[d");
    }

    // Picks the entry point by the source of the text: the worker's turns a line feed into U+FFFD,
    // the window's own keeps it. Nothing is clicked, so the window need not be shown.
    void outsideTextIsShownByTheVisibleNameRule()
    {
        QFETCH(bool, fromTheWorker);
        QFETCH(QString, text);
        QFETCH(QString, shown);
        TestWindow window;
        fromTheWorker ? window.image_text_edit_update(text) : window.text_edit_update(text);
        QCOMPARE(window.form().textEdit_log->toPlainText(), shown);
    }

    // A listing hands its lines over in one batch; the pane must end up as with one append each.
    void aBatchEndsLikeOneAppendPerLine_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<int>("cursorAt"); // -1: where the appends left it
        QTest::addColumn<QStringList>("lines");
        const QStringList tree{"  ├─ a", "  └─ b"};
        QTest::newRow("empty pane") << "" << -1 << tree;
        QTest::newRow("after a line") << "heading" << -1 << tree;
        QTest::newRow("after a line feed") << "heading\n" << -1 << tree;
        QTest::newRow("after a blank line") << "heading\n " << -1 << tree;
        QTest::newRow("empty lines") << "x" << -1 << QStringList{"", "", "c", ""};
        QTest::newRow("lines ending in a line feed") << "x" << -1 << QStringList{"a\n", "b", "c\n"};
        QTest::newRow("cursor at a line start, then an empty line") << "xyz" << 0 << QStringList{"", "b"};
        QTest::newRow("cursor at a line start") << "x\nyz" << 2 << tree;
        QTest::newRow("cursor inside a line over an empty last line") << "x\n" << 1 << tree;
    }

    // Gives both panes the same text and cursor, feeds them the same lines by the two routes, and
    // requires equal text and equal cursor positions.
    void aBatchEndsLikeOneAppendPerLine()
    {
        QFETCH(QString, before);
        QFETCH(int, cursorAt);
        QFETCH(QStringList, lines);
        const QColor white(255, 255, 255);
        QTextEdit oneByOne;
        QTextEdit batched;
        for (QTextEdit *pane : {&oneByOne, &batched}) {
            appendToPane(pane, before, white);
            if (cursorAt >= 0) {
                QTextCursor cursor = pane->textCursor();
                cursor.setPosition(cursorAt);
                // textCursor() returns a copy, so the moved cursor has to be set back to take
                // effect in the pane.
                pane->setTextCursor(cursor);
            }
        }
        for (const QString &line : lines)
            appendToPane(&oneByOne, line, white);
        {
            // The inner block ends the batch's life, and that is when its lines reach the pane.
            // The comparison with the other pane must therefore come after the closing brace.
            PaneLineBatch batch(&batched, white);
            for (const QString &line : lines)
                batch.add(line);
            QCOMPARE(batched.toPlainText(), before); // nothing reaches the pane before the end
        }
        QCOMPARE(batched.toPlainText(), oneByOne.toPlainText());
        QCOMPARE(batched.textCursor().position(), oneByOne.textCursor().position());
    }

    // Walks every block of the log and every run of equally formatted text inside it, so a single
    // stretch in another colour fails the test. Two appends are made so that a later line is
    // checked as well as the first.
    void everyLineIsWhite()
    {
        TestWindow window;
        window.text_edit_update(QStringLiteral("first"));
        window.text_edit_update(QStringLiteral("second"));
        QTextDocument *document = window.form().textEdit_log->document();
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
            for (auto fragment = block.begin(); !fragment.atEnd(); ++fragment)
                QCOMPARE(fragment.fragment().charFormat().foreground().color(), QColor(255, 255, 255));
        }
    }

    // The preview pane is checked too, so a line sent to both panes would fail.
    void workerLinesReachTheLogPane()
    {
        TestWindow window;
        window.image_text_edit_update(QStringLiteral("Image created successfully."));
        window.image_text_edit_update(QStringLiteral("next"));
        QCOMPARE(window.form().textEdit_log->toPlainText(), QStringLiteral("Image created successfully.\nnext"));
        QVERIFY(window.form().textEdit_folder->toPlainText().isEmpty());
    }
};

// The slots are found through the meta-object. As the class is declared in a .cpp file, its moc
// output has to be included after it.
QTEST_MAIN(AppendRuleTest)
#include "AppendRuleTest.moc"
