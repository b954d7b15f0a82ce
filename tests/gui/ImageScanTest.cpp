// Listing the tree inside volume images in the log pane: the example volume, the failures,
// read-only images, the refusal while a build holds an image, and volumes of every FAT width
// against what mdir sees in them.
#include "CapturedConsole.h"
#include "DiskImageBuilder.h"
#include "Crc32.h"
#include "FirmwareHeader.h"
#include "ImageFileLock.h"
#include "ImageScan.h"
#include "RealReaders.h"
#include "ScriptedWindow.h"
#include "Volume.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextLayout>
#include <QtTest>

#include <functional>
#include <memory>
#include <sys/stat.h>

namespace {

using real_readers::run;

// Makes a volume with mkfs.fat and fills it with mmd and mcopy, in the order given, so the
// entries of each directory sit in the volume in that order. "name/" is a directory.
class VolumeMaker
{
public:
    // mkfs.fat's -C makes the image file itself, `kibibytes` long. A failure here throws nothing:
    // it stays in `ok` and `problems` until add() returns, so callers check add() and print
    // `problems`.
    VolumeMaker(const QString &imagePath, const QStringList &mkfsOptions, const QString &kibibytes)
        : image(imagePath)
    {
        const auto made = run(QStringLiteral("mkfs.fat"), mkfsOptions + QStringList{"-C", image, kibibytes});
        ok = made.exitCode == 0;
        problems = made.output;
    }

    // Stops at the first path whose tool fails and leaves that tool's output in `problems`. A
    // directory has to come before what lies in it, because mmd and mcopy do not make missing
    // parents: "docs/" precedes "docs/guide/".
    bool add(const QStringList &paths)
    {
        // The local copies are needed only until mcopy has read them, so the folder goes away when
        // this call returns.
        QTemporaryDir source;
        for (const QString &path : paths) {
            // mmd takes the name without the slash that marks a directory here: "docs/guide/"
            // becomes "::/docs/guide", where "::" is mtools' name for the image given with -i.
            const auto done = path.endsWith('/')
                ? run(QStringLiteral("mmd"), {"-i", image, "::/" + path.chopped(1)})
                : copyFile(source.path(), path);
            if (done.exitCode != 0) {
                problems += done.output;
                return false;
            }
        }
        // With every path added, the answer is still false if mkfs.fat failed in the constructor.
        return ok;
    }

    QString problems;

private:
    real_readers::Result copyFile(const QString &sourceFolder, const QString &path)
    {
        // Only the last part of the path names the local file, so no subfolders are needed. Two
        // paths with the same last part overwrite each other here, which does no harm, as each
        // file is copied before the next is written.
        const QString local = sourceFolder + "/" + QFileInfo(path).fileName();
        QFile file(local);
        file.open(QIODevice::WriteOnly);
        // The file's content is its own path, so each file has some data and takes up a cluster.
        file.write(path.toUtf8());
        // Closing writes out QFile's buffer; mcopy, a separate process, could otherwise find an
        // empty file.
        file.close();
        return run(QStringLiteral("mcopy"), {"-i", image, local, "::/" + path});
    }

