// A user's builds: a folder path typed into the window, a build button clicked, the real worker
// and builders at work. Checked: the log pane, the image-path field, standard output, the files.
#include "ConsoleLine.h"
#include "ImageThread.h"
#include "RealReaders.h"
#include "TestWindow.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <memory>

namespace {

constexpr int generous = 60000;
const QString emptyFolderSizeLine = QStringLiteral("The size of \"./fat16_image.bin\" is: 0.25 mb, 260608 bytes");

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    QCOMPARE(file.write(bytes), bytes.size());
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray blankTemplate()
{
    return readAll(QStringLiteral(":file/assets/disk_raw.bin"));
}

} // namespace

class BuildThroughWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void binCopiesTheWholeFolder();
    void imgWrapsTheVolumeInAFirmwareHeader();

    void outcomes_data();
    void outcomes();

    void existingLargerBinIsReplaced();
    void folderTooBigForTheVolumeLeavesAConsistentVolume();
    void unwritableImgEndsTheCommand();
    void incompleteCopyWritesNoFirmwareImage();
    void imageBeingWrittenIsNotCopiedIntoItself();

private:
    // Types the two fields, clicks the button and waits until the command has ended and its
    // log lines have reached the pane.
    void build(QPushButton *button, const QString &folder, const QString &addr = QStringLiteral("0x08200000"));
    QStringList logLines() const;
    QString binPath() const { return work.path() + QStringLiteral("/fat16_image.bin"); }
    QString imgPath() const { return work.path() + QStringLiteral("/fat16_image.img"); }

    QTemporaryDir work;
    QString site;
    std::unique_ptr<TestWindow> window;
    ImageThread *worker = nullptr;
    std::unique_ptr<console::Capture> printed;
};

void BuildThroughWindowTest::init()
{
    QVERIFY(work.isValid());
    QDir(work.path()).removeRecursively();
    QVERIFY(QDir().mkpath(work.path()));
    QVERIFY(QDir::setCurrent(work.path()));
    site = work.filePath(QStringLiteral("site"));
    writeFile(site + QStringLiteral("/index.html"), "<html></html>\n");
    writeFile(site + QStringLiteral("/assets/css/main.css"), "body {}\n");
    writeFile(site + QStringLiteral("/assets/A rather long picture name.png"), QByteArray(10000, 'p'));
    writeFile(site + QStringLiteral("/.git/HEAD"), "ref: refs/heads/main\n");
    QVERIFY(QDir().mkpath(site + QStringLiteral("/empty")));

    window = std::make_unique<TestWindow>([this] {
        auto made = std::make_unique<ImageThread>();
        worker = made.get();
        return std::unique_ptr<ImageThread>(std::move(made));
    });
    printed = std::make_unique<console::Capture>();
}

void BuildThroughWindowTest::cleanup()
{
    window.reset();
    printed.reset();
}

void BuildThroughWindowTest::build(QPushButton *button, const QString &folder, const QString &addr)
{
    window->form().lineEdit_folderPath->setText(folder);
    window->form().lineEdit_addr->setText(addr);
    QTest::mouseClick(button, Qt::LeftButton);
    QVERIFY(worker->hasCommand());
    QTRY_VERIFY_WITH_TIMEOUT(!worker->hasCommand(), generous);
    QCoreApplication::processEvents(); // deliver the queued log lines
}

QStringList BuildThroughWindowTest::logLines() const
{
    const QString text = window->form().textEdit_log->toPlainText();
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

void BuildThroughWindowTest::binCopiesTheWholeFolder()
{
    build(window->form().pushButton_bin, site);

    QCOMPARE(logLines().size(), 2);
    QCOMPARE(logLines().at(0), QStringLiteral("Image created successfully."));
    QVERIFY(logLines().at(1).startsWith(QLatin1String("The size of \"./fat16_image.bin\" is: ")));
    QCOMPARE(window->form().lineEdit_imagePath->text(), binPath());
    QCOMPARE(printed->lines(), (QStringList{"create_bin", binPath(), "Permissions modified for " + binPath()}));

    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(binPath()).constData(), &st), 0);
    QCOMPARE(st.st_mode & 07777, mode_t(0744));
    const real_readers::Result fsck = real_readers::fsck(binPath());
    QVERIFY2(fsck.exitCode == 0, qPrintable(fsck.output));
    const QStringList expectedTree{
        ".git", ".git/HEAD", "System Volume Information", "System Volume Information/IndexerVolumeGuid",
        "System Volume Information/WPSettings.dat", "assets", "assets/A rather long picture name.png",
        "assets/css", "assets/css/main.css", "empty", "index.html",
    };
    QCOMPARE(real_readers::mdirTree(binPath()), expectedTree);
    QCOMPARE(real_readers::mcopy(binPath(), "assets/A rather long picture name.png"), QByteArray(10000, 'p'));
    const real_readers::Result device = real_readers::device(binPath(), site);
    QVERIFY2(device.exitCode == 0, qPrintable(device.output));
}

