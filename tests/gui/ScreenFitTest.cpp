// The window's start on screens smaller and larger than its design size.
#include "ScreenFit.h"
#include "StyleSheet.h"
#include "TestWindow.h"

#include <QFile>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QtTest>

namespace {

const QSize design(943, 1271);

// What a window manager like Openbox puts around a window: a title bar and thin borders.
const QMargins titleBarFrame(4, 21, 4, 4);

// The controls a user reaches, each of which must stay on the window at its full height.
const QStringList controls = {
    "textEdit_log", "label_13", "lineEdit_imagePath", "pushButton_openImage", "pushButton_scan",
    "label_14", "lineEdit_folderPath", "pushButton_openFolder", "pushButton_bin", "label",
    "lineEdit_addr", "pushButton_img", "textEdit_folder", "menuBar",
};

// Every control is whole on the window, and the log pane shows its newest line after more lines
// than it can hold.
void expectEveryControlAndTheNewestLogLine(TestWindow &window)
{
    for (const QString &name : controls) {
        auto *control = window.findChild<QWidget *>(name);
        QVERIFY2(control, qPrintable(name));
        const QRect onWindow(control->mapTo(&window, QPoint(0, 0)), control->size());
        QVERIFY2(control->isVisible() && window.rect().contains(onWindow), qPrintable(name));
        QVERIFY2(control->height() >= control->minimumSizeHint().height(), qPrintable(name));
    }

    QTextEdit *log = window.form().textEdit_log;
    for (int i = 1; i <= 200; ++i)
        window.text_edit_update(QStringLiteral("line %1").arg(i));
    QVERIFY(log->verticalScrollBar()->maximum() > 0);
    QTextCursor lastLine(log->document()->lastBlock());
    QCOMPARE(lastLine.block().text(), QStringLiteral("line 200"));
    QVERIFY(log->viewport()->rect().contains(log->cursorRect(lastLine)));
}

} // namespace

Q_DECLARE_METATYPE(QMargins)

class ScreenFitTest : public QObject
{
    Q_OBJECT

private slots:
    void startGeometry_data()
    {
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QMargins>("frame");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("shrunk");
        QTest::addColumn<QPoint>("framePosition");

        QTest::newRow("a tall screen keeps the design size")
            << QRect(0, 0, 1920, 1440) << titleBarFrame << design << false << QPoint();
        QTest::newRow("an area exactly as large as the framed design keeps it")
            << QRect(0, 0, 951, 1296) << titleBarFrame << design << false << QPoint();
        QTest::newRow("one pixel too short shrinks the height only")
            << QRect(0, 0, 951, 1295) << titleBarFrame << QSize(943, 1270) << true << QPoint(0, 0);
        QTest::newRow("1280x900 without a frame: full height, centred across")
            << QRect(0, 0, 1280, 900) << QMargins() << QSize(943, 900) << true << QPoint(168, 0);
        QTest::newRow("1280x900 with a title bar: the frame fits too")
            << QRect(0, 0, 1280, 900) << titleBarFrame << QSize(943, 875) << true << QPoint(164, 0);
        QTest::newRow("a panel above: the window starts below it")
            << QRect(0, 32, 1920, 1048) << titleBarFrame << QSize(943, 1023) << true << QPoint(484, 32);
        QTest::newRow("a narrow screen shrinks both directions")
            << QRect(0, 0, 800, 600) << titleBarFrame << QSize(792, 575) << true << QPoint(0, 0);
        QTest::newRow("a second screen to the right keeps its own origin")
            << QRect(1920, 0, 1366, 768) << QMargins() << QSize(943, 768) << true << QPoint(2131, 0);
        QTest::newRow("a frame larger than the area never places the window before it")
            << QRect(10, 10, 100, 20) << titleBarFrame << QSize(92, 0) << true << QPoint(10, 10);
    }

    void startGeometry()
    {
        QFETCH(QRect, available);
        QFETCH(QMargins, frame);
        QFETCH(QSize, size);
        QFETCH(bool, shrunk);
        QFETCH(QPoint, framePosition);

        const StartGeometry start = ::startGeometry(design, available, frame);
        QCOMPARE(start.size, size);
        QCOMPARE(start.shrunk, shrunk);
        if (shrunk)
            QCOMPARE(start.framePosition, framePosition);
    }

    // On a 1280x900 screen the form keeps its minimum heights, every control stays whole on the
    // window, and the log pane shows its newest line.
    void aShrunkWindowKeepsEveryControlAndTheNewestLogLine()
    {
        TestWindow window;
        ScreenFit::fitWithin(&window, window.size(), QRect(0, 0, 1280, 900), QMargins());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.size(), QSize(943, 900));