    QString image;
    bool ok = false;
};

// docs comes before boot.cfg, and guide before notes.txt; the tree lines below keep this order
// rather than sorting by name.
const QStringList exampleTree = {"docs/", "docs/guide/", "docs/guide/intro.txt", "docs/notes.txt", "boot.cfg"};

const QStringList exampleLines = {
    "  ├─ docs",
    "  │    ├─ guide",
    "  │    │    └─ intro.txt",
    "  │    └─ notes.txt",
    "  └─ boot.cfg",
};

// The permission bits of `file`, with the file type masked off. `status` starts zeroed, so a
// failed stat gives 0, which differs from the modes the tests expect.
mode_t modeOf(const QString &file)
{
    struct stat status {};
    ::stat(QFile::encodeName(file).constData(), &status);
    return status.st_mode & 07777;
}

// An empty pane gives a list holding one empty string, not an empty list, so tests for an
// untouched log compare with QStringList{""}.
QStringList logLines(TestWindow &window)
{
    return window.form().textEdit_log->toPlainText().split(QLatin1Char('\n'));
}

// Whether each line of the log may wrap at the pane's edge.
QList<bool> logLinesThatWrap(TestWindow &window)
{
    QList<bool> wraps;
    // Each line of plain text in the pane is one text block, so the flags stand in the same order
    // as the strings from logLines().
    for (QTextBlock block = window.form().textEdit_log->document()->begin(); block.isValid(); block = block.next())
        wraps.append(!block.blockFormat().nonBreakableLines());
    return wraps;
}

// A firmware image around `volume`, as the builder writes one; `damage` changes it afterwards.
QByteArray firmwareAround(const QByteArray &volume, const std::function<void(QByteArray &)> &damage = {})
{
    // The header is worked out from the undamaged volume's size and CRC. Since `damage` runs on
    // the finished image, the header keeps telling of the volume as it was, and the two no longer
    // agree.
    const imaging::FirmwareHeader header = imaging::FirmwareHeader::forPayload(
        0x08200000, std::uint32_t(volume.size()), imaging::Crc32::of(volume.constData(), std::size_t(volume.size())));
    const imaging::FirmwareHeader::Bytes bytes = header.toBytes();
    QByteArray image = QByteArray(reinterpret_cast<const char *>(bytes.data()), int(bytes.size())) + volume;
    if (damage)
        damage(image);
    return image;
}

// Each directory's children in order, read back from tree lines (depth from the indent).
QMap<QString, QStringList> childrenFromTreeLines(const QStringList &lines)
{
    QMap<QString, QStringList> children;
    // The names from the root down to the latest entry; joined with "/", the part above an entry
    // is its parent's key. The root's key is the empty string.
    QStringList stack;
    for (const QString &line : lines) {
        // Each level is five characters wide. In "  ├─ docs" the branch is at 2, so 2 / 5 + 1 = 1
        // and the name starts at 5; in "  │    ├─ guide" it is at 7, giving depth 2 and a name at
        // 10.
        const int depth = line.indexOf(QRegularExpression(QStringLiteral("[├└]─ "))) / 5 + 1;
        const QString name = line.mid(depth * 5);
        // Going back up or on to a sibling drops the names at this depth and below: after docs,
        // guide, intro.txt, the depth 2 of notes.txt leaves only docs.
        stack = stack.mid(0, depth - 1);
        children[stack.join('/')].append(name);
        stack.append(name);
    }
    return children;
}

// The same from `mdir -/ -a -b`, which names every entry by its path, directory by directory.
QMap<QString, QStringList> childrenFromMdir(const QString &image)
{
    // A directory without entries gets no key of its own, here as in childrenFromTreeLines(), so
    // the two maps can be compared directly.
    QMap<QString, QStringList> children;
    const auto listing = run(QStringLiteral("mdir"), {"-i", image, "-/", "-a", "-b", "::/"});
    for (QString line : listing.output.split('\n', Qt::SkipEmptyParts)) {
        line = line.trimmed();
        if (!line.startsWith(QLatin1String("::/")))
            continue;
        // "::/Long Folder Name/Sub/" loses its prefix and its closing slash, then splits at the
        // last slash into the key "Long Folder Name" and the child "Sub". A name with no slash
        // left belongs to the root's empty key.
        line = line.mid(3);
        if (line.endsWith('/'))
            line.chop(1);
        const int slash = line.lastIndexOf('/');
        children[slash < 0 ? QString() : line.left(slash)].append(line.mid(slash + 1));
    }
    return children;
}

} // namespace

using Damage = std::function<void(QByteArray &)>;
// QtTest keeps table cells by metatype, so addColumn and QFETCH need this type declared.
Q_DECLARE_METATYPE(Damage)