void BuildThroughWindowTest::imgWrapsTheVolumeInAFirmwareHeader()
{
    build(window->form().pushButton_img, site, QStringLiteral("0x0800E000"));

    const QByteArray volume = readAll(binPath());
    const QByteArray firmware = readAll(imgPath());
    QCOMPARE(firmware.size(), volume.size() + 64);
    QCOMPARE(firmware.mid(64), volume);
    QCOMPARE(firmware.mid(8, 4), QByteArray::fromHex("00E00008"));
    QCOMPARE(logLines().size(), 3);
    QCOMPARE(logLines().at(2), QStringLiteral("The size of \"./fat16_image.img\" is: %1 mb, %2 bytes")
                                   .arg(logLines().at(1).section(' ', 5, 5)).arg(firmware.size()));
    const QStringList out = printed->lines();
    QCOMPARE(out.first(), QStringLiteral("create_img"));
    QVERIFY(out.contains(QStringLiteral("len %1").arg(volume.size())));
    QVERIFY(out.contains(QStringLiteral("img_header 64")));
    QCOMPARE(out.last(), QStringLiteral("img %1").arg(firmware.size()));
}

void BuildThroughWindowTest::outcomes_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("folder"); // relative to the working directory
    QTest::addColumn<QString>("addr");
    QTest::addColumn<QStringList>("log"); // a line ending in "*" matches by its start
    QTest::addColumn<bool>("binWritten");
    QTest::addColumn<bool>("imgWritten");

    const QString success = QStringLiteral("Image created successfully.");
    QTest::newRow("empty path") << "bin" << "" << "" << QStringList{"The folder address does not exist"} << false << false;
    QTest::newRow("nothing at the path") << "bin" << "absent" << "" << QStringList{"The folder address does not exist"}
                                         << false << false;
    QTest::newRow("empty folder") << "bin" << "empty" << "" << QStringList{success, emptyFolderSizeLine} << true << false;
    QTest::newRow("a regular file as folder")
        << "bin" << "plain.txt" << "" << QStringList{success, "Error: cannot open plain.txt as a folder*"} << true << false;
    QTest::newRow("img with an empty path and an accepted address")
        << "img" << "" << "0x08200000"
        << QStringList{"The folder address does not exist", "Error: there is no volume image*"} << false << false;
    QTest::newRow("img with an empty path and a rejected address")
        << "img" << "" << "0x0800DFFF"
        << QStringList{"The folder address does not exist", "---> Invalid address > 0x0800E000!"} << false << false;
    QTest::newRow("img with a rejected address")
        << "img" << "empty" << "0X08200000"
        << QStringList{success, emptyFolderSizeLine, "---> Invalid address > 0x0800E000!"} << true << false;
    QTest::newRow("img with an address that passes but cannot be read")
        << "img" << "empty" << "0x0x08200000"
        << QStringList{success, emptyFolderSizeLine, "Error: the address \"0x0x08200000\" cannot be read*"} << true << false;
    QTest::newRow("img of an empty folder")
        << "img" << "empty" << "08200000"
        << QStringList{success, emptyFolderSizeLine, "The size of \"./fat16_image.img\" is: 0.25 mb, 260672 bytes"}
        << true << true;
}

void BuildThroughWindowTest::outcomes()
{
    QFETCH(QString, button);
    QFETCH(QString, folder);
    QFETCH(QString, addr);
    QFETCH(QStringList, log);
    QFETCH(bool, binWritten);
    QFETCH(bool, imgWritten);
    QVERIFY(QDir().mkpath(work.filePath("empty")));
    writeFile(work.filePath("plain.txt"), "not a folder");

    build(button == "bin" ? window->form().pushButton_bin : window->form().pushButton_img, folder, addr);

    const QStringList lines = logLines();
    QCOMPARE(lines.size(), log.size());
    for (int i = 0; i < log.size(); ++i) {
        if (log[i].endsWith('*'))
            QVERIFY2(lines[i].startsWith(log[i].chopped(1)), qPrintable(lines[i]));
        else
            QCOMPARE(lines[i], log[i]);
    }
    QCOMPARE(QFile::exists(binPath()), binWritten);
    QCOMPARE(QFile::exists(imgPath()), imgWritten);
    QCOMPARE(window->form().lineEdit_imagePath->text(), binWritten ? binPath() : QString());
    if (binWritten && folder != "plain.txt")
        QCOMPARE(readAll(binPath()), blankTemplate());
    if (folder == "plain.txt") {
        QCOMPARE(readAll(binPath()), blankTemplate());
        QVERIFY(printed->lines().filter(QRegularExpression("^Error: cannot open plain.txt")).size() == 1);
    }
    if (imgWritten)
        QCOMPARE(readAll(imgPath()).mid(64), blankTemplate());
}

