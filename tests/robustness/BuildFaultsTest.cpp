// Faults during a build, through the window's buttons and the real worker: writes to the image
// that fail for want of room, files and folders that change while the copy runs, a folder gone
// before the worker starts, and folders that fill the volume exactly or by one cluster too many.
// After each: what the log pane says, and what is left on disk: the old images, byte for byte,
// after a failure; a whole volume, as fsck.fat and mtools see it, after a success. Builds killed
// part-way run as processes of their own (KilledBuild.cpp), started by exec.
#include "TestFiles.h"
#include "ImageFile.h"
#include "OutputFile.h"
#include "RealReaders.h"
#include "RealWorkerWindow.h"
#include "TreeReadAhead.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <functional>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using FolderAction = std::function<void(const QString &folder)>;
Q_DECLARE_METATYPE(FolderAction)

using testfiles::readAll;
using testfiles::writeFile;

namespace {

constexpr int generous = RealWorkerWindow::generous;
constexpr qint64 clusterSize = 2048;
constexpr qint64 freeClustersOfTheTemplate = 58745;
// The template's first free cluster is 5; cluster 2 starts here.
constexpr qint64 firstClusterOffset = 253952;

const QString success = QStringLiteral("Image created successfully.");
const QByteArray previousVolume("previous volume");
const QByteArray previousFirmware("previous firmware");
const QStringList templateTree{"System Volume Information", "System Volume Information/IndexerVolumeGuid",
                               "System Volume Information/WPSettings.dat"};

// A file of `size` zero bytes that takes no room on the host.
void writeSparseFile(const QString &path, qint64 size)
{
    writeFile(path, QByteArray());
    if (!QFile::resize(path, size))
        qFatal("cannot size %s", qPrintable(path));
}

// Files larger than this cannot be written: the writes that need the room fail with EFBIG,
// as they would fail with ENOSPC on a full disk.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(qint64 bytes)
    {
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &saved);
        rlimit limited = saved;
        limited.rlim_cur = static_cast<rlim_t>(bytes);
        active = setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    ~FileSizeLimit() { lift(); }
    void lift()
    {
        if (active)
            setrlimit(RLIMIT_FSIZE, &saved);
        active = false;
    }
    bool isActive() const { return active; }

private:
    rlimit saved {};
    bool active = false;
};

// A killed build takes well under a second; a sanitized one a few. Past this it hangs.
constexpr int killedBuildLimitMs = 120000;

struct WaitedChild
{
    bool ended = false;
    int status = 0;
};

// Waits for `child` at most `limitMs`; one still running then is killed and reaped.
WaitedChild waitBounded(pid_t child, int limitMs)
{
    WaitedChild waited;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < limitMs) {
        const pid_t done = ::waitpid(child, &waited.status, WNOHANG);
        if (done == child || (done < 0 && errno != EINTR)) {
            waited.ended = done == child;
            return waited;
        }
        QThread::msleep(10);
    }
    ::kill(child, SIGKILL);
    ::waitpid(child, &waited.status, 0);
    return waited;
}

} // namespace

class BuildFaultsTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void writesThatFailForWantOfRoom_data();
    void writesThatFailForWantOfRoom();
    void changesDuringTheCopy_data();
    void changesDuringTheCopy();
    void folderDeletedBetweenTheClickAndTheBuild();
    void foldersThatFillTheVolume_data();
    void foldersThatFillTheVolume();
    void aBuildKilledPartWayKeepsTheOldImages_data();
    void aBuildKilledPartWayKeepsTheOldImages();
    void aKillAtACommitNeverPairsANewFirmwareImageWithAnOldVolume_data();
    void aKillAtACommitNeverPairsANewFirmwareImageWithAnOldVolume();
    void aKilledSizeAutoBuildLeavesNoScratchVolumeBehind_data();
    void aKilledSizeAutoBuildLeavesNoScratchVolumeBehind();

private:
    // The last line of a failed build here: both old images are there, and kept.
    QString bothUnchanged() const
    {
        return "No image was written; the old images " + real->binPath() + " and " + real->imgPath() + " are unchanged.";
    }
    void verifyCleanVolume();
    void verifyOldImagesKept();
    void runKilledBuild(const QStringList &arguments, int signal);
    void verifyTheNextBuildLeavesOnlyItsImages();

    QTemporaryDir work;
    QString site;
    std::unique_ptr<RealWorkerWindow> real;
};