class ImageScanTest : public QObject
{
    Q_OBJECT

private:
    // One folder serves the whole run, so files left by one test are still there for the next.
    // Tests that need an altered image therefore work on a copy or build their own, and `example`
    // keeps its content.
    QTemporaryDir scratch;
    QString example;
    // Filled in by makeScriptedWindow() in init(), together with `window`; it is not to be used
    // after cleanup() has reset the window.
    ScriptedWorker *worker = nullptr;
    std::unique_ptr<TestWindow> window;

    QString path(const QString &name) const { return scratch.path() + '/' + name; }

    // Sets the path and presses the scan button as a user would. Callers compare the log straight
    // afterwards without waiting, so they rely on the scan being finished when the click returns.
    void clickScan(const QString &field)
    {
        window->form().lineEdit_imagePath->setText(field);
        QTest::mouseClick(window->form().pushButton_scan, Qt::LeftButton);
    }

private slots:
    // Runs before the tests and their _data functions, which is why those can already use
    // `example` and path(). 16384 KiB is 16777216 bytes, the partition size the disk image test
    // expects.
    void initTestCase()
    {
        QVERIFY(scratch.isValid());
        example = path(QStringLiteral("fat16_image.bin"));
        VolumeMaker maker(example, {"-F", "16"}, QStringLiteral("16384"));
        QVERIFY2(maker.add(exampleTree), qPrintable(maker.problems));
    }

    // Each data row gets a new window with an empty log. QtTest calls a _data function before
    // this, so data functions must not use `window` or `worker`.
    void init()
    {
        window = makeScriptedWindow(worker);
    }

    void cleanup() { window.reset(); }

    void aVolumeIsListedInThePaneWithoutTouchingItsMode()
    {
        const mode_t before = modeOf(example);
        // Capturing has to begin before the click, or output of the scan would go by unnoticed.
        CapturedConsole printed;
        clickScan(example);
        QCOMPARE(logLines(*window), QStringList{example} + exampleLines);
        QVERIFY(printed.lines().isEmpty()); // tree lines stay in the pane; no permission change
        QCOMPARE(modeOf(example), before);
    }

    // A disk image: a line for every partition with its type and size, and under each whole FAT
    // partition its tree as a volume's is listed; a partition the disk's end cuts into gets its
    // line and no scan, while the whole ones before it are listed.
    void aDiskImageListsEveryPartition_data()
    {
        QTest::addColumn<bool>("gpt");
        QTest::addColumn<qint64>("cutAt");   // 0: the disk whole
        QTest::addColumn<QStringList>("expected");
        // Both FAT partitions hold the example volume, so they share one line. 16777216 bytes are
        // its 16384 KiB, and "NO NAME" stands for the label that was not given to mkfs.fat.
        const QString volumeLine = QStringLiteral("16777216 bytes, FAT16 volume \"NO NAME\"");
        const QString disk = path(QStringLiteral("disk.img"));
        // The disk's own path follows each listed partition's line, since each listing opens with
        // the path of the image it reads. The + operators bind before <<, so the joined lists form
        // a single cell.
        QTest::newRow("an MBR disk") << false << qint64(0)
                                     << QStringList{"Partition 1 (fat): " + volumeLine, disk} + exampleLines
                + QStringList{"Partition 2 (linux): 1048576 bytes, no FAT volume", "Partition 3 (fat): " + volumeLine, disk}
                + exampleLines;
        // Partition 2 starts at 17 MiB, and the disk ends 4096 bytes into it.
        QTest::newRow("a GPT disk cut short") << true << qint64(17 * 1048576 + 4096)
            << QStringList{"Note: the disk ends at sector 34824, before the table's last usable sector 71646: it was cut short",
                           "Partition 1 (fat): " + volumeLine, disk}
                + exampleLines
                + QStringList{"Partition 2 (linux): 1048576 bytes, cut short: the disk holds only 4096 of its 1048576 bytes",
                              "Partition 3 (fat): 16777216 bytes, cut short: the disk ends before it, holding none of its 16777216 bytes"};
    }

