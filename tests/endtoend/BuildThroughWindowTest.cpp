// A user's builds: a folder path typed into the window, a build button clicked, the real worker
// and builders at work. Checked: the log pane, the image-path field, standard output, the files.
#include "TestFiles.h"
#include "RealReaders.h"
#include "RealWorkerWindow.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <memory>

using testfiles::readAll;
using testfiles::writeFile;

namespace {

// Shared by the rows and tests that build from an empty folder. 260608 bytes divided by 1048576 is
// 0.2485, which the log shows as 0.25 mb. The figure has to equal the size of the file
// blankTemplate() reads, so replacing that asset means changing this line and the 260672 in
// outcomes_data().
const QString emptyFolderSizeLine = QStringLiteral("The size of \"./fat16_image.bin\" is: 0.25 mb, 260608 bytes");

// Reads the blank volume from the Qt resources built into the test program. A build from an empty
// folder must reproduce it byte for byte, which is how outcomes() and
// existingLargerBinIsReplaced() use it.
QByteArray blankTemplate()
{
    return readAll(QStringLiteral(":file/assets/disk_raw.bin"));
}

} // namespace

// QtTest runs init() before each test slot and each data row, and cleanup() after it, so a test
// starts with a new window and a new `site` tree. Tests call real->build() and read the log, the
// printed lines and the files straight afterwards, so they depend on the command having ended when
// build() returns.
class BuildThroughWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void binCopiesTheWholeFolder();
    void imgWrapsTheVolumeInAFirmwareHeader();

    // QtTest pairs this with outcomes() by the _data suffix: it fills the table, and outcomes()
    // then runs once per row.
    void outcomes_data();
    void outcomes();

    void existingLargerBinIsReplaced();
    void folderTooBigForTheVolumeIsRefusedBeforeTheCopy();
    void rootFullOfLongNamesSaysWhyFewFilesFillIt();
    void unwritableImgEndsTheCommand();
    void aFifoAtTheBinPathIsRefusedUntouched();
    void incompleteCopyWritesNoFirmwareImage();
    void imageBeingWrittenIsNotCopiedIntoItself();

private:

    // Lives as long as the test object, so the tests share one path; init() empties it between
    // them.
    QTemporaryDir work;
    QString site;
    // A pointer so that cleanup() can destroy the window and init() build another. Declared after
    // `work`, it is also destroyed before the temporary folder is.
    std::unique_ptr<RealWorkerWindow> real;
};

void BuildThroughWindowTest::init()
{
    QVERIFY(work.isValid());
    // This removes the folder itself along with its contents, so it has to be made again before it
    // can become the current directory. setCurrent() is repeated for each test because the old
    // working directory has just been deleted, and relative folders such as "empty" are resolved
    // against it.
    QDir(work.path()).removeRecursively();
    QVERIFY(QDir().mkpath(work.path()));
    QVERIFY(QDir::setCurrent(work.path()));
    site = work.filePath(QStringLiteral("site"));
    // The tree mixes a nested folder, a name too long for 8.3, a dot folder and an empty folder,
    // so a copy that drops one of these kinds shows up in binCopiesTheWholeFolder().
    writeFile(site + QStringLiteral("/index.html"), "<html></html>\n");
    writeFile(site + QStringLiteral("/assets/css/main.css"), "body {}\n");
    writeFile(site + QStringLiteral("/assets/A rather long picture name.png"), QByteArray(10000, 'p'));
    writeFile(site + QStringLiteral("/.git/HEAD"), "ref: refs/heads/main\n");
    QVERIFY(QDir().mkpath(site + QStringLiteral("/empty")));

    real = std::make_unique<RealWorkerWindow>(work.path());
}

void BuildThroughWindowTest::cleanup()
{
    // Runs after a failed test too, so the window is gone before the next init() deletes the
    // folder it was given.
    real.reset();
}