void BuildFaultsTest::init()
{
    QVERIFY(work.isValid());
    QDir(work.path()).removeRecursively();
    QVERIFY(QDir().mkpath(work.path()));
    QVERIFY(QDir::setCurrent(work.path()));
    site = work.filePath(QStringLiteral("site"));
    QVERIFY(QDir().mkpath(site));
    real = std::make_unique<RealWorkerWindow>(work.path());
    writeFile(real->binPath(), previousVolume);
    writeFile(real->imgPath(), previousFirmware);
}

void BuildFaultsTest::cleanup()
{
    real.reset();
    fat::ImageFile::setWriteProbe(nullptr);
    trees::host::TreeReadAhead::setEnabled(true);
    imaging::output::ReplacingFile::setCommitProbe(nullptr);
    imaging::output::ReplacingFile::setUnnamedFiles(true);
}

void BuildFaultsTest::verifyCleanVolume()
{
    const real_readers::Result fsck = real_readers::fsck(real->binPath());
    QVERIFY2(fsck.exitCode == 0, qPrintable(fsck.output));
}

// Both images as they were before the build, and nothing else left beside them.
void BuildFaultsTest::verifyOldImagesKept()
{
    QCOMPARE(readAll(real->binPath()), previousVolume);
    QCOMPARE(readAll(real->imgPath()), previousFirmware);
    QCOMPARE(QDir(work.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
             (QStringList{"fat16_image.bin", "fat16_image.img"}));
}

void BuildFaultsTest::writesThatFailForWantOfRoom_data()
{
    QTest::addColumn<FolderAction>("makeFolder");

    QTest::newRow("file data past the limit") << FolderAction([](const QString &folder) {
        writeFile(folder + "/docs/readme.txt", "read me\n");
        writeFile(folder + "/media/big.bin", QByteArray(2 * 1024 * 1024, 'b'));
        writeFile(folder + "/zz/after.txt", "never copied\n");
    });

    // 385 clusters fill the image up to the limit; the directory's own cluster lies past it.
    QTest::newRow("new directory past the limit") << FolderAction([](const QString &folder) {
        writeFile(folder + "/a.bin", QByteArray(385 * clusterSize, 'a'));
        writeFile(folder + "/b/c.txt", "c\n");
    });

    // A directory cluster holds 64 entries: "." and "..", 000.BIN, then 61 empty files; the
    // 62nd needs a second cluster, past the limit.
    QTest::newRow("directory growing past the limit") << FolderAction([](const QString &folder) {
        writeFile(folder + "/many/000.BIN", QByteArray(384 * clusterSize, 'm'));
        for (int i = 1; i <= 62; ++i)
            writeFile(folder + QStringLiteral("/many/%1.TXT").arg(i, 3, 10, QLatin1Char('0')), QByteArray());
    });
}

void BuildFaultsTest::writesThatFailForWantOfRoom()
{
    QFETCH(FolderAction, makeFolder);
    makeFolder(site);
    const qint64 limit = firstClusterOffset + 388 * clusterSize;   // the end of cluster 389: 1 MiB

    FileSizeLimit room(limit);
    QVERIFY(room.isActive());
    real->build(real->form().pushButton_img, site);
    room.lift();

    const QString reason = "Error: cannot write to " + real->binPath() + ": File too large";
    QCOMPARE(real->logLines(), (QStringList{reason, bothUnchanged()}));
    QVERIFY(real->printedLines().contains(reason));
    verifyOldImagesKept();

    // The next build, with room again, is whole.
    writeFile(work.filePath("next/note.txt"), "next\n");
    real->build(real->form().pushButton_bin, work.filePath("next"));
    QCOMPARE(real->logLines().mid(2), (QStringList{success, "The size of \"./fat16_image.bin\" is: 0.25 mb, 262144 bytes"}));
    verifyCleanVolume();
    QCOMPARE(real_readers::mdirTree(real->binPath()), (templateTree + QStringList{"note.txt"}));
}

void BuildFaultsTest::changesDuringTheCopy_data()
{
    QTest::addColumn<FolderAction>("change");   // done as a.bin starts into the image
    QTest::addColumn<QStringList>("log");   // after "Image created successfully." or before the last line; "*" ends a prefix
    QTest::addColumn<QStringList>("left");   // the new volume's tree, template aside; none after a failure

    QTest::newRow("a file deleted") << FolderAction([](const QString &folder) { QFile::remove(folder + "/b.txt"); })
                                    << QStringList{"Error: cannot examine */b.txt: No such file or directory"}
                                    << QStringList{};
    QTest::newRow("a file replaced by a FIFO")
        << FolderAction([](const QString &folder) {
               QFile::remove(folder + "/b.txt");
               ::mkfifo(QFile::encodeName(folder + "/b.txt").constData(), 0644);
           })
        << QStringList{"Skipped */b.txt: a FIFO, never opened", "The size of \"./fat16_image.bin\" is: *"}
        << QStringList{"a.bin", "c.txt", "later", "later/d.txt"};
    QTest::newRow("a file replaced by a dangling link")
        << FolderAction([](const QString &folder) {
               QFile::remove(folder + "/b.txt");
               QFile::link(folder + "/gone.txt", folder + "/b.txt");
           })
        << QStringList{"Skipped */b.txt: broken symbolic link (No such file or directory)",
                       "The size of \"./fat16_image.bin\" is: *"}
        << QStringList{"a.bin", "c.txt", "later", "later/d.txt"};
    QTest::newRow("the file being copied cut short")
        << FolderAction([](const QString &folder) { QFile::resize(folder + "/a.bin", 100); })
        << QStringList{"Error: */a.bin ended before its 65536 bytes were read; it changed while being copied"}
        << QStringList{};
    QTest::newRow("a folder deleted")
        << FolderAction([](const QString &folder) { QDir(folder + "/later").removeRecursively(); })
        << QStringList{"Error: cannot examine */later: No such file or directory"}
        << QStringList{};
}

void BuildFaultsTest::changesDuringTheCopy()
{
    QFETCH(FolderAction, change);
    QFETCH(QStringList, log);
    QFETCH(QStringList, left);
    writeFile(site + "/a.bin", QByteArray(65536, 'a'));
    writeFile(site + "/b.txt", "b\n");
    writeFile(site + "/c.txt", "c\n");
    writeFile(site + "/later/d.txt", "d\n");

    // a.bin is the first file copied, so the first write into the image is its data. The copy
    // reads the files itself here: a reader in a second thread would have read the small ones
    // before that write, and copy them as they were, which is no change the build could meet.
    trees::host::TreeReadAhead::setEnabled(false);
    const QString folder = site;
    bool changed = false;
    fat::ImageFile::setWriteProbe([&changed, change, folder](const std::string &, std::uint64_t, std::size_t) {
        if (!std::exchange(changed, true))
            change(folder);
    });
    real->build(real->form().pushButton_img, site);
    fat::ImageFile::setWriteProbe(nullptr);

    QVERIFY(changed);
    const QStringList lines = real->logLines();
    // A failure never claims an image, and ends saying the old ones are unchanged.
    const bool failed = log.last().startsWith("Error: ");
    QCOMPARE(lines.size(), log.size() + (failed ? 1 : 2));   // a success ends with the firmware image's size
    QCOMPARE(failed ? lines.last() : lines.first(), failed ? bothUnchanged() : success);
    for (int i = 0; i < log.size(); ++i) {
        const QString &line = lines[failed ? i : i + 1];
        const QStringList pieces = log[i].split('*');
        QVERIFY2(line.startsWith(pieces.first()) && line.endsWith(pieces.last()), qPrintable(line));
    }
    if (failed) {
        verifyOldImagesKept();
        return;
    }
    verifyCleanVolume();
    QCOMPARE(real_readers::mdirTree(real->binPath()), (templateTree + left));
}

void BuildFaultsTest::folderDeletedBetweenTheClickAndTheBuild()
{
    writeFile(site + "/a.txt", "a\n");
    real->form().lineEdit_folderPath->setText(site);
    QTest::mouseClick(real->form().pushButton_img, Qt::LeftButton);
    // The worker looks at its mailbox only every 100 ms, so it nearly always finds the folder
    // gone; if it was quicker, it meets the folder gone in the copy instead.
    QVERIFY(QDir(site).removeRecursively());
    QTRY_VERIFY_WITH_TIMEOUT(!real->worker->hasCommand(), generous);
    QCoreApplication::processEvents();

    const QStringList lines = real->logLines();
    QCOMPARE(lines.size(), 2);
    if (lines.first().startsWith("Error: "))
        QVERIFY2(lines.first().startsWith("Error: cannot open " + site + " as a folder"), qPrintable(lines.first()));
    else
        QCOMPARE(lines.first(), QStringLiteral("The folder address does not exist"));
    QCOMPARE(lines.last(), bothUnchanged());
    verifyOldImagesKept();
}

void BuildFaultsTest::foldersThatFillTheVolume_data()
{
    QTest::addColumn<bool>("withDirectory");
    QTest::addColumn<qint64>("fileClusters");
    QTest::addColumn<bool>("fits");

    QTest::newRow("one file fills the volume exactly") << false << freeClustersOfTheTemplate << true;
    QTest::newRow("a directory and a file fill the volume exactly") << true << freeClustersOfTheTemplate - 1 << true;
    QTest::newRow("a directory and a file, one cluster too many") << true << freeClustersOfTheTemplate << false;
}

void BuildFaultsTest::foldersThatFillTheVolume()
{
    QFETCH(bool, withDirectory);
    QFETCH(qint64, fileClusters);
    QFETCH(bool, fits);
    const QString file = withDirectory ? QStringLiteral("dir/fill.bin") : QStringLiteral("fill.bin");
    if (withDirectory)
        QVERIFY(QDir().mkpath(site + "/dir"));
    writeSparseFile(site + "/" + file, fileClusters * clusterSize);

    real->build(real->form().pushButton_img, site);

    const QStringList lines = real->logLines();
    if (fits) {
        verifyCleanVolume();
        const QStringList tree = real_readers::mdirTree(real->binPath());
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines.at(1), QStringLiteral("The size of \"./fat16_image.bin\" is: 114.98 mb, 120569856 bytes"));
        QVERIFY(tree.contains(file));
        QCOMPARE(QFileInfo(real->imgPath()).size(), qint64(120569856 + 64));
        const real_readers::Result listing = real_readers::run("mdir", {"-i", real->binPath(), "::"});
        QVERIFY2(listing.output.contains(QRegularExpression("(^|\\s)0 bytes free")), qPrintable(listing.output));
    } else {
        // Found before the copy, in the words the copy would have failed with.
        QCOMPARE(lines, (QStringList{QStringLiteral("Error: not enough free space for ./dir/fill.bin: it needs %1 bytes, %2 bytes are free")
                                         .arg(fileClusters * clusterSize).arg((freeClustersOfTheTemplate - 1) * clusterSize),
                                     "No firmware image was written: the folder was not copied whole.",
                                     bothUnchanged()}));
        verifyOldImagesKept();
    }
}

