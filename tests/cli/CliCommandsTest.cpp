// tarnwick-cli as a build pipeline runs it: exit statuses, standard output, and the files.
#include "TestFiles.h"
#include "FirmwareHeader.h"
#include "RealReaders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using testfiles::readAll;
using testfiles::writeFile;

namespace {

// What one run of the program left behind. The tests read it instead of the QProcess, which is
// gone by the time cli() returns.
struct Run
{
    // Stays at -1 when the process did not start, ran out of time or crashed. The tests expect 0,
    // 1 or 2, so none of those cases can pass as a real exit status.
    int exitCode = -1;
    // Standard output split into lines with the empty ones dropped, so first(), last() and size()
    // count only lines that hold text.
    QStringList out;
    QString err;
    QByteArray printed;   // standard output and standard error as bytes
};

} // namespace

// Runs the real executable as a child process and judges it from outside. Qt Test calls a `_data`
// slot once to fill its table, then calls init() and the test slot for each row, so every row
// starts from the same small folder. The state shared between slots is `work` and `folder`; cli()
// runs the program inside `work`, which is why relative arguments and default output names resolve
// there.
class CliCommandsTest : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void usage_data();
    void usage();
    void helpFitsEightyColumns_data();
    void helpFitsEightyColumns();

    void binBuildsAVolumeThatRealReadersAccept();
    void binWithAMissingFolderFails();
    void binStopsAtANameAlreadyInTheVolume();
    void binRefusesANameTheDeviceWouldMisread();
    void binReportsEveryNameTheVolumeCannotTakeAndCopiesNothing();

    void skippedEntriesAreWarnedAboutOnStandardErrorToo_data();
    void skippedEntriesAreWarnedAboutOnStandardErrorToo();

    void imgBuildsAFirmwareImageWithMatchingChecksums();
    void sizeLinesNameTheFilesWritten_data();
    void sizeLinesNameTheFilesWritten();
    void imgInsideTheFolderItCopiesLeavesItsOutputsOut();
    void debuggingLinesOnlyWithVerbose_data();
    void debuggingLinesOnlyWithVerbose();

    void infoDescribesAVolume();
    void infoReportsACorruptedFirmwareImage_data();
    void infoReportsACorruptedFirmwareImage();
    void infoRefusesGarbage();

    void lsPrintsTheScanLines();
    void lsListsTheTreeInsideAFirmwareImage();
    void lsRefusesWhatIsNotAVolume();

    void outsideTextIsShownByTheVisibleNameRule_data();
    void outsideTextIsShownByTheVisibleNameRule();

private:
    Run cli(const QStringList &arguments);
    QString buildFirmwareImage();

    // One directory for the life of the test object, deleted together with it. Its path stays the
    // same from test to test while init() renews its contents.
    QTemporaryDir work;
    // Absolute path of the folder to copy. Messages that quote host paths are expected to start
    // with it; tests that pass "site" instead get the relative form.
    QString folder;
};

