#include "MainWindow.h"

#include "ConsoleLine.h"
#include "DroppedItem.h"
#include "FirmwareHeader.h"
#include "HostFolder.h"
#include "HostPath.h"
#include "ImageScan.h"
#include "OpenImage.h"
#include "ImageThread.h"
#include "PaneText.h"
#include "TreeListing.h"
#include "WaitCursor.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QLocale>
#include <QMimeData>
#include <QTextDocument>
#include <QUrl>

#include <algorithm>
#include <cstdint>
#include <exception>
#include <optional>
#include <vector>

namespace {

void printError(const std::exception &e)
{
    console::printLine(console::errorLine(e));
}

const QColor white(255, 255, 255);

QUrl onlineUpdatePage()
{
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(QStringLiteral(TARNWICK_UPDATE_HOST));
    url.setPath(QStringLiteral("/"));
    url.setQuery(QStringLiteral("log=blog&id=50"));
    return url;
}

// Whether the characters of tree lines, their marks and the printable ASCII of names, all have
// one advance in `font` itself, not in a fallback font (tree prefixes are drawn without one). A
// font may have them without being fixed-pitch throughout, as Noto Sans Mono, whose few
// double-width letters make Qt call it proportional.
bool keepsTreeColumns(QFont font)
{
    font.setStyleStrategy(QFont::NoFontMerging);
    const QFontMetricsF metrics(font);
    const qreal advance = metrics.horizontalAdvance(QLatin1Char(' '));
    for (const QChar mark : QStringLiteral("├└│─")) {
        if (metrics.horizontalAdvance(mark) != advance)
            return false;
    }
    for (char letter = '!'; letter <= '~'; ++letter) {
        if (metrics.horizontalAdvance(QLatin1Char(letter)) != advance)
            return false;
    }
    return true;
}

// The system's fixed-pitch font, where it keeps the columns of tree lines. A platform without a
// desktop theme answers with its proportional default, so a generic monospace family stands in
// there. Names are shaped as their script needs, Latin ones too: a name stored with its accents
// as combining marks (as macOS stores them) would otherwise show each mark beside its letter.
QFont fixedPitchFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    if (!keepsTreeColumns(font)) {
        font.setFamily(QStringLiteral("monospace"));
        font.setStyleHint(QFont::TypeWriter);
        font.setFixedPitch(true);
    }
    return font;
}

} // namespace

MainWindow::MainWindow(const WorkerFactory &makeWorker)
    : QMainWindow(nullptr)
{
    ui.setupUi(this);
    // Tree listings line up in columns only in a fixed-pitch font (and on lines kept whole).
    const QFont fixedPitch = fixedPitchFont();
    ui.textEdit_folder->setFont(fixedPitch);
    ui.textEdit_log->setFont(fixedPitch);
    keepEndInView(ui.textEdit_log);
    keepEndInView(ui.textEdit_folder);
    ui.textEdit_log->document()->setMaximumBlockCount(logLineLimit);
    // Keyboard focus starts where the Tab order does, at the top of the form.
    ui.textEdit_folder->setFocus();
    takeFileDrops();
    initSignal();

    imageThread.reset(makeWorker ? makeWorker().release() : new ImageThread);
    connect(imageThread.get(), &ImageThread::textEdit, this, &MainWindow::image_text_edit_update);
    connect(imageThread.get(), &ImageThread::imagePath, ui.lineEdit_imagePath, &QLineEdit::setText);
    connect(imageThread.get(), &ImageThread::commandStarted, this, &MainWindow::showCommandRunning);
    connect(imageThread.get(), &ImageThread::commandFinished, this, &MainWindow::showCommandEnded);
    imageThread->start();

    trans = std::make_unique<QTranslator>();
    applySystemLanguage();
}

MainWindow::~MainWindow()
{
    // The end of a command that is still running would reach no window.
    showCommandEnded();
}

void MainWindow::StopAndJoin::operator()(ImageThread *worker) const
{
    // Stopping here, before the worker's own destructor runs, also keeps a worker subclass
    // intact while its last command finishes.
    worker->requestInterruption();
    worker->wait();
    delete worker;
}

void MainWindow::initSignal()
{
    connect(ui.pushButton_openImage, &QPushButton::clicked, this, &MainWindow::onOpenImageFile);
    connect(ui.pushButton_openFolder, &QPushButton::clicked, this, &MainWindow::imageFolderOpen);
    connect(ui.pushButton_scan, &QPushButton::clicked, this, &MainWindow::updateScanImageFile);
    connect(ui.pushButton_bin, &QPushButton::clicked, this, &MainWindow::create_bin);
    connect(ui.pushButton_img, &QPushButton::clicked, this, &MainWindow::create_img);
    connect(ui.menuBar, &QMenuBar::triggered, this, &MainWindow::menu);
    // Enter in a path field does what the field is for. The address field has no such key: a
    // build is started by its own button only.
    connect(ui.lineEdit_imagePath, &QLineEdit::returnPressed, this, &MainWindow::updateScanImageFile);
    connect(ui.lineEdit_folderPath, &QLineEdit::returnPressed, this, &MainWindow::previewTypedFolder);
}