void BuildFaultsTest::aBuildKilledPartWayKeepsTheOldImages_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGKILL") << SIGKILL;
}

// A fresh process runs the command line's "img" and dies by the signal the moment the copy first
// writes into the volume: the template is in, a file's data is on its way.
void BuildFaultsTest::aBuildKilledPartWayKeepsTheOldImages()
{
    QFETCH(int, signal);
    writeFile(site + "/a.bin", QByteArray(65536, 'a'));
    writeFile(site + "/later/b.txt", "b\n");

    runKilledBuild({"first-write", QString::number(signal), "unnamed", site, real->binPath(), real->imgPath()}, signal);
    verifyOldImagesKept();
}

// Runs the killed-build program with `arguments` and checks that it died by `signal`. It is a
// fresh process, started by exec, never a fork of this one: this process has threads, and a
// child forked from it can wait for ever on a lock one of them held at the fork. The wait is
// bounded; a child that outlives it is killed and the row fails, named.
void BuildFaultsTest::runKilledBuild(const QStringList &arguments, int signal)
{
    const std::vector<std::string> words = [&] {
        std::vector<std::string> all{KILLED_BUILD_PROGRAM};
        for (const QString &argument : arguments)
            all.push_back(QFile::encodeName(argument).toStdString());
        return all;
    }();
    std::vector<char *> argv;
    for (const std::string &word : words)
        argv.push_back(const_cast<char *>(word.c_str()));
    argv.push_back(nullptr);

    pid_t child = -1;
    const int spawned = ::posix_spawn(&child, argv[0], nullptr, nullptr, argv.data(), environ);
    QVERIFY2(spawned == 0, qPrintable(QStringLiteral("cannot start %1: %2").arg(argv[0], qt_error_string(spawned))));
    const QString row = QString::fromLatin1(QTest::currentDataTag());
    const WaitedChild waited = waitBounded(child, killedBuildLimitMs);
    QVERIFY2(waited.ended, qPrintable("row \"" + row + "\": the killed build did not end within "
                                      + QString::number(killedBuildLimitMs / 1000) + " s; it was killed"));
    QVERIFY2(WIFSIGNALED(waited.status) && WTERMSIG(waited.status) == signal,
             qPrintable("row \"" + row + "\": the build did not die by signal " + QString::number(signal)
                        + (WIFEXITED(waited.status) ? ", it exited " + QString::number(WEXITSTATUS(waited.status)) : QString())));
}