// Runs the program to its end and collects what it printed. No shell is involved: each list
// element reaches the program as one argument, so blanks and control characters in paths need no
// quoting.
Run CliCommandsTest::cli(const QStringList &arguments)
{
    QProcess process;
    process.setWorkingDirectory(work.path());
    process.start(QStringLiteral(TARNWICK_CLI), arguments);
    Run run;
    // Two minutes at most. waitForFinished() also returns false when the program could not be
    // started, and then the Run goes back with its status of -1 and no text.
    if (!process.waitForFinished(120000))
        return run;
    // QProcess::exitCode() means something only after a normal exit, so a crash is mapped to -1
    // rather than to whatever number it happens to hold.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    const QByteArray out = process.readAllStandardOutput();
    const QByteArray err = process.readAllStandardError();
    run.out = QString::fromUtf8(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    run.err = QString::fromUtf8(err);
    // Standard output first, then standard error. The order in which the program really
    // interleaved the two is not kept.
    run.printed = out + err;
    return run;
}

void CliCommandsTest::init()
{
    QVERIFY(work.isValid());
    // This deletes the directory itself, so the next line has to make it again. Without the clean
    // start an image left by an earlier test would break the checks that no fat16_image.bin was
    // written.
    QDir(work.path()).removeRecursively();
    QDir().mkpath(work.path());
    folder = work.filePath(QStringLiteral("site"));
    writeFile(folder + QStringLiteral("/index.html"), "<html></html>\n");
    // 5000 bytes take three clusters of 2048 bytes, so the copy has to chain clusters, and the
    // name does not fit the 8.3 form, so it needs long-name entries. Nothing here makes `site` or
    // `assets`; writeFile has to create missing parent folders.
    writeFile(folder + QStringLiteral("/assets/logo with a long name.png"), QByteArray(5000, 'p'));
}

// The exit code also selects where usage() looks for `expectedOut`: in standard output for 0, in
// the first line of standard error for 2.
void CliCommandsTest::usage_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("expectedOut");
    QTest::newRow("help") << QStringList{"--help"} << 0 << "bin FOLDER";
    QTest::newRow("version") << QStringList{"--version"} << 0 << "tarnwick-cli 1.0.1";
    QTest::newRow("subcommand help") << QStringList{"img", "--help"} << 0 << "--addr";
    QTest::newRow("subcommand usage names the command")
        << QStringList{"bin", "--help"} << 0 << "Usage: tarnwick-cli bin [options] FOLDER";
    // A usage error says why in CLI11's words where it has them, then shows the command's help.
    QTest::newRow("no command") << QStringList{} << 2 << "A subcommand is required";
    QTest::newRow("unknown command") << QStringList{"burn"} << 2 << "unknown command \"burn\"";
    QTest::newRow("unknown program option") << QStringList{"--fast"} << 2 << "not expected: --fast";
    QTest::newRow("missing folder argument") << QStringList{"bin"} << 2 << "FOLDER is required";
    QTest::newRow("two folders") << QStringList{"bin", "a", "b"} << 2 << "not expected: b";
    QTest::newRow("unknown option") << QStringList{"bin", "a", "--fast"} << 2 << "not expected: --fast";
    QTest::newRow("option without its value") << QStringList{"img", "a", "--addr"} << 2 << "--addr: 1 required";
    QTest::newRow("a program option after the command") << QStringList{"ls", "a.img", "-v"} << 2 << "not expected: -v";
    QTest::newRow("extract help") << QStringList{"extract", "--help"} << 0 << "--force";
    QTest::newRow("extract without its folder") << QStringList{"extract", "a.img"} << 2 << "DIR is required";
    QTest::newRow("disk takes no arguments") << QStringList{"disk", "--part", "type=linux,size=1M", "x"} << 2
                                             << "not expected: x";
}

void CliCommandsTest::usage()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, expectedOut);
    const Run run = cli(arguments);
    QCOMPARE(run.exitCode, exitCode);
    if (exitCode == 2) {
        QVERIFY2(run.err.startsWith(QLatin1String("Error: ")), qPrintable(run.err));
        QVERIFY2(run.err.section('\n', 0, 0).contains(expectedOut), qPrintable(run.err));
        // Works out whose usage line to expect. {"bin", "a", "b"} gives the usage of `bin`, while
        // {}, {"--fast"} and the unknown "burn" have no command to describe and get the program's
        // own.
        const QString command = arguments.isEmpty() || arguments.first().startsWith('-') ? QString() : arguments.first();
        const QString usage = command == QLatin1String("burn") || command.isEmpty()
            ? QStringLiteral("Usage: tarnwick-cli [options] command")
            : QStringLiteral("Usage: tarnwick-cli %1 [options]").arg(command);
        QVERIFY2(run.err.section('\n', 1, 1).startsWith(usage), qPrintable(run.err));
    } else {
        QVERIFY2(run.out.join('\n').contains(expectedOut), qPrintable(run.out.join('\n')));
    }
}