void MainWindow::create_bin()
{
    postBuild(ImageThread::createBinCommand);
}

void MainWindow::create_img()
{
    postBuild(ImageThread::createImgCommand);
}

void MainWindow::postBuild(const QString &command)
{
    // The worker drops a build posted while another runs; a click that does nothing visible
    // would leave the user waiting for an image that never comes.
    if (!imageThread->postCommand(command, ui.lineEdit_folderPath->text(), ui.lineEdit_addr->text()))
        text_edit_update(ImageThread::notStartedSentence);
}

void MainWindow::menu(QAction *qaction)
{
    console::printLine(qaction->objectName().toStdString());
    if (qaction->objectName() != QLatin1String("action_upgrade"))
        console::printLine(qaction->text().toStdString());
    else if (onlineUpdatePage().host().isEmpty()) // a build not given an update host
        text_edit_update(QStringLiteral("No update page is configured in this build."));
    else
        QDesktopServices::openUrl(onlineUpdatePage()); // a browser that fails to open stays silent
}

void MainWindow::image_text_edit_update(const QString &text)
{
    // One log line from the worker, which may name any host path.
    text_edit_update(visibleText(text));
}

void MainWindow::text_edit_update(const QString &text, const QColor &color)
{
    appendToPane(ui.textEdit_log, text, color);
}

void MainWindow::text_edit_folder_update(const QString &text, const QColor &color)
{
    appendToPane(ui.textEdit_folder, text, color);
}

void MainWindow::imageFolderOpen()
{
    const QString chosen = chooseFolder();
    if (!QFileInfo::exists(chosen))
        return;
    showFolder(chosen);
}

void MainWindow::previewTypedFolder()
{
    // As with a choice that does not exist: nothing happens.
    const QString typed = ui.lineEdit_folderPath->text();
    if (QFileInfo(typed).isDir())
        showFolder(typed);
}

void MainWindow::showFolder(const QString &chosen)
{
    const WaitCursor waiting;
    ui.lineEdit_folderPath->setText(chosen);
    const QString resolved = QFileInfo(chosen).canonicalFilePath();
    ui.textEdit_folder->clear();
    text_edit_folder_update(visibleText(chosen) + QLatin1Char('/'));
    // One blank, not an empty text: an empty text would leave no blank line under the heading.
    text_edit_folder_update(QStringLiteral(" "));
    try {
        dir_and_file(resolved);
    } catch (const std::exception &e) {
        printError(e);
    }
}

void MainWindow::dir_and_file(const QString &path, const QString &symbol)
{
    const console::Burst printed;
    PaneLineBatch preview(ui.textEdit_folder, white, LineBreaks::Never);
    const trees::TreeListing listing(&trees::HostFolder::entries, [&preview](const std::string &line) {
        console::printLine(line);
        preview.add(line);
    });
    const std::string folder = hostPath(path);
    listing.list(folder, symbol.toStdString(), trees::HostFolder::canonicalPath(folder));
}

void MainWindow::onOpenImageFile()
{
    const QString chosen = chooseImageFile(ui.lineEdit_imagePath->text());
    if (chosen.isEmpty())
        return;
    ui.lineEdit_imagePath->setText(chosen);
    if (!QFileInfo::exists(chosen))
        return;
    scan_image(chosen);
}

void MainWindow::updateScanImageFile()
{
    const QString path = ui.lineEdit_imagePath->text();
    if (QFileInfo::exists(path))
        scan_image(path);
    else
        text_edit_update(QStringLiteral("Error:\"") + path + QStringLiteral("\"path does not exist!"));
}

void MainWindow::scan_image(const QString &path)
{
    const WaitCursor waiting;
    // A pending build may be about to replace this very file; the lock covers only a running one.
    if (imageThread->hasCommand()) {
        text_edit_update(QString::fromStdString(trees::ImageScan::buildRunningSentence));
        return;
    }
    const std::string file = hostPath(path);
    std::vector<std::string> lines;
    const auto collect = [&lines](const std::string &line) { lines.push_back(line); };
    fat::ImageRange range;
    // A firmware image is listed by its payload, once its header is found to hold.
    try {
        const images::OpenedImage image = images::openImage(file);
        if (image.firmware && !image.firmware->holds()) {
            showScanLines({file, trees::ImageScan::unreadableLine(image.firmware->refusal(file))},
                          trees::ImageScan::Outcome::Unreadable);
            return;
        }
        if (image.isDisk()) {
            scanDisk(image);
            return;
        }
        range = image.regions.front().range;
    } catch (const std::exception &e) {
        showScanLines({file, trees::ImageScan::unreadableLine(e.what())}, trees::ImageScan::Outcome::Unreadable);
        return;
    }
    const trees::ImageScan::Outcome outcome = trees::ImageScan(collect).scanVolumeAt(file, range);
    showScanLines(lines, outcome);
}