void BuildThroughWindowTest::binCopiesTheWholeFolder()
{
    real->build(real->form().pushButton_bin, site);

    QCOMPARE(real->logLines().size(), 2);
    QCOMPARE(real->logLines().at(0), QStringLiteral("Image created successfully."));
    QVERIFY(real->logLines().at(1).startsWith(QLatin1String("The size of \"./fat16_image.bin\" is: ")));
    QCOMPARE(real->form().lineEdit_imagePath->text(), real->binPath());
    QCOMPARE(real->printedLines(), (QStringList{"create_bin", real->binPath(), "Permissions modified for " + real->binPath()}));

    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(real->binPath()).constData(), &st), 0);
    // The mask drops the file type bits and keeps the permissions with the set-id and sticky bits,
    // so the comparison is exact: 0744 and nothing more.
    QCOMPARE(st.st_mode & 07777, mode_t(0744));
    const real_readers::Result fsck = real_readers::fsck(real->binPath());
    QVERIFY2(fsck.exitCode == 0, qPrintable(fsck.output));
    // The list is compared in order. The "System Volume Information" entries are not in `site`;
    // the volume has them of its own, and incompleteCopyWritesNoFirmwareImage() provokes a clash
    // with one of them.
    const QStringList expectedTree{
        ".git", ".git/HEAD", "System Volume Information", "System Volume Information/IndexerVolumeGuid",
        "System Volume Information/WPSettings.dat", "assets", "assets/A rather long picture name.png",
        "assets/css", "assets/css/main.css", "empty", "index.html",
    };
    QCOMPARE(real_readers::mdirTree(real->binPath()), expectedTree);
    QCOMPARE(real_readers::mcopy(real->binPath(), "assets/A rather long picture name.png"), QByteArray(10000, 'p'));
    const real_readers::Result device = real_readers::device(real->binPath(), site);
    QVERIFY2(device.exitCode == 0, qPrintable(device.output));
}

void BuildThroughWindowTest::imgWrapsTheVolumeInAFirmwareHeader()
{
    real->build(real->form().pushButton_img, site, QStringLiteral("0x0800E000"));

    const QByteArray volume = readAll(real->binPath());
    const QByteArray firmware = readAll(real->imgPath());
    QCOMPARE(firmware.size(), volume.size() + 64);
    QCOMPARE(firmware.mid(64), volume);
    // The load address sits at offset 8 with its lowest byte first: 0x0800E000 is stored as 00 E0
    // 00 08.
    QCOMPARE(firmware.mid(8, 4), QByteArray::fromHex("00E00008"));
    QCOMPARE(real->logLines().size(), 3);
    // Split at spaces, field 5 of the .bin line is its mb figure (The, size, of, the quoted name,
    // is:, 0.25). It is reused for the .img line because 64 more bytes are about 0.00006 mb, too
    // little to move the rounded figure here.
    QCOMPARE(real->logLines().at(2), QStringLiteral("The size of \"./fat16_image.img\" is: %1 mb, %2 bytes")
                                   .arg(real->logLines().at(1).section(' ', 5, 5)).arg(firmware.size()));
    const QStringList out = real->printedLines();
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
    const QString nothing = QStringLiteral("No image was written.");
    QTest::newRow("empty path") << "bin" << "" << "" << QStringList{"The folder address does not exist", nothing} << false << false;
    QTest::newRow("nothing at the path") << "bin" << "absent" << "" << QStringList{"The folder address does not exist", nothing}
                                         << false << false;
    QTest::newRow("empty folder") << "bin" << "empty" << "" << QStringList{success, emptyFolderSizeLine} << true << false;
    QTest::newRow("a regular file as folder")
        << "bin" << "plain.txt" << "" << QStringList{"Error: cannot open plain.txt as a folder*", nothing} << false << false;
    QTest::newRow("img with an empty path and an accepted address")
        << "img" << "" << "0x08200000"
        << QStringList{"The folder address does not exist", nothing} << false << false;
    // 0x0800DFFF is one below the limit, yet only the folder is reported: the folder is checked
    // before the address.
    QTest::newRow("img with an empty path and a rejected address")
        << "img" << "" << "0x0800DFFF"
        << QStringList{"The folder address does not exist", nothing} << false << false;
    // As a number this address is above the limit; the capital X in the prefix is what gets it
    // rejected. The last row shows that the same digits pass with no prefix at all.
    QTest::newRow("img with a rejected address")
        << "img" << "empty" << "0X08200000"
        << QStringList{"---> Invalid address > 0x0800E000!", nothing} << false << false;
    QTest::newRow("img with an address that passes but cannot be read")
        << "img" << "empty" << "0x0x08200000"
        << QStringList{"Error: the address \"0x0x08200000\" cannot be read*", nothing} << false << false;
    // 260672 is the 260608 bytes of the blank volume plus the 64-byte header.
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
    // init() has emptied the working folder, so the targets the rows name are made anew for each
    // row. "absent" must stay uncreated.
    QVERIFY(QDir().mkpath(work.filePath("empty")));
    writeFile(work.filePath("plain.txt"), "not a folder");

    real->build(button == "bin" ? real->form().pushButton_bin : real->form().pushButton_img, folder, addr);

    const QStringList lines = real->logLines();
    // Must come before the loop: a failed QCOMPARE returns from the test, which keeps lines[i]
    // within range when the log is shorter than expected.
    QCOMPARE(lines.size(), log.size());
    for (int i = 0; i < log.size(); ++i) {
        if (log[i].endsWith('*'))
            QVERIFY2(lines[i].startsWith(log[i].chopped(1)), qPrintable(lines[i]));
        else
            QCOMPARE(lines[i], log[i]);
    }
    // A command that fails leaves no volume image either, but the field shows its path from
    // the moment its template is written.
    QCOMPARE(QFile::exists(real->binPath()), binWritten);
    QCOMPARE(QFile::exists(real->imgPath()), imgWritten);
    const bool templateWritten = lines.contains(QStringLiteral("Image created successfully."));
    QCOMPARE(real->form().lineEdit_imagePath->text(), templateWritten ? real->binPath() : QString());
    // Holds because the rows that write an image all use the empty folder. A row that builds from
    // a folder with files needs another check here.
    if (binWritten)
        QCOMPARE(readAll(real->binPath()), blankTemplate());
    // Exactly one match, so the error must reach standard output and must not be printed twice.
    if (folder == "plain.txt")
        QVERIFY(real->printedLines().filter(QRegularExpression("^Error: cannot open plain.txt")).size() == 1);
    if (imgWritten)
        QCOMPARE(readAll(real->imgPath()).mid(64), blankTemplate());
}