// Every command the program's help lists, so a command added later is checked too.
void CliCommandsTest::helpFitsEightyColumns_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("overview") << QStringList{"--help"};
    // Runs the program while the table is being built, before init() has run for any row. That
    // works because --help needs no files.
    const Run overview = cli({"--help"});
    const int commands = overview.out.indexOf(QStringLiteral("Commands:"));
    QVERIFY(commands >= 0);
    QStringList names;
    // The list ends at the first line without an indent, which is the next heading, as cli() has
    // already dropped blank lines. Lines with three or more leading blanks are continued
    // descriptions and are passed over. In "  bin ..." the two leading blanks make fields 0 and 1
    // empty, so field 2 is the name.
    for (int i = commands + 1; i < overview.out.size() && overview.out.at(i).startsWith(' '); ++i)
        if (!overview.out.at(i).startsWith(QLatin1String("   ")))
            names << overview.out.at(i).section(' ', 2, 2);
    // Guards the parsing above: if the help's layout changed and no names were found, the table
    // would shrink to the overview row and still pass.
    QVERIFY2(names.contains("bin") && names.contains("disk"), qPrintable(names.join(' ')));
    for (const QString &name : names)
        QTest::newRow(qPrintable(name)) << QStringList{name, "--help"};
}

void CliCommandsTest::helpFitsEightyColumns()
{
    QFETCH(QStringList, arguments);
    const Run run = cli(arguments);
    QCOMPARE(run.exitCode, 0);
    // The width loop passes trivially on empty output, so a minimum number of lines is required
    // first.
    QVERIFY(run.out.size() > 5);
    for (const QString &line : run.out)
        QVERIFY2(line.size() <= 80, qPrintable(QStringLiteral("%1 columns: %2").arg(line.size()).arg(line)));
}

// Checks the volume with readers other than the program's own code, so an error that its writer
// and its reader share would still show up.
void CliCommandsTest::binBuildsAVolumeThatRealReadersAccept()
{
    // The output goes to a subfolder, which is made beforehand so that the test does not depend on
    // the program creating it.
    QVERIFY(QDir(work.path()).mkpath("out"));
    const Run run = cli({"bin", folder, "-o", "out/volume.bin"});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out.first(), QStringLiteral("Image created successfully."));
    QVERIFY(run.out.last().startsWith(QLatin1String("The size of \"out/volume.bin\" is: ")));
    // With -o given, nothing may appear under the default name as well.
    QVERIFY(!QFile::exists(work.filePath("fat16_image.bin")));

    const QString image = work.filePath("out/volume.bin");
    const real_readers::Result fsck = real_readers::fsck(image);
    QVERIFY2(fsck.exitCode == 0, qPrintable(fsck.output));
    const QStringList tree = real_readers::mdirTree(image);
    QVERIFY2(tree.contains("assets/logo with a long name.png"), qPrintable(tree.join('\n')));
    QCOMPARE(real_readers::mcopy(image, "index.html"), QByteArray("<html></html>\n"));
    const real_readers::Result device = real_readers::device(image, folder);
    QVERIFY2(device.exitCode == 0, qPrintable(device.output));
}

void CliCommandsTest::binWithAMissingFolderFails()
{
    const Run run = cli({"bin", work.filePath("absent")});
    QCOMPARE(run.exitCode, 1);
    // The whole of standard output is compared, so an extra line, such as a claim of success,
    // fails the test.
    QCOMPARE(run.out, (QStringList{"The folder address does not exist", "No image was written."}));
    QVERIFY(!QFile::exists(work.filePath("fat16_image.bin")));
}

void CliCommandsTest::binStopsAtANameAlreadyInTheVolume()
{
    // The template already holds "System Volume Information" with "WPSettings.dat" in it.
    writeFile(folder + QStringLiteral("/System Volume Information/wpsettings.DAT"), "mine");
    const Run run = cli({"bin", folder});
    QCOMPARE(run.exitCode, 1);
    // The size check comes first in the && and keeps at(size - 2) within the list. The last line
    // is the closing verdict and the one before it is the reason. The names differ only in case,
    // which FAT ignores, so they collide.
    QVERIFY2(run.out.size() >= 2 && run.out.at(run.out.size() - 2).startsWith(QLatin1String("The destination ")),
             qPrintable(run.out.join('\n')));
    QVERIFY(run.out.at(run.out.size() - 2).endsWith(QLatin1String(" already exists.")));
    QCOMPARE(run.out.last(), QStringLiteral("No image was written."));
}

