// What a big tree costs a pane: the preview and the scan each change the pane's document a few
// times, not once per line, and the pane's width stays as it was when the tree went in, so the
// pane lays the tree out once, in one go. The log keeps a bounded number of lines.
#include "ConsoleLine.h"
#include "PaneText.h"
#include "TestWindow.h"
#include "TreeCopy.h"
#include "Volume.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QtTest>

namespace {

constexpr int folders = 20;
constexpr int filesPerFolder = 99; // 20 + 20 × 99 = 2,000 tree lines

void makeTree(const QString &root)
{
    for (int d = 0; d < folders; ++d) {
        const QString dir = QStringLiteral("%1/folder %2").arg(root).arg(d);
        QVERIFY(QDir().mkpath(dir));
        for (int f = 0; f < filesPerFolder; ++f) {
            QFile file(QStringLiteral("%1/file %2.txt").arg(dir).arg(f));
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
    }
}

void makeVolume(const QString &tree, const QString &image)
{
    QFile blank(QStringLiteral(":file/assets/disk_raw.bin"));
    QVERIFY(blank.open(QIODevice::ReadOnly));
    QFile out(image);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(blank.readAll());
    out.close();
    fat::Volume volume(QFile::encodeName(image).toStdString(), fat::Volume::Access::ReadWrite);
    trees::copyTree(QFile::encodeName(tree).toStdString(), volume);
    volume.close();
}

} // namespace

class PaneCostTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(scratch.isValid());
        // The preview's thousands of lines on standard output are not what is looked at here.
        console::showDebuggingLines(false);
        makeTree(tree());
        makeVolume(tree(), image());
    }

    void bigTree_data()
    {
        QTest::addColumn<bool>("scan");
        QTest::newRow("folder preview") << false;
        QTest::newRow("image scan") << true;
    }

    void bigTree()
    {
        QFETCH(bool, scan);
        TestWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTextEdit *pane = scan ? window.form().textEdit_log : window.form().textEdit_folder;
        int changes = 0;
        int widthAtLastChange = 0;
        connect(pane->document(), &QTextDocument::contentsChange, this, [&] {
            ++changes;
            widthAtLastChange = pane->viewport()->width();
        });

        if (scan) {
            window.form().lineEdit_imagePath->setText(image());
            window.updateScanImageFile();
        } else {
            window.folderAnswer = tree();
            window.imageFolderOpen();
        }
        QCoreApplication::processEvents();
        pane->viewport()->repaint();

        const int treeLines = folders * (1 + filesPerFolder);
        QVERIFY(pane->document()->blockCount() > treeLines);
        // The heading and the blank line, or the path line, then the tree in one insert, each
        // with its mark and its colour: a handful of changes, never one per line.
        QVERIFY2(changes <= 10, qPrintable(QStringLiteral("%1 document changes").arg(changes)));
        // The pane lays every line out again when its width changes, as it does when the vertical
        // scroll bar comes: the bar is there before the tree goes in, not after.
        QCOMPARE(pane->viewport()->width(), widthAtLastChange);
        // The end of the tree is in view.
        QTextCursor end(pane->document());
        end.movePosition(QTextCursor::End);
        QVERIFY(pane->viewport()->rect().contains(pane->cursorRect(end)));
    }

    // A log fed scan after scan keeps only its newest lines once past its bound, so its memory
    // stops growing; the bound is far above one scan of a full FAT16 volume.
    void theLogKeepsItsNewestLines()
    {
        QVERIFY(MainWindow::logLineLimit >= 3 * 65524);
        TestWindow window;
        QTextEdit *log = window.form().textEdit_log;
        {
            PaneLineBatch lines(log, Qt::white, LineBreaks::Never);
            for (int i = 1; i <= MainWindow::logLineLimit + 10; ++i)
                lines.add(QStringLiteral("  ├─ %1").arg(i));
        }
        window.text_edit_update(QStringLiteral("the newest line"));

        QCOMPARE(log->document()->blockCount(), MainWindow::logLineLimit);
        QCOMPARE(log->document()->firstBlock().text(), QStringLiteral("  ├─ 12"));
        QCOMPARE(log->document()->lastBlock().text(), QStringLiteral("the newest line"));
    }

private:
    QString tree() const { return scratch.path() + QStringLiteral("/tree"); }
    QString image() const { return scratch.path() + QStringLiteral("/fat16_image.bin"); }

    QTemporaryDir scratch;
};

QTEST_MAIN(PaneCostTest)
#include "PaneCostTest.moc"
