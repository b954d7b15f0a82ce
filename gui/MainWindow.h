#pragma once

#include "ImageScan.h"
#include "OpenedImage.h"
#include "ui_MainWindow.h"

#include <QColor>
#include <QMainWindow>
#include <QString>
#include <QTranslator>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class ImageThread;
class QAction;
class QCloseEvent;
class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QEvent;

// The main window: the form's controls wired to the folder preview, the image scan, the build
// commands posted to the worker, and the Help menu; it also takes folders and image files
// dropped onto it, and shows the wait cursor while the worker runs a command.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    using WorkerFactory = std::function<std::unique_ptr<ImageThread>()>;

    // The log keeps its newest lines up to this many, some 200 to 400 MB of laid-out text. A
    // FAT16 volume holds at most 65,524 files with data: three scans of a full one fit whole.
    static constexpr int logLineLimit = 250000;

    // `makeWorker` lets tests supply a worker whose command bodies they control; by default the
    // window builds real images.
    explicit MainWindow(const WorkerFactory &makeWorker = WorkerFactory());
    // Lets a running build finish and joins the worker before it is destroyed.
    ~MainWindow() override;

    void initSignal();

    void create_bin();
    void create_img();
    void menu(QAction *qaction);

    void image_text_edit_update(const QString &text);
    void text_edit_update(const QString &text, const QColor &color = QColor(255, 255, 255));
    void text_edit_folder_update(const QString &text, const QColor &color = QColor(255, 255, 255));

    void imageFolderOpen();
    void dir_and_file(const QString &path, const QString &symbol = QString());

    void onOpenImageFile();
    void updateScanImageFile();
    void scan_image(const QString &path);

    void _trigger_english();

    // What the program is started with: a folder is previewed as if chosen; anything else goes
    // into the image path field and is scanned as the scan button does.
    void openPath(const QString &path);

protected:
    void closeEvent(QCloseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

    // The two choosers, kept apart so that tests can answer them without opening a dialog.
    // Each returns the chosen path, or an empty text when the chooser was cancelled.
    virtual QString chooseFolder();
    virtual QString chooseImageFile(const QString &start);

    Ui_MainWindow ui;

private:
    struct StopAndJoin
    {
        void operator()(ImageThread *worker) const;
    };

    void applySystemLanguage();
    void postBuild(const QString &command);
    void previewTypedFolder();
    void showFolder(const QString &chosen);
    void showScanLines(const std::vector<std::string> &lines, trees::ImageScan::Outcome outcome);
    // Each FAT partition of a disk image listed as a volume is, under a line naming the partition.
    void scanDisk(const images::OpenedImage &image);
    void takeFileDrops();
    void takeDrag(QDropEvent *event, bool dropped);
    void showCommandRunning();
    void showCommandEnded();

    std::unique_ptr<ImageThread, StopAndJoin> imageThread;
    std::unique_ptr<QTranslator> trans;
    bool waitCursorShown = false;
};