void CliCommandsTest::binRefusesANameTheDeviceWouldMisread()
{
    // The fault lies in the folder's name, not in the file's, and the refusal must name the
    // folder.
    writeFile(folder + QStringLiteral("/notes./todo.txt"), "todo");
    const Run run = cli({"bin", folder});
    QCOMPARE(run.exitCode, 1);
    const QString reason = QStringLiteral("Error: cannot copy %1/notes.: the name ends with a dot").arg(folder);
    const QStringList errLines = run.err.trimmed().split(QLatin1Char('\n'));
    QVERIFY2(errLines.size() >= 2 && errLines.at(errLines.size() - 2).startsWith(reason), qPrintable(run.err));
    QCOMPARE(errLines.last(), QStringLiteral("No image was written."));
    QVERIFY(!QFile::exists(work.filePath("fat16_image.bin")));
}

// One build shows every name to fix, in the copy's order, before anything is copied.
void CliCommandsTest::binReportsEveryNameTheVolumeCannotTakeAndCopiesNothing()
{
    // Each name but a few provokes one refusal. "D" is accepted and "d" then collides with it, as
    // README.TXT does with Readme.txt; "SYSTEM~1" meets the short name of a folder in the
    // template; deep/fine.txt is valid and must add no line. The host's file system has to be
    // case-sensitive for the pairs to exist side by side.
    for (const char *file : {"D/a.txt", "d/b.txt", "SYSTEM~1/c.txt", "a:b", "blank ", "deep/README.TXT",
                             "deep/Readme.txt", "deep/fine.txt", "notes."})
        writeFile(folder + QLatin1Char('/') + QLatin1String(file), "x");
    // A FIFO is normally skipped with a warning. The expected list has no line for it, which shows
    // that the run stopped before the copy reached it.
    QCOMPARE(::mkfifo(QFile::encodeName(folder + QStringLiteral("/pipe")).constData(), 0600), 0);

    const Run run = cli({"bin", folder});

    QCOMPARE(run.exitCode, 1);
    // Byte order of the names, capitals before small letters: SYSTEM~1, a:b, "blank ", d, deep,
    // notes.
    const QStringList expected{
        "The destination ./SYSTEM~1 already exists: it is the short name of System Volume Information.",
        "Error: cannot copy " + folder + "/a:b: the name contains ':', which FAT names cannot hold",
        "Error: cannot copy " + folder + "/blank : the name ends with a blank, which FAT readers drop when they look a name up",
        "The destination ./d already exists.",
        "The destination ./deep/Readme.txt already exists.",
        "Error: cannot copy " + folder + "/notes.: the name ends with a dot, which FAT readers drop when they look a name up",
        "No image was written.",
    };
    QCOMPARE(run.out, expected);
    // Without --verbose standard error holds the reasons alone, not the builder's debugging lines.
    QCOMPARE(run.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts), expected);
    QVERIFY(!QFile::exists(work.filePath("fat16_image.bin")));
}

// Builds both default files and returns the path of the .img; the matching fat16_image.bin stays
// beside it for tests that compare the two. Failure is reported as an empty string, which callers
// must check, because QVERIFY returns without a value and so does not fit a function that returns
// one.
QString CliCommandsTest::buildFirmwareImage()
{
    const Run run = cli({"img", folder, "--addr", "0x0800E000"});
    if (run.exitCode != 0)
        return QString();
    return work.filePath("fat16_image.img");
}