    void aDiskImageListsEveryPartition()
    {
        QFETCH(bool, gpt);
        QFETCH(qint64, cutAt);
        QFETCH(QStringList, expected);
        const QString disk = path(QStringLiteral("disk.img"));
        // Both rows use this path, so the disk of the earlier row is removed before the next is
        // built.
        QFile::remove(disk);
        disk::DiskRequest request;
        request.outputPath = disk.toStdString();
        request.table = gpt ? disk::TableKind::Gpt : disk::TableKind::Mbr;
        request.seed = "window";
        disk::PartitionRequest volume;
        volume.content = disk::PartitionRequest::Content::File;
        volume.path = example.toStdString();
        volume.type = "fat";
        disk::PartitionRequest empty;
        // Only the size is set: 1 << 20 is the 1048576 bytes of the expected line, and the
        // defaults give the "linux" type with no volume inside.
        empty.sizeBytes = 1 << 20;
        // The partition without a volume sits between the two others, so the scan has to go on
        // past it to list the third.
        request.partitions = {volume, empty, volume};
        // The build's messages are dropped; only what the scan writes is compared.
        imaging::BuildSink quiet{[](const std::string &) {}};
        QVERIFY(disk::DiskImageBuilder(quiet).build(request).complete);
        // Cutting at 17829888 bytes leaves 17829888 / 512 = 34824 sectors, the number in the
        // expected note. Partition 1 ends at 17 MiB and stays whole, partition 2 keeps 4096 bytes
        // and partition 3 none.
        if (cutAt != 0)
            QVERIFY(QFile::resize(disk, cutAt));
        clickScan(disk);
        QCOMPARE(logLines(*window), expected);
    }

    // A scan adds its lines after those already in the pane, and scanning the same image again
    // gives its tree a second time instead of replacing the first.
    void linesFollowWhatThePaneHolds()
    {
        window->text_edit_update(QStringLiteral("Image created successfully."));
        clickScan(example);
        clickScan(example);
        const QStringList once = QStringList{example} + exampleLines;
        QCOMPARE(logLines(*window), QStringList{"Image created successfully."} + once + once);
    }

    void aPathThatDoesNotExistIsReportedInThePane_data()
    {
        QTest::addColumn<QString>("field");
        QTest::newRow("empty field") << "";
        QTest::newRow("no such file") << "/no/such/fat16_image.bin";
    }

    void aPathThatDoesNotExistIsReportedInThePane()
    {
        QFETCH(QString, field);
        clickScan(field);
        // The path appears exactly as typed, so an empty field leaves two quotation marks with
        // nothing between them.
        QCOMPARE(logLines(*window), QStringList{"Error:\"" + field + "\"path does not exist!"});
    }