void BuildThroughWindowTest::existingLargerBinIsReplaced()
{
    // 3 MiB is far more than the 260608 bytes of the new image, so a file overwritten without
    // being truncated would keep a tail of 0xAA and fail the comparison.
    writeFile(real->binPath(), QByteArray(3 * 1024 * 1024, '\xAA'));
    QVERIFY(QDir().mkpath(work.filePath("empty")));
    real->build(real->form().pushButton_bin, QStringLiteral("empty"));
    QCOMPARE(real->logLines(), (QStringList{"Image created successfully.", emptyFolderSizeLine}));
    QCOMPARE(readAll(real->binPath()), blankTemplate());
}

void BuildThroughWindowTest::folderTooBigForTheVolumeIsRefusedBeforeTheCopy()
{
    writeFile(site + QStringLiteral("/zz-too-big.bin"), QByteArray());
    QVERIFY(QFile::resize(site + QStringLiteral("/zz-too-big.bin"), qint64(130) * 1024 * 1024)); // sparse
    writeFile(real->imgPath(), "previous firmware");

    real->build(real->form().pushButton_img, site);

    const QStringList lines = real->logLines();
    // The whole log is compared, so the absence of "Image created successfully." is checked as
    // well: the refusal comes before the template is written.
    QCOMPARE(lines, (QStringList{QStringLiteral("Error: not enough free space for ./zz-too-big.bin: it needs %1 bytes, "
                                                "%2 bytes are free").arg(130 * 1024 * 1024).arg(120285184),
                                 "No firmware image was written: the folder was not copied whole.",
                                 "No image was written; the old image " + real->imgPath() + " is unchanged."}));
    QCOMPARE(readAll(real->imgPath()), QByteArray("previous firmware"));
    QVERIFY(!QFile::exists(real->binPath()));
}

void BuildThroughWindowTest::rootFullOfLongNamesSaysWhyFewFilesFillIt()
{
    // 41 files of 150-character names: 13 entries each, more than the root's 512 can hold.
    const QString crowded = work.filePath(QStringLiteral("crowded"));
    // Three digits and 147 letters make 150 characters; 150 / 13 rounds up to 12 entries, plus
    // one, is 13. 39 files take 507 entries and 40 would take 520, so 41 overflow the root
    // whatever else it holds. The leading number keeps the names distinct.
    for (int i = 0; i < 41; ++i)
        writeFile(crowded + QStringLiteral("/%1").arg(i, 3, 10, QLatin1Char('0')) + QString(147, QLatin1Char('n')), "x");

    real->build(real->form().pushButton_bin, crowded);

    const QStringList lines = real->logLines();
    QCOMPARE(lines.size(), 2);
    // Which file is the first not to fit is left open: only the text before and after its name is
    // checked.
    QVERIFY2(lines.at(0).startsWith(QLatin1String("Error: root directory full: no room for ./")), qPrintable(lines.at(0)));
    QVERIFY2(lines.at(0).endsWith(QLatin1String(" among its 512 entries; long names take several entries each, "
                                                "one for every 13 characters and one more")),
             qPrintable(lines.at(0)));
    QCOMPARE(lines.at(1), QStringLiteral("No image was written."));
    QVERIFY(!QFile::exists(real->binPath()));
}