void CliCommandsTest::imgBuildsAFirmwareImageWithMatchingChecksums()
{
    const QString img = buildFirmwareImage();
    QVERIFY(!img.isEmpty());
    const QByteArray bytes = readAll(img);
    // The firmware image is a 64-byte header followed by the volume, byte for byte.
    QCOMPARE(bytes.mid(64), readAll(work.filePath("fat16_image.bin")));
    // The address sits at offset 8 in little-endian order: 0x0800E000 is stored as 00 E0 00 08.
    QCOMPARE(bytes.mid(8, 4), QByteArray::fromHex("00E00008"));

    const Run info = cli({"info", img});
    QCOMPARE(info.exitCode, 0);
    QVERIFY(info.out.contains("img_addr: 0x0800E000"));
    // Three checksums are reported, and each must be found to match.
    QCOMPARE(info.out.filter("matches").size(), 3);
    QVERIFY(!info.out.join('\n').contains("MISMATCH"));
}

// An entry the volume cannot take is left out and the build goes on: the window's line on
// standard output, and the same line on standard error, where a pipeline looks for warnings.
void CliCommandsTest::skippedEntriesAreWarnedAboutOnStandardErrorToo_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("entry");   // made in the folder: "broken link", "FIFO", "link loop" (..) or "link to /"
    QTest::addColumn<QString>("reason");
    for (const char *command : {"bin", "img"}) {
        QTest::addRow("%s, a broken link", command) << command << "broken link"
                                                     << "broken symbolic link (No such file or directory)";
        QTest::addRow("%s, a FIFO", command) << command << "FIFO" << "a FIFO, never opened";
    }
    QTest::newRow("bin, a link to a folder above") << "bin" << "link loop"
                                                   << "symbolic link loop: it leads back to a folder that contains it";
    // Not only the folders inside the tree hold it: followed, this one would walk the whole host.
    QTest::newRow("bin, a link to the filesystem's root")
        << "bin" << "link to /" << "symbolic link loop: it leads back to a folder that contains it";
}

void CliCommandsTest::skippedEntriesAreWarnedAboutOnStandardErrorToo()
{
    QFETCH(QString, command);
    QFETCH(QString, entry);
    QFETCH(QString, reason);
    const QString path = folder + QStringLiteral("/assets/odd");
    // mkfifo() and symlink() take bytes, so the path is converted to the file system's encoding
    // first.
    const QByteArray name = QFile::encodeName(path);
    // A link's target is resolved from the folder that holds the link, here `assets`. "nowhere"
    // does not exist there, and ".." is `site`, which contains `assets` and so closes a loop.
    if (entry == QLatin1String("FIFO"))
        QCOMPARE(::mkfifo(name.constData(), 0600), 0);
    else
        QCOMPARE(::symlink(entry == QLatin1String("broken link") ? "nowhere" : entry == QLatin1String("link to /") ? "/" : "..",
                           name.constData()),
                 0);

    const Run run = cli({command, folder});

    QCOMPARE(run.exitCode, 0);
    const QString line = "Skipped " + path + ": " + reason;
    QVERIFY2(run.out.contains(line), qPrintable(run.out.join('\n')));
    // Standard output may hold other lines as well, but standard error must be this one warning
    // and nothing else.
    QCOMPARE(run.err, line + "\n");
}

// The window names its images by their fixed names; the command line writes wherever it is told
// and names what it wrote, in the same sentence.
void CliCommandsTest::sizeLinesNameTheFilesWritten_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("named");   // the files the size lines name, in order
    QTest::newRow("bin, default output") << QStringList{"bin", "site"} << QStringList{"./fat16_image.bin"};
    QTest::newRow("bin -o") << QStringList{"bin", "site", "-o", "out.img"} << QStringList{"out.img"};
    QTest::newRow("img, default outputs")
        << QStringList{"img", "site"} << QStringList{"./fat16_image.bin", "./fat16_image.img"};
    QTest::newRow("img -o --bin") << QStringList{"img", "site", "-o", "fw.img", "--bin", "vol.bin"}
                                  << QStringList{"vol.bin", "fw.img"};
}