    // The folder and FIFO rows carry no content, as the test makes those two by their tags; the
    // other rows are written as ordinary files.
    void notAVolume_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("a folder") << path(QStringLiteral("folder")) << QByteArray();
        QTest::newRow("garbage") << path(QStringLiteral("garbage.bin")) << QByteArray(4096, '\x5a');
        QTest::newRow("an empty file") << path(QStringLiteral("empty.bin")) << QByteArray("");
        QTest::newRow("a FIFO, which must not hold the window up") << path(QStringLiteral("fifo.bin")) << QByteArray();
        // `example` can be read here because initTestCase() has already run. Its first 1 << 20
        // bytes hold a real boot sector, moved 64 bytes from where a volume would have it.
        QFile volume(example);
        volume.open(QIODevice::ReadOnly);
        // The firmware image: the volume begins only after its 64-byte header.
        QTest::newRow("a firmware image") << path(QStringLiteral("fat16_image.img"))
                                          << QByteArray(64, '\x01') + volume.read(1 << 20);
    }

    void notAVolume()
    {
        QFETCH(QString, target);
        QFETCH(QByteArray, content);
        if (QTest::currentDataTag() == QByteArray("a folder")) {
            QVERIFY(QDir().mkpath(target));
        } else if (QByteArray(QTest::currentDataTag()).startsWith("a FIFO")) {
            // Opening a FIFO for reading blocks until something writes to it, and nothing does
            // here, so a scan that simply opened the path would hang.
            QCOMPARE(::mkfifo(QFile::encodeName(target).constData(), 0644), 0);
        } else {
            // `file` goes out of scope at the end of this branch, which closes it and writes its
            // data out before the scan.
            QFile file(target);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        }
        clickScan(target);
        const QStringList lines = logLines(*window);
        // Two lines and no more: the path, then one sentence with the reason, which names the path
        // again.
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[0], target);
        QVERIFY2(lines[1].startsWith("Cannot list this image: "), qPrintable(lines[1]));
        QVERIFY2(lines[1].contains(target), qPrintable(lines[1]));

        // The program goes on: the next scan works.
        clickScan(example);
        QCOMPARE(logLines(*window).mid(2), QStringList{example} + exampleLines);
    }

    // A firmware image is listed by the volume behind its header once the header holds; a header
    // that does not match is refused for what is wrong, and nothing of the volume is read.
    void firmwareImages_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<Damage>("damage");
        QTest::addColumn<QString>("refusal"); // empty: the image is listed
        QTest::newRow("a firmware image that holds") << "fat16_image.img" << Damage()
                                                     << QString();
        QTest::newRow("any name will do") << "upgrade.bin" << Damage() << QString();
        // The payload starts at FirmwareHeader::size, so + 3 changes its fourth byte. The length
        // stays right, and only the checksum can tell.
        QTest::newRow("a payload byte changed")
            << "changed.img" << Damage([](QByteArray &b) { b[imaging::FirmwareHeader::size + 3] = '\x5a'; })
            << "does not match its firmware header: ";
        // Here the payload is 512 bytes shorter than the size the header was made with.
        QTest::newRow("cut short") << "short.img"
                                   << Damage([](QByteArray &b) { b.chop(512); })
                                   << "does not match its firmware header: ";
    }

    void firmwareImages()
    {
        QFETCH(QString, name);
        QFETCH(Damage, damage);
        QFETCH(QString, refusal);
        QFile volume(example);
        QVERIFY(volume.open(QIODevice::ReadOnly));
        const QString image = path(name);
        QFile file(image);
        // WriteOnly also empties a file that is already there, such as the fat16_image.img left by
        // notAVolume().
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(firmwareAround(volume.readAll(), damage));
        file.close();

        CapturedConsole printed;
        clickScan(image);
        const QStringList lines = logLines(*window);
        if (refusal.isEmpty()) {
            QCOMPARE(lines, QStringList{image} + exampleLines);
        } else {
            QCOMPARE(lines.size(), 2);
            QCOMPARE(lines[0], image);
            // The image's path stands between the fixed opening and the reason, so the check pins
            // down which file was refused and why.
            QVERIFY2(lines[1].startsWith("Cannot list this image: " + image + ' ' + refusal), qPrintable(lines[1]));
        }
        QVERIFY(printed.lines().isEmpty());
    }

    // Sentences wrap at the pane's edge, tree lines never: a broken name would sit under the
    // prefixes of the lines below it.
    void treeLinesStayWholeAndSentencesWrap()
    {
        const QString garbage =
            path(QStringLiteral("a-file-whose-name-is-long-enough-to-run-past-the-edge-of-the-log-pane.bin"));
        QFile file(garbage);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4096, '\x5a'));
        file.close();
        window->resize(640, 900);
        window->show();
        // Line counts and widths below depend on the pane's real width, so the window has to be on
        // screen first.
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));

        window->text_edit_update(QStringLiteral("Image created successfully."));
        clickScan(example);
        clickScan(garbage);
        // The two wrapping lines are the message and the example's path; five tree lines follow,
        // then the path of the garbage file and its failure sentence, nine flags in all.
        QList<bool> expected{true, true};
        for (int i = 0; i < exampleLines.size(); ++i)
            expected.append(false);
        expected += QList<bool>{true, true};
        QCOMPARE(logLinesThatWrap(*window), expected);

        QTextEdit *log = window->form().textEdit_log;
        const QTextBlock failure = log->document()->lastBlock();
        QVERIFY(failure.text().startsWith(QLatin1String("Cannot list this image: ")));
        // The long file name makes the sentence wider than the pane, so it must take more than one
        // line while none of them runs past the viewport.
        QVERIFY(failure.layout()->lineCount() > 1);
        QVERIFY(failure.layout()->boundingRect().width() <= log->viewport()->width());
    }

    void aReadOnlyImageIsListedAndStaysReadOnly()
    {
        const QString readOnly = path(QStringLiteral("read-only.bin"));
        QVERIFY(QFile::copy(example, readOnly));
        // Mode 0444 leaves no write permission for anyone. Comparing the mode after the scan shows
        // that the scan did not grant itself any.
        QCOMPARE(::chmod(QFile::encodeName(readOnly).constData(), 0444), 0);
        CapturedConsole printed;
        clickScan(readOnly);
        QCOMPARE(logLines(*window), QStringList{readOnly} + exampleLines);
        QCOMPARE(modeOf(readOnly), mode_t(0444));
        QVERIFY(printed.lines().isEmpty());
    }

    void aScanWaitsForTheBuild_data()
    {
        QTest::addColumn<bool>("commandPending");
        QTest::newRow("a build command is running") << true;
        QTest::newRow("another build holds the image") << false;
    }

    // Two signs of a build each stop a scan: a command the window's own worker is busy with, and a
    // lock on the image file held from elsewhere.
    void aScanWaitsForTheBuild()
    {
        QFETCH(bool, commandPending);
        std::unique_ptr<trees::ImageFileLock> buildersLock;
        if (commandPending) {
            worker->holdBodies = true;
            QTest::mouseClick(window->form().pushButton_bin, Qt::LeftButton);
            // The click only hands the command over. Waiting until its body runs, where holdBodies
            // keeps it, makes sure the build is under way when the scan is tried.
            QTRY_COMPARE_WITH_TIMEOUT(worker->running.load(), 1, 10000);
        } else {
            buildersLock = std::make_unique<trees::ImageFileLock>(example.toStdString(), trees::ImageFileLock::Mode::Exclusive);
            QVERIFY(buildersLock->isHeld());
        }

        clickScan(example);
        window->imageAnswer = example;
        // The chooser scans the picked image at once, so it is a second way into a scan and has to
        // be refused with the same sentence.
        QTest::mouseClick(window->form().pushButton_openImage, Qt::LeftButton);
        const QString refusal = QString::fromStdString(trees::ImageScan::buildRunningSentence);
        // The extra parentheses keep the comma inside the braces from splitting the macro's
        // arguments.
        QCOMPARE(logLines(*window), (QStringList{refusal, refusal}));

        worker->finishBody();
        buildersLock.reset();
        // The worker may need a moment to finish after finishBody(), and a scan before that would
        // be refused again. With no command pending this passes at once.
        QTRY_VERIFY_WITH_TIMEOUT(!worker->hasCommand(), 10000);
        clickScan(example);
        QCOMPARE(logLines(*window).mid(2), QStringList{example} + exampleLines);
    }

    // BROKEN is put between two files so that the listing has to carry on to z.txt after the
    // failed folder. The folder keeps its line but shows no children.
    void aFailedDescentIsReportedAndTheListingGoesOn()
    {
        const QString image = path(QStringLiteral("broken-dir.bin"));
        VolumeMaker maker(image, {"-F", "16"}, QStringLiteral("16384"));
        QVERIFY2(maker.add({"a.txt", "BROKEN/", "BROKEN/inside.txt", "z.txt"}), qPrintable(maker.problems));

        // Point the directory entry of BROKEN at a cluster far past the end of the volume.
        QFile file(image);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QByteArray bytes = file.readAll();
        // A FAT directory entry starts with the 11-byte name padded with spaces, then the
        // attribute byte, 0x10 for a directory. Matching all twelve bytes finds the entry itself
        // and not the text "BROKEN" in inside.txt's content.
        const int entry = bytes.indexOf(QByteArray("BROKEN     \x10", 12));
        QVERIFY(entry > 0);
        // Bytes 26 and 27 hold the low half of the first cluster number, low byte first: F0 FF is
        // 65520. A 16 MiB volume has 32768 sectors, so it cannot have that many clusters.
        bytes[entry + 26] = char(0xF0);
        bytes[entry + 27] = char(0xFF);
        // readAll() left the position at the end; without going back, the changed bytes would be
        // appended.
        file.seek(0);
        file.write(bytes);
        file.close();

        CapturedConsole printed;
        clickScan(image);
        QCOMPARE(logLines(*window), (QStringList{image, "  ├─ a.txt", "  ├─ BROKEN", "  └─ z.txt"}));
        // The failure goes to the console as one line, while the pane shows the tree alone.
        QCOMPARE(printed.lines().size(), 1);
        QVERIFY(printed.lines().first().startsWith(QLatin1String("Error: ")));
    }

    // Past its end a cut-short image reads as zeros; listed, it would show a tree with empty
    // folders and files whose data is gone.
    void aCutShortImageIsReportedInThePane()
    {
        const QString image = path(QStringLiteral("cut.bin"));
        QVERIFY(QFile::copy(example, image));
        std::uint64_t usedEnd = 0;
        {
            // The block closes the volume before the file is resized below.
            const fat::Volume volume(QFile::encodeName(image).toStdString(), fat::Volume::Access::ReadOnly);
            usedEnd = volume.extent().usedEnd;
        }
        // One byte less than the used clusters need is the smallest cut that loses data, so this
        // tests the exact limit.
        QVERIFY(QFile::resize(image, qint64(usedEnd) - 1));
        CapturedConsole printed;
        clickScan(image);
        QCOMPARE(logLines(*window),
                 (QStringList{image, QStringLiteral("Cannot list this image: the image ends at byte %1, but its FAT "
                                                    "uses clusters up to byte %2: the image is cut short")
                                         .arg(usedEnd - 1)
                                         .arg(usedEnd)}));
        QVERIFY(printed.lines().isEmpty());
    }

    // A control character in the path or a bidirectional override in a name reaches the pane as
    // U+FFFD: "invoice<RLO>fdp.exe" would read as "invoiceexe.pdf".
    void outsideTextShowsByTheVisibleNameRule()
    {
        const QString image = path(QStringLiteral("title\x1b]0;pwn\x07.bin"));
        QVERIFY(QFile::copy(example, image));
        {
            fat::Volume volume(QFile::encodeName(image).toStdString(), fat::Volume::Access::ReadWrite);
            volume.writeFile("./", "invoice\u202Efdp.exe", std::vector<std::uint8_t>{'x'}, fat::FatTimestamp());
            volume.close();
        }
        clickScan(image);
        const QStringList lines = logLines(*window);
        QCOMPARE(lines.first(), path(QStringLiteral("title\uFFFD]0;pwn\uFFFD.bin")));
        QCOMPARE(lines.last(), QStringLiteral("  └─ invoice\uFFFDfdp.exe"));
    }

    void skippedNamesInsideAVolume()
    {
        const QString image = path(QStringLiteral("skips.bin"));
        VolumeMaker maker(image, {"-F", "16"}, QStringLiteral("16384"));
        // .git and .idea are left out with all they hold, at the root and inside src, as a folder
        // or as a file. .gitignore stays, so the whole name has to match, not its beginning.
        QVERIFY2(maker.add({".git/", ".git/HEAD", "src/", "src/.idea/", "src/main.c", ".gitignore", ".idea"}),
                 qPrintable(maker.problems));
        clickScan(image);
        // main.c and .gitignore get the closing branch "└─" although skipped entries exist beside
        // them: the last entry is decided among those shown.
        QCOMPARE(logLines(*window), (QStringList{image, "  ├─ src", "  │    └─ main.c", "  └─ .gitignore"}));
    }

    void theImageChooserScansOnlyAnExistingChoice_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("fieldAfter");
        QTest::addColumn<QStringList>("logAfter");
        // An empty answer means the chooser was cancelled, and the field keeps its earlier path. A
        // missing file does replace the field but writes nothing to the log, unlike the scan
        // button, which reports it.
        QTest::newRow("cancelled") << "" << "/earlier/image.bin" << QStringList{""};
        QTest::newRow("a path that does not exist") << "/no/such.bin" << "/no/such.bin" << QStringList{""};
        QTest::newRow("an image is scanned at once") << example << example << QStringList{example} + exampleLines;
    }

    void theImageChooserScansOnlyAnExistingChoice()
    {
        QFETCH(QString, answer);
        QFETCH(QString, fieldAfter);
        QFETCH(QStringList, logAfter);
        window->form().lineEdit_imagePath->setText(QStringLiteral("/earlier/image.bin"));
        window->imageAnswer = answer;
        QTest::mouseClick(window->form().pushButton_openImage, Qt::LeftButton);
        // The chooser is given the field's path from before the click as its starting point.
        QCOMPARE(window->imageStart, QStringLiteral("/earlier/image.bin"));
        QCOMPARE(window->form().lineEdit_imagePath->text(), fieldAfter);
        QCOMPARE(logLines(*window), logAfter);
    }

    void volumesMadeElsewhereListLikeMdir_data()
    {
        QTest::addColumn<QStringList>("mkfsOptions");
        QTest::addColumn<QString>("kibibytes");
        QTest::newRow("FAT12") << QStringList{"-F", "12"} << "1440";
        QTest::newRow("FAT16") << QStringList{"-F", "16"} << "16384";
        // The cluster count decides the FAT width, and FAT32 needs at least 65525. 40000 KiB are
        // 80000 sectors, so one sector per cluster gives enough, while two would leave fewer than
        // 40000 clusters.
        QTest::newRow("FAT32") << QStringList{"-F", "32", "-s", "1"} << "40000";
    }

    void volumesMadeElsewhereListLikeMdir()
    {
        QFETCH(QStringList, mkfsOptions);
        QFETCH(QString, kibibytes);
        const QString image = path(QString::fromLatin1(QTest::currentDataTag()) + ".img");
        VolumeMaker maker(image, mkfsOptions, kibibytes);
        // The names cover spaces, mixed and upper case, several dots, a file without an extension,
        // an empty folder and three levels of depth.
        QVERIFY2(maker.add({"Long Folder Name/", "Long Folder Name/Mixed Case File.txt", "Long Folder Name/Sub/",
                            "Long Folder Name/Sub/deep.bin", "README", "Empty/", "a.b.c.d", "UPPER.TXT"}),
                 qPrintable(maker.problems));

        QStringList lines;
        // Calls ImageScan directly with a callback that collects its lines, so the window and its
        // log play no part in this comparison.
        QCOMPARE(trees::ImageScan([&](const std::string &line) { lines.append(QString::fromStdString(line)); })
                     .scan_image(image.toStdString()),
                 trees::ImageScan::Outcome::Listed);
        QCOMPARE(lines.takeFirst(), image);
        const auto expected = childrenFromMdir(image);
        // Shows that mdir ran and its output was understood before it is used as the measure.
        QVERIFY(expected.value(QString()).contains(QStringLiteral("Long Folder Name")));
        // The maps hold ordered lists, so the entries of each directory must also come in the
        // order mdir gives.
        QCOMPARE(childrenFromTreeLines(lines), expected);
    }
};

// Makes the main() that runs the private slots. The class is declared in a .cpp file, so the moc
// output for its Q_OBJECT is included below.
QTEST_MAIN(ImageScanTest)
#include "ImageScanTest.moc"