void BuildThroughWindowTest::unwritableImgEndsTheCommand()
{
    QVERIFY(QDir().mkpath(real->imgPath())); // a folder where the firmware image should go
    real->build(real->form().pushButton_img, site);
    // Refused before the volume is built: nothing of the command would be kept.
    const QStringList lines = real->logLines();
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines.at(1), QStringLiteral("No image was written."));
    const QString refusal = QStringLiteral("Error: %1 is not a regular file").arg(real->imgPath());
    QVERIFY2(lines.at(0).startsWith(refusal), qPrintable(lines.at(0)));
    QVERIFY(real->printedLines().last().startsWith(refusal));
    QVERIFY(QFileInfo(real->imgPath()).isDir());
    QVERIFY(!QFile::exists(real->binPath()));
}

void BuildThroughWindowTest::aFifoAtTheBinPathIsRefusedUntouched()
{
    // Opened for writing, a FIFO with no reader would hold the worker for ever.
    QCOMPARE(::mkfifo(QFile::encodeName(real->binPath()).constData(), 0600), 0);
    real->build(real->form().pushButton_bin, site);
    const QString refusal = QStringLiteral("Error: %1 is not a regular file").arg(real->binPath());
    QCOMPARE(real->logLines().size(), 2);
    QVERIFY2(real->logLines().first().startsWith(refusal), qPrintable(real->logLines().join('\n')));
    QCOMPARE(real->logLines().last(), QStringLiteral("No image was written."));
    struct stat st {};
    // stat() does not open the FIFO, so this cannot block. The unchanged 0600 shows that the mode
    // change to 0744 made on a successful build was not applied either.
    QCOMPARE(::stat(QFile::encodeName(real->binPath()).constData(), &st), 0);
    QVERIFY(S_ISFIFO(st.st_mode));
    QCOMPARE(st.st_mode & 07777, mode_t(0600));
}

void BuildThroughWindowTest::incompleteCopyWritesNoFirmwareImage()
{
    // Differs from the volume's own WPSettings.dat only in case, and FAT names are matched without
    // regard to case, so the copy finds the destination taken.
    writeFile(site + QStringLiteral("/System Volume Information/wpsettings.dat"), "mine");
    writeFile(real->imgPath(), "previous firmware");

    real->build(real->form().pushButton_img, site);

    QCOMPARE(real->logLines(), (QStringList{"The destination ./System Volume Information/wpsettings.dat already exists.",
                                      "No firmware image was written: the folder was not copied whole.",
                                      "No image was written; the old image " + real->imgPath() + " is unchanged."}));
    QCOMPARE(readAll(real->imgPath()), QByteArray("previous firmware"));
    QVERIFY(!QFile::exists(real->binPath()));
}

void BuildThroughWindowTest::imageBeingWrittenIsNotCopiedIntoItself()
{
    // The working directory is both the folder copied and where the image is written; the
    // second build finds the first one's image there, the one it replaces.
    writeFile(work.filePath("notes.txt"), "notes");
    // Nothing is at the image path yet, so this build succeeds and leaves the file that the second
    // build must skip.
    real->build(real->form().pushButton_bin, work.path());
    QVERIFY(QFile::exists(real->binPath()));
    real->build(real->form().pushButton_bin, work.path());

    const QStringList lines = real->logLines();
    QVERIFY2(lines.contains(QStringLiteral("Skipped %1: the image file being written").arg(real->binPath())),
             qPrintable(lines.join('\n')));
    QVERIFY(lines.last().startsWith(QLatin1String("The size of ")));
    const QStringList tree = real_readers::mdirTree(real->binPath());
    QVERIFY(tree.contains("notes.txt"));
    // The image lies directly in the copied folder, so had it been copied it would appear in the
    // root under this name.
    QVERIFY(!tree.contains("fat16_image.bin"));
    const real_readers::Result fsck = real_readers::fsck(real->binPath());
    QVERIFY2(fsck.exitCode == 0, qPrintable(fsck.output));
}

// Supplies main() and the application object that widgets need. The .moc include has to follow
// because the Q_OBJECT class is declared in this .cpp file and not in a header.
QTEST_MAIN(BuildThroughWindowTest)
#include "BuildThroughWindowTest.moc"