void CliCommandsTest::sizeLinesNameTheFilesWritten()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, named);
    const Run run = cli(arguments);
    QCOMPARE(run.exitCode, 0);
    // filter() keeps the order of the output, so line i belongs to named[i], and the volume must
    // be announced before the firmware image made from it.
    const QStringList sizeLines = run.out.filter(QRegularExpression(QStringLiteral("^The size of ")));
    QCOMPARE(sizeLines.size(), named.size());
    for (int i = 0; i < named.size(); ++i) {
        // The byte count printed is compared with the file on disk. The figure in mb between the
        // two checked ends is left unchecked.
        const qint64 size = QFileInfo(work.filePath(named[i])).size();
        QVERIFY2(size > 0, qPrintable(named[i]));
        QVERIFY2(sizeLines[i].startsWith("The size of \"" + named[i] + "\" is: ")
                     && sizeLines[i].endsWith(" mb, " + QString::number(size) + " bytes"),
                 qPrintable(sizeLines[i]));
    }
}

// `cd project && tarnwick-cli img .`: both outputs lie in the folder copied, and neither may
// grow the next volume.
void CliCommandsTest::imgInsideTheFolderItCopiesLeavesItsOutputsOut()
{
    // "." is `work` itself, where the default outputs go. The first run creates them and the
    // second finds them lying in its own input.
    QCOMPARE(cli({"img", "."}).exitCode, 0);
    const QByteArray firstBin = readAll(work.filePath("fat16_image.bin"));
    const QByteArray firstImg = readAll(work.filePath("fat16_image.img"));

    const Run second = cli({"img", "."});
    QCOMPARE(second.exitCode, 0);
    QVERIFY2(second.out.contains("Skipped ./fat16_image.bin: the image file being written"),
             qPrintable(second.out.join('\n')));
    QVERIFY2(second.out.contains("Skipped ./fat16_image.img: the firmware image file this program writes"),
             qPrintable(second.out.join('\n')));
    // Left out by design, not for what they are: no warning.
    QCOMPARE(second.err, QString());
    // Equality also requires that a build be repeatable: bytes that vary from run to run, such as
    // the time of the build, would fail here even with both outputs left out.
    QCOMPARE(readAll(work.filePath("fat16_image.bin")), firstBin);
    QCOMPARE(readAll(work.filePath("fat16_image.img")), firstImg);
}

// A pipeline takes anything on standard error for trouble: a build that succeeds writes there only
// when asked to, and its standard output is the same either way.
void CliCommandsTest::debuggingLinesOnlyWithVerbose_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("verboseLines");
    QTest::newRow("bin") << QStringList{"bin", "site"} << QStringList{"Permissions modified for ./fat16_image.bin"};
    QTest::newRow("img") << QStringList{"img", "site"}
                         << QStringList{"Permissions modified for ./fat16_image.bin", "address match: 08200000",
                                        "img_header 64"};
}

void CliCommandsTest::debuggingLinesOnlyWithVerbose()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, verboseLines);
    const Run quiet = cli(arguments);
    QCOMPARE(quiet.exitCode, 0);
    QCOMPARE(quiet.err, QString());

    const Run verbose = cli(arguments + QStringList{"--verbose"});
    QCOMPARE(verbose.exitCode, 0);
    QCOMPARE(verbose.out, quiet.out);
    // Only the presence of the listed lines is checked, so further debugging lines can be added
    // without touching this test.
    const QStringList errLines = verbose.err.split(QLatin1Char('\n'));
    for (const QString &line : verboseLines)
        QVERIFY2(errLines.contains(line), qPrintable(verbose.err));
}

void CliCommandsTest::infoDescribesAVolume()
{
    QCOMPARE(cli({"bin", folder}).exitCode, 0);
    const Run info = cli({"info", "fat16_image.bin"});
    QCOMPARE(info.exitCode, 0);
    QCOMPARE(info.out.first(), QStringLiteral("FAT16 volume"));
    // 235488 sectors of 512 bytes are 120569856 bytes.
    QVERIFY(info.out.contains("Total sectors: 235488 (120569856 bytes)"));
    QVERIFY(info.out.contains("Sectors per cluster: 4 (2048 bytes per cluster)"));
    // 58748 clusters of 4 sectors cover 234992 sectors, which leaves 496 for everything outside
    // the cluster area. The used and free counts depend on the files copied, so only their form is
    // checked.
    QVERIFY2(info.out.filter(QRegularExpression("^Clusters: 58748, \\d+ used, \\d+ free")).size() == 1,
             qPrintable(info.out.join('\n')));
}