        for (const QString &name : controls) {
            auto *control = window.findChild<QWidget *>(name);
            QVERIFY2(control->height() >= control->minimumHeight(), qPrintable(name)); // the design's own
        }
        expectEveryControlAndTheNewestLogLine(window);
    }

    // Screens shorter than the form's minimum heights: with the program's style and a title bar,
    // the framed window lies wholly inside the area, at the size the rule gives. The same cases
    // run again at a scale factor of 2, where 960x540 is what a 1920x1080 screen offers.
    void shortScreensHoldTheWholeWindow_data()
    {
        QTest::addColumn<QRect>("available");
        QTest::newRow("1024x600") << QRect(0, 0, 1024, 600);
        QTest::newRow("1920x1080 at scale 2") << QRect(0, 0, 960, 540);
        QTest::newRow("800x600 below a panel") << QRect(0, 28, 800, 572);
    }

    void shortScreensHoldTheWholeWindow()
    {
        QFETCH(QRect, available);
        qApp->setStyleSheet(applicationStyleSheet());
        TestWindow window;
        QVERIFY(window.minimumSizeHint().height() > available.height()); // the design's minimum is too tall
        ScreenFit::fitWithin(&window, window.size(), available, titleBarFrame);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));

        const StartGeometry start = ::startGeometry(design, available, titleBarFrame);
        QCOMPARE(window.size(), start.size);
        const QRect framed(window.pos(), window.size().grownBy(titleBarFrame));
        QVERIFY2(available.contains(framed), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                             .arg(framed.x()).arg(framed.y())
                                                             .arg(framed.width()).arg(framed.height())));
        expectEveryControlAndTheNewestLogLine(window);
        qApp->setStyleSheet(QString());
    }

    // A preview with a line wider than the pane shows its last line above the horizontal scroll
    // bar, in either language, also once the window manager's frame has the window fitted again.
    void thePreviewsLastLineStaysAboveItsScrollBar_data()
    {
        QTest::addColumn<QRect>("available");
        QTest::addColumn<bool>("chinese");
        QTest::addColumn<int>("files");
        for (const bool chinese : {false, true}) {
            for (const int files : {6, 40}) {
                const char *language = chinese ? "Chinese" : "English";
                QTest::addRow("%s, 800x600, %d files", language, files)
                    << QRect(0, 0, 800, 600) << chinese << files;
                QTest::addRow("%s, 1024x600, %d files", language, files)
                    << QRect(0, 0, 1024, 600) << chinese << files;
            }
        }
    }

    void thePreviewsLastLineStaysAboveItsScrollBar()
    {
        QFETCH(QRect, available);
        QFETCH(bool, chinese);
        QFETCH(int, files);
        QTemporaryDir folder;
        for (int i = 0; i < files; ++i) {
            QFile file(folder.path()
                       + QStringLiteral("/file %1 with a name far wider than the pane, as some names are.txt").arg(i));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        qApp->setStyleSheet(applicationStyleSheet());
        TestWindow window;
        if (chinese)
            window._trigger_english();
        ScreenFit::fitWithin(&window, window.size(), available, QMargins());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.folderAnswer = folder.path();
        window.imageFolderOpen();
        ScreenFit::fitWithin(&window, design, available, titleBarFrame);
        QTextEdit *preview = window.form().textEdit_folder;
        QVERIFY(preview->horizontalScrollBar()->maximum() > 0);
        const QTextCursor lastLine(preview->document()->lastBlock());
        QTRY_VERIFY2(preview->viewport()->rect().contains(preview->cursorRect(lastLine)),
                     qPrintable(QStringLiteral("line bottom %1, pane height %2")
                                    .arg(preview->cursorRect(lastLine).bottom())
                                    .arg(preview->viewport()->height())));
        qApp->setStyleSheet(QString());
    }

    // The window is fitted again once the window manager has framed it, which may be after the
    // first lines came in (`tarnwick IMAGE` scans at once): the log's newest line stays in view,
    // unless the user has scrolled away from it.
    void theNewestLogLineStaysInViewWhenTheWindowShrinks()
    {
        TestWindow window;
        ScreenFit::fitWithin(&window, window.size(), QRect(0, 0, 1280, 900), QMargins());
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTextEdit *log = window.form().textEdit_log;
        for (int i = 1; i <= 200; ++i)
            window.text_edit_update(QStringLiteral("line %1").arg(i));
        const QTextCursor lastLine(log->document()->lastBlock());

        ScreenFit::fitWithin(&window, design, QRect(0, 0, 1280, 900), titleBarFrame);
        QTRY_VERIFY(log->viewport()->rect().contains(log->cursorRect(lastLine)));

        log->verticalScrollBar()->setValue(0);
        window.resize(window.width(), window.height() - 100);
        QTRY_COMPARE(log->verticalScrollBar()->value(), 0);
    }

    void aScreenThatHoldsTheDesignChangesNothing()
    {
        TestWindow window;
        const QPoint before = window.pos();
        ScreenFit::fitWithin(&window, window.size(), QRect(0, 0, 1920, 1440), titleBarFrame);
        QCOMPARE(window.size(), design);
        QCOMPARE(window.pos(), before);
    }
};

QTEST_MAIN(ScreenFitTest)
#include "ScreenFitTest.moc"