void BuildThroughWindowTest::existingLargerBinIsReplaced()
{
    writeFile(binPath(), QByteArray(3 * 1024 * 1024, '\xAA'));
    QVERIFY(QDir().mkpath(work.filePath("empty")));
    build(window->form().pushButton_bin, QStringLiteral("empty"));
    QCOMPARE(logLines(), (QStringList{"Image created successfully.", emptyFolderSizeLine}));
    QCOMPARE(readAll(binPath()), blankTemplate());
}

void BuildThroughWindowTest::folderTooBigForTheVolumeLeavesAConsistentVolume()
{
    writeFile(site + QStringLiteral("/zz-too-big.bin"), QByteArray());
    QVERIFY(QFile::resize(site + QStringLiteral("/zz-too-big.bin"), qint64(130) * 1024 * 1024)); // sparse
    writeFile(imgPath(), "previous firmware");

    build(window->form().pushButton_img, site);

    const QStringList lines = logLines();
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines.at(0), QStringLiteral("Image created successfully."));
    QVERIFY2(lines.at(1).startsWith(QLatin1String("Error: not enough free space")), qPrintable(lines.at(1)));
    QCOMPARE(readAll(imgPath()), QByteArray("previous firmware"));
    const real_readers::Result fsck = real_readers::fsck(binPath());
    QVERIFY2(fsck.exitCode == 0, qPrintable(fsck.output));
    QVERIFY(real_readers::mdirTree(binPath()).contains("index.html")); // what came before the big file stays
}

void BuildThroughWindowTest::unwritableImgEndsTheCommand()
{
    QVERIFY(QDir().mkpath(imgPath())); // a folder where the firmware image should go
    build(window->form().pushButton_img, site);
    const QStringList lines = logLines();
    QCOMPARE(lines.size(), 3);
    QVERIFY2(lines.at(2).startsWith(QLatin1String("Error: cannot write ")), qPrintable(lines.at(2)));
    QVERIFY(printed->lines().last().startsWith(QLatin1String("Error: cannot write ")));
    QVERIFY(QFileInfo(imgPath()).isDir());
}

void BuildThroughWindowTest::incompleteCopyWritesNoFirmwareImage()
{
    writeFile(site + QStringLiteral("/System Volume Information/wpsettings.dat"), "mine");
    writeFile(imgPath(), "previous firmware");

    build(window->form().pushButton_img, site);

    QCOMPARE(logLines(), (QStringList{"Image created successfully.",
                                      "The destination ./System Volume Information/wpsettings.dat already exists.",
                                      "No firmware image was written: the folder was not copied whole."}));
    QCOMPARE(readAll(imgPath()), QByteArray("previous firmware"));
    const real_readers::Result fsck = real_readers::fsck(binPath());
    QVERIFY2(fsck.exitCode == 0, qPrintable(fsck.output));
}

void BuildThroughWindowTest::imageBeingWrittenIsNotCopiedIntoItself()
{
    // The working directory is both the folder copied and where the image is written.
    writeFile(work.filePath("notes.txt"), "notes");
    build(window->form().pushButton_bin, work.path());

    const QStringList lines = logLines();
    QVERIFY2(lines.contains(QStringLiteral("Skipped %1: the image file being written").arg(binPath())),
             qPrintable(lines.join('\n')));
    QVERIFY(lines.last().startsWith(QLatin1String("The size of ")));
    const QStringList tree = real_readers::mdirTree(binPath());
    QVERIFY(tree.contains("notes.txt"));
    QVERIFY(!tree.contains("fat16_image.bin"));
    const real_readers::Result fsck = real_readers::fsck(binPath());
    QVERIFY2(fsck.exitCode == 0, qPrintable(fsck.output));
}

QTEST_MAIN(BuildThroughWindowTest)
#include "BuildThroughWindowTest.moc"