void CliCommandsTest::infoReportsACorruptedFirmwareImage_data()
{
    QTest::addColumn<int>("offset");
    QTest::addColumn<QString>("field");
    // Byte 100 of the volume, counted after the 64-byte header. The other two rows damage the
    // header itself, once in a field its checksum covers and once in the checksum's own bytes.
    QTest::newRow("payload byte") << 64 + 100 << "org_checksum";
    QTest::newRow("address in the header") << 8 << "hd_checksum";
    QTest::newRow("stored header checksum") << 61 << "hd_checksum";
}

void CliCommandsTest::infoReportsACorruptedFirmwareImage()
{
    QFETCH(int, offset);
    QFETCH(QString, field);
    const QString img = buildFirmwareImage();
    QVERIFY(!img.isEmpty());
    QByteArray bytes = readAll(img);
    // XOR with a nonzero constant changes the byte whatever its value was; writing a fixed value
    // could leave it as it was.
    bytes[offset] = static_cast<char>(bytes[offset] ^ 0x5A);
    writeFile(img, bytes);

    const Run info = cli({"info", img});
    QCOMPARE(info.exitCode, 1);
    QVERIFY2(info.out.filter(field + ": ").first().contains("MISMATCH"), qPrintable(info.out.join('\n')));
}

void CliCommandsTest::infoRefusesGarbage()
{
    // One repeated byte forms neither a volume nor a firmware header, so `info` has nothing to
    // describe and reports on standard error. `ls` gives its reason on standard output instead.
    writeFile(work.filePath("garbage.bin"), QByteArray(4096, '\x13'));
    const Run info = cli({"info", "garbage.bin"});
    QCOMPARE(info.exitCode, 1);
    QVERIFY(info.err.startsWith(QLatin1String("Error: ")));
}

void CliCommandsTest::lsPrintsTheScanLines()
{
    QCOMPARE(cli({"bin", folder}).exitCode, 0);
    const Run ls = cli({"ls", "fat16_image.bin"});
    QCOMPARE(ls.exitCode, 0);
    // The template's own folder comes first, then the copied entries. Comparing the full list
    // fixes the order, the branch characters and the indentation.
    const QStringList expected{
        "fat16_image.bin",
        "  ├─ System Volume Information",
        "  │    ├─ WPSettings.dat",
        "  │    └─ IndexerVolumeGuid",
        "  ├─ assets",
        "  │    └─ logo with a long name.png",
        "  └─ index.html",
    };
    QCOMPARE(ls.out, expected);
}

void CliCommandsTest::lsListsTheTreeInsideAFirmwareImage()
{
    const QString img = buildFirmwareImage();
    QVERIFY(!img.isEmpty());
    const Run ofImg = cli({"ls", img});
    const Run ofBin = cli({"ls", "fat16_image.bin"});
    QCOMPARE(ofImg.exitCode, 0);
    QCOMPARE(ofImg.out.first(), img);
    // The first line repeats the path as it was given and so differs between the two runs; the
    // tree below it must be identical.
    QCOMPARE(ofImg.out.mid(1), ofBin.out.mid(1));
}

void CliCommandsTest::lsRefusesWhatIsNotAVolume()
{
    writeFile(work.filePath("garbage.bin"), QByteArray(4096, '\x13'));
    const Run ls = cli({"ls", "garbage.bin"});
    QCOMPARE(ls.exitCode, 1);
    QCOMPARE(ls.out.first(), QStringLiteral("garbage.bin"));
    QCOMPARE(ls.out.size(), 2); // the path line, then the reason
    QVERIFY2(ls.out.last().startsWith(QLatin1String("Cannot list this image: ")), qPrintable(ls.out.last()));
}

