// Times the folder preview and the image scan of 20,000 entries through the real window, from the
// click until the pane has painted the end of the tree, and checks that each pane holds exactly
// the expected number of lines and shows its last one.
// Usage: window_listing_bench [WORK_FOLDER]   (run offscreen: QT_QPA_PLATFORM=offscreen)
// The tree lines the preview prints on standard output are sent to /dev/null; results go to
// standard error.
#include "MainWindow.h"
#include "TreeCopy.h"
#include "Volume.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTextEdit>

#include <cstdio>
#include <iostream>

namespace {

constexpr int folders = 200;
constexpr int filesPerFolder = 99; // 200 + 200 × 99 = 20,000 entries

class BenchWindow : public MainWindow
{
public:
    QString folder;
    Ui_MainWindow &form() { return ui; }

protected:
    QString chooseFolder() override { return folder; }
};

void makeTree(const QString &root)
{
    for (int d = 0; d < folders; ++d) {
        const QString dir = QStringLiteral("%1/folder %2").arg(root).arg(d, 3, 10, QLatin1Char('0'));
        QDir().mkpath(dir);
        for (int f = 0; f < filesPerFolder; ++f) {
            QFile file(QStringLiteral("%1/a file with a long name %2.txt").arg(dir).arg(f, 2, 10, QLatin1Char('0')));
            file.open(QIODevice::WriteOnly);
            file.write("x");
        }
    }
}

void makeVolume(const QString &tree, const QString &image)
{
    QFile blank(QStringLiteral(":file/assets/disk_raw.bin"));
    blank.open(QIODevice::ReadOnly);
    QFile out(image);
    out.open(QIODevice::WriteOnly | QIODevice::Truncate);
    out.write(blank.readAll());
    out.close();
    fat::Volume volume(QFile::encodeName(image).toStdString(), fat::Volume::Access::ReadWrite);
    trees::copyTree(QFile::encodeName(tree).toStdString(), volume);
    volume.close();
}

// What the user waits for: the events the handler left behind handled, and the pane painted.
void showPane(QAbstractScrollArea *pane)
{
    QApplication::processEvents();
    pane->viewport()->repaint();
}

bool showsLastLine(QTextEdit *pane)
{
    QTextCursor end(pane->document());
    end.movePosition(QTextCursor::End);
    return pane->viewport()->rect().contains(pane->cursorRect(end));
}

int lineCount(const QString &text)
{
    return text.isEmpty() ? 0 : text.count(QLatin1Char('\n')) + 1;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QTemporaryDir scratch;
    const QString work = argc > 1 ? QString::fromLocal8Bit(argv[1]) : scratch.path();
    const QString tree = work + QStringLiteral("/tree");
    const QString image = work + QStringLiteral("/fat16_image.bin");
    if (!QFileInfo::exists(tree))
        makeTree(tree);
    makeVolume(tree, image);
    std::freopen("/dev/null", "w", stdout);

    BenchWindow window;
    window.show();
    window.folder = tree;
    QElapsedTimer timer;
    timer.start();
    window.imageFolderOpen();
    showPane(window.form().textEdit_folder);
    const qint64 previewMs = timer.elapsed();
    const bool previewAtEnd = showsLastLine(window.form().textEdit_folder);
    const int previewLines = lineCount(window.form().textEdit_folder->toPlainText());

    window.form().lineEdit_imagePath->setText(image);
    timer.restart();
    window.updateScanImageFile();
    showPane(window.form().textEdit_log);
    const qint64 scanMs = timer.elapsed();
    const bool scanAtEnd = showsLastLine(window.form().textEdit_log);
    const int scanLines = lineCount(window.form().textEdit_log->toPlainText());

    const int entries = folders * (1 + filesPerFolder);
    std::cerr << "preview of " << entries << " entries: " << previewMs << " ms, " << previewLines
              << " pane lines (expected " << entries + 2 << ")\n"
              << "scan of " << entries << " entries: " << scanMs << " ms, " << scanLines
              << " pane lines (expected " << entries + 4 << ": the path line and the template's 3 entries)\n";
    if (!previewAtEnd)
        std::cerr << "the preview pane does not show its last line\n";
    if (!scanAtEnd)
        std::cerr << "the log pane does not show its last line\n";
    return previewLines == entries + 2 && scanLines == entries + 4 && previewAtEnd && scanAtEnd ? 0 : 1;
}