// Whatever a killed build left beside the images, the next build of both removes it.
void BuildFaultsTest::verifyTheNextBuildLeavesOnlyItsImages()
{
    imaging::output::ReplacingFile::setUnnamedFiles(true);
    writeFile(work.filePath("next/note.txt"), "next\n");
    real->build(real->form().pushButton_img, work.filePath("next"));
    QCOMPARE(real->logLines().last(), QStringLiteral("The size of \"./fat16_image.img\" is: 0.25 mb, 262208 bytes"));
    QCOMPARE(QDir(work.path()).entryList(QDir::Files | QDir::Hidden | QDir::System),
             (QStringList{"fat16_image.bin", "fat16_image.img"}));
}

void BuildFaultsTest::aKillAtACommitNeverPairsANewFirmwareImageWithAnOldVolume_data()
{
    QTest::addColumn<int>("commit");     // the kill comes as this commit (0, 1) starts
    QTest::addColumn<bool>("unnamed");   // new files without a name, as most file systems allow

    QTest::newRow("first commit, unnamed new files") << 0 << true;
    QTest::newRow("second commit, unnamed new files") << 1 << true;
    QTest::newRow("first commit, named new files") << 0 << false;
    QTest::newRow("second commit, named new files") << 1 << false;
}

// The kill comes when both images are whole and the first or the second is being put in place:
// either image may be new or old, but a new firmware image is only ever beside its own volume.
void BuildFaultsTest::aKillAtACommitNeverPairsANewFirmwareImageWithAnOldVolume()
{
    QFETCH(int, commit);
    QFETCH(bool, unnamed);
    writeFile(site + "/a.txt", "a\n");
    runKilledBuild({"commit-" + QString::number(commit), QString::number(SIGKILL), unnamed ? "unnamed" : "named", site,
                    real->binPath(), real->imgPath()},
                   SIGKILL);

    const QByteArray volume = readAll(real->binPath());
    const QByteArray firmware = readAll(real->imgPath());
    if (firmware != previousFirmware) {
        QVERIFY2(volume != previousVolume, "a new firmware image beside the old volume");
        QCOMPARE(firmware.mid(64), volume);
    }
    QVERIFY2(volume != previousVolume || firmware == previousFirmware, "a new firmware image beside the old volume");
    verifyTheNextBuildLeavesOnlyItsImages();
}

void BuildFaultsTest::aKilledSizeAutoBuildLeavesNoScratchVolumeBehind_data()
{
    QTest::addColumn<bool>("unnamed");
    QTest::newRow("unnamed new files") << true;
    QTest::newRow("named new files") << false;
}

// `--size auto` counts the tree into a scratch volume first, as large as gigabytes where sparse:
// a kill while it is written leaves nothing that outlives the next build.
void BuildFaultsTest::aKilledSizeAutoBuildLeavesNoScratchVolumeBehind()
{
    QFETCH(bool, unnamed);
    writeFile(site + "/a.txt", "a\n");
    runKilledBuild({"auto-write", QString::number(SIGKILL), unnamed ? "unnamed" : "named", site, real->binPath()}, SIGKILL);

    QCOMPARE(readAll(real->binPath()), previousVolume);
    QCOMPARE(readAll(real->imgPath()), previousFirmware);
    const QStringList left = QDir(work.path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    if (unnamed)
        QCOMPARE(left, (QStringList{"fat16_image.bin", "fat16_image.img"}));
    verifyTheNextBuildLeavesOnlyItsImages();
}

QTEST_MAIN(BuildFaultsTest)
#include "BuildFaultsTest.moc"