void MainWindow::scanDisk(const images::OpenedImage &image)
{
    for (const std::string &note : image.table->notes)
        text_edit_update(QString::fromStdString("Note: " + note));
    // Every partition gets its line; only a whole FAT one has a tree to list under it.
    bool anyFat = false;
    for (const images::ImageRegion &region : image.regions) {
        text_edit_update(QString::fromStdString(disk::partitionSummary(*image.table, *region.partition, region.content)));
        anyFat = anyFat || region.holdsFat();
        if (!region.holdsFat() || region.cutShort())
            continue;
        std::vector<std::string> lines;
        const trees::ImageScan::Outcome outcome = trees::ImageScan([&lines](const std::string &line) { lines.push_back(line); })
                                               .scanVolumeAt(image.path, region.range);
        showScanLines(lines, outcome);
    }
    if (!anyFat)
        text_edit_update(QStringLiteral("The disk holds no FAT partition."));
}

void MainWindow::showScanLines(const std::vector<std::string> &lines, trees::ImageScan::Outcome outcome)
{
    // The tree lines are those after the path line of a listing; every other line is a sentence.
    const std::size_t treeStart = outcome == trees::ImageScan::Outcome::Listed ? 1 : lines.size();
    {
        PaneLineBatch sentences(ui.textEdit_log, white);
        for (std::size_t i = 0; i < std::min(treeStart, lines.size()); ++i)
            sentences.add(lines[i]);
    }
    PaneLineBatch tree(ui.textEdit_log, white, LineBreaks::Never);
    for (std::size_t i = treeStart; i < lines.size(); ++i)
        tree.add(lines[i]);
}

void MainWindow::openPath(const QString &path)
{
    const QString absolute = QFileInfo(path).absoluteFilePath();
    if (QFileInfo(absolute).isDir()) {
        showFolder(absolute);
        return;
    }
    // Anything else is taken as an image, as if typed into the field: a path that names nothing
    // gets the scan button's message.
    ui.lineEdit_imagePath->setText(absolute);
    updateScanImageFile();
}

// The name is the one this handler has always had; what it does is switch the window to Chinese.
void MainWindow::_trigger_english()
{
    try {
        console::printLine("[MainWindow] Change to Chinese");
        // An unreadable catalogue leaves the translator empty, and the texts stay English.
        trans->load(QStringLiteral(":file/zh_CN.qm"));
        QCoreApplication::installTranslator(trans.get());
        ui.retranslateUi(this);
    } catch (const std::exception &e) {
        printError(e);
    }
}

void MainWindow::applySystemLanguage()
{
    const QString language = QLocale::system().name();
    console::printLine("语言: " + language.toStdString());
    if (language.contains(QLatin1String("zh")))
        _trigger_english();
}

void MainWindow::closeEvent(QCloseEvent *)
{
    // Nothing to save: the close goes through as Qt accepts it by default.
}

void MainWindow::takeFileDrops()
{
    setAcceptDrops(true);
    // Files dragged over a field or a pane are the window's too: a field would paste the file's
    // address as text, and a read-only pane would refuse it.
    for (QWidget *child : findChildren<QWidget *>()) {
        if (child->acceptDrops())
            child->installEventFilter(this);
    }
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type == QEvent::DragEnter || type == QEvent::DragMove || type == QEvent::Drop) {
        auto *drag = static_cast<QDropEvent *>(event);
        if (drag->mimeData()->hasUrls()) {
            takeDrag(drag, type == QEvent::Drop);
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::dragEnterEvent(QDragEnterEvent *event)
{
    takeDrag(event, false);
}

void MainWindow::dragMoveEvent(QDragMoveEvent *event)
{
    takeDrag(event, false);
}

void MainWindow::dropEvent(QDropEvent *event)
{
    takeDrag(event, true);
}

void MainWindow::takeDrag(QDropEvent *event, bool dropped)
{
    const DroppedItem item = DroppedItem::from(event->mimeData());
    // Only the path is taken, never the file: accepting a move could make the source delete it.
    const Qt::DropAction action =
        event->possibleActions().testFlag(Qt::CopyAction) ? Qt::CopyAction : Qt::LinkAction;
    if (item.kind == DroppedItem::Kind::Nothing || !event->possibleActions().testFlag(action)) {
        event->ignore();
        return;
    }
    event->setDropAction(action);
    event->accept();
    if (!dropped)
        return;
    if (item.kind == DroppedItem::Kind::Folder)
        showFolder(item.path);
    else
        ui.lineEdit_imagePath->setText(item.path); // as the image chooser would, without the scan
}

void MainWindow::showCommandRunning()
{
    if (waitCursorShown)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    waitCursorShown = true;
}

void MainWindow::showCommandEnded()
{
    if (!waitCursorShown)
        return;
    QApplication::restoreOverrideCursor();
    waitCursorShown = false;
}

QString MainWindow::chooseFolder()
{
    return QFileDialog::getExistingDirectory(nullptr, QStringLiteral("Select a folder:"), QStringLiteral("./"),
                                             QFileDialog::ShowDirsOnly);
}

QString MainWindow::chooseImageFile(const QString &start)
{
    return QFileDialog::getOpenFileName(this, QStringLiteral("Choose a HEX file"), start,
                                        QStringLiteral("Fls File (*.bin);;Img File (*.img);;All File (*.*)"));
}