// What a terminal would obey: C0 but the line feed, DEL, C1 and the bidirectional controls.
QStringList obeyedCharacters(const QByteArray &printed)
{
    // Returns the characters found rather than a yes or no, so that a failed comparison shows
    // which one slipped through.
    QStringList found;
    // The bytes are decoded before the test because UTF-8 continuation bytes overlap C1. The
    // branch character "├" is E2 94 9C, and its last two bytes would count as controls if taken
    // singly.
    for (const QChar c : QString::fromUtf8(printed)) {
        const ushort u = c.unicode();
        const bool control = (u < 0x20 && u != '\n') || (u >= 0x7F && u <= 0x9F);
        const bool bidi = u == 0x200E || u == 0x200F || (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069);
        if (control || bidi)
            found << QStringLiteral("U+%1").arg(u, 4, 16, QLatin1Char('0'));
    }
    return found;
}

void CliCommandsTest::outsideTextIsShownByTheVisibleNameRule_data()
{
    QTest::addColumn<QString>("command");
    // Each control character is expected as one U+FFFD, while the printable rest of an escape
    // sequence stays, as in "[2J".
    QTest::addColumn<QString>("shown");
    // An escape in the OEM name retitles a terminal, one in the label clears its screen.
    QTest::newRow("info: OEM name and volume label")
        << "info" << QStringLiteral("OEM name: \uFFFD]0;pwn\uFFFD\nVolume label: \uFFFD[2JLABEL");
    // "invoice<RLO>fdp.exe" would read as "invoiceexe.pdf".
    QTest::newRow("ls: a bidirectional override in a name")
        << "ls" << QStringLiteral("invoice\uFFFDfdp.exe");
    QTest::newRow("bin: a host name with ESC, BEL and CR in a refusal")
        << "bin" << QStringLiteral("/bad\uFFFD[31m\uFFFD\uFFFDname.: the name ends with a dot");
}

void CliCommandsTest::outsideTextIsShownByTheVisibleNameRule()
{
    QFETCH(QString, command);
    QFETCH(QString, shown);
    const QString rlo = QStringLiteral("invoice\u202Efdp.exe");
    writeFile(folder + "/assets/" + rlo, "not a pdf");
    // For `bin` the hostile name also ends with a dot, so the build is refused and the message has
    // to quote it. The other commands need a finished volume to read.
    if (command == QLatin1String("bin"))
        writeFile(folder + QStringLiteral("/bad\x1b[31m\x07\rname./x.txt"), "x");
    else
        QCOMPARE(cli({"bin", folder}).exitCode, 0);
    if (command == QLatin1String("info")) {
        QByteArray bytes = readAll(work.filePath("fat16_image.bin"));
        // The OEM name takes bytes 3 to 10 of the boot sector and the volume label bytes 43 to 53.
        // The replacements are exactly 8 and 11 bytes long, the label padded with two blanks, so
        // nothing after them moves.
        bytes.replace(3, 8, "\x1b]0;pwn\x07");
        bytes.replace(43, 11, "\x1b[2JLABEL  ");
        writeFile(work.filePath("fat16_image.bin"), bytes);
    }

    const Run run = cli(command == QLatin1String("bin") ? QStringList{"bin", folder}
                                                        : QStringList{command, "fat16_image.bin"});

    // Searches both streams at once, since the commands differ in where they print. The exit
    // status is not compared because `bin` is meant to fail here.
    QVERIFY2(QString::fromUtf8(run.printed).contains(shown), run.printed.constData());
    QCOMPARE(obeyedCharacters(run.printed), QStringList());
    if (command == QLatin1String("ls")) {
        // Only what is shown changes: the extract gives the name back as it is.
        QCOMPARE(cli({"extract", "fat16_image.bin", "out"}).exitCode, 0);
        QCOMPARE(readAll(work.filePath("out/assets/" + rlo)), QByteArray("not a pdf"));
    }
}

// Runs the tests on a QCoreApplication, so no display is needed. The .moc include after it is
// required because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(CliCommandsTest)
#include "CliCommandsTest.moc"
