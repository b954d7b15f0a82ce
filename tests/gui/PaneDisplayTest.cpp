// Both panes show trees in the system's fixed-pitch font, one line per entry, read from the left.
#include "PaneText.h"
#include "TestWindow.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QtTest>

#include <functional>

namespace {

using Append = std::function<void(TestWindow &, const QString &)>;

// A tree line with a long unicode name: wrapped, its tail would fall under the prefix.
const QString longLine = QStringLiteral("  │  └─ ") + QString(40, QChar(0x540D))
    + QStringLiteral(" a name far wider than the pane, with words to wrap at.txt");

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

        // Where the platform has a fixed-pitch system font (under X), it is the one.
        const QFont system = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        if (QFontInfo(system).fixedPitch())
            QCOMPARE(edit->font().toString(), system.toString());
        QVERIFY(QFontInfo(edit->font()).fixedPitch());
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
};

QTEST_MAIN(PaneDisplayTest)
#include "PaneDisplayTest.moc"
