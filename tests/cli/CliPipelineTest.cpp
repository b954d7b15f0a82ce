// tarnwick-cli where build pipelines put it: outputs that are not regular files, a working
// directory that is gone, file-size limits, paths that are not UTF-8, FIFOs and huge files given
// to `info`, and failure reasons on standard error. Each run is bounded: a hang fails the test.
#include "RealReaders.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using testfiles::readAll;
using testfiles::writeFile;

namespace {

constexpr int bound = 60000; // ms; a FIFO that blocked the command would take for ever

// What shell() hands back. When the script hits the time limit, the defaults come back as they
// stand, so a hang shows as -1 with both texts empty, and a check for 0, 1 or 2 fails on it.
struct Run
{
    int exitCode = -1; // -1: killed at the bound, or crashed
    QString out;
    QString err;
};

} // namespace

// Each test hands a bash script to shell() and judges the program from outside: by its exit
// status, its two output streams and the files left in the work folder. QtTest finds the rows of a
// test by name, in the slot with the same name plus _data, so the two must be renamed together.
// Every row starts from the folder init() lays out, so no row may count on files made by another.
class CliPipelineTest : public QObject
{
    Q_OBJECT

private slots:
    // QtTest calls a slot of this name before every test function and again before every data row.
    void init();

    void outputsThatAreNotRegularFilesAreRefusedUntouched_data();
    void outputsThatAreNotRegularFilesAreRefusedUntouched();
    void aVanishedWorkingDirectoryFailsWithoutWritingElsewhere();
    void aFileSizeLimitFailsTheWriteAndKeepsTheOldImage();
    void anImageInAFolderThatTakesNoNewFileIsRefusedUntouched_data();
    void anImageInAFolderThatTakesNoNewFileIsRefusedUntouched();
    void aFailedBuildKeepsBothOldImagesByteForByte_data();
    void aFailedBuildKeepsBothOldImagesByteForByte();
    void badOptionValuesAreRefusedBeforeAnyWork_data();
    void badOptionValuesAreRefusedBeforeAnyWork();
    void autoSizeTakesTheClustersTheFreeSpaceAskedNeeds_data();
    void autoSizeTakesTheClustersTheFreeSpaceAskedNeeds();
    void anUnfinishedImageNoBuildHoldsIsRemovedByTheNextBuild();
    void pathsThatAreNotUtf8AreTakenByteForByte();
    void failureReasonsAlsoReachStandardError_data();
    void failureReasonsAlsoReachStandardError();
    void sourceDateEpochMakesCheckoutsInAnyTimeZoneBuildAlike();
    void sourceDateEpochThatIsNotANumberStopsTheBuild();
    void infoRefusesAFifoAtOnce();
    void infoReadsAHugeFileInPiecesAndCatchesItsLength();
    void exitStatusFollowsTheKindOfFailure_data();
    void exitStatusFollowsTheKindOfFailure();

private:
    // Runs `script` in bash in the work folder, with $CLI naming the program.
    Run shell(const QString &script);
    // One temporary folder serves the whole run. init() empties it but keeps its path, so paths
    // built from it stay valid from row to row.
    QTemporaryDir work;
    QString folder;
};

// The scripts mostly end in `exec "$CLI"`, which turns the bash process into the program itself.
// That way the kill at the time limit reaches the program and not just a shell around it, and a
// crash is seen as a crash rather than as bash's own exit code of 128 plus the signal.
Run CliPipelineTest::shell(const QString &script)
{
    QProcess process;
    process.setWorkingDirectory(work.path());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("CLI"), QStringLiteral(TARNWICK_CLI));
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral("bash"), {QStringLiteral("-c"), script});
    Run run;
    // False also when bash could not be started, which therefore reads as -1 like a hang.
    if (!process.waitForFinished(bound)) {
        process.kill();
        // Reaps the killed process before the QProcess goes out of scope.
        process.waitForFinished();
        return run;
    }
    // exitCode() means something only after a normal exit, so death by a signal is mapped to -1, a
    // value no program can exit with.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    // Bytes that are not UTF-8 turn into replacement characters here, so a check on these texts
    // cannot tell one such byte from another.
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

void CliPipelineTest::init()
{
    QVERIFY(work.isValid());
    // This deletes the work folder itself along with its contents, which is why the next line has
    // to make it again before anything can run in it.
    QDir(work.path()).removeRecursively();
    QDir().mkpath(work.path());
    folder = work.filePath(QStringLiteral("site"));
    writeFile(folder + QStringLiteral("/index.html"), "<html></html>\n");
}

void CliPipelineTest::outputsThatAreNotRegularFilesAreRefusedUntouched_data()
{
    // `make` and `arguments` are separate because the test must look at the target between the two
    // steps. `target` is the object that must survive: in the last row the command is given
    // `link`, but the FIFO `f` behind it is what gets compared.
    QTest::addColumn<QString>("make");       // makes `target` in the work folder
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("arguments");  // after "$CLI"
    QTest::newRow("bin into a FIFO") << "mkfifo out.fifo" << "out.fifo" << "bin site -o out.fifo";
    QTest::newRow("bin into a folder") << "mkdir out.bin" << "out.bin" << "bin site -o out.bin";
    QTest::newRow("img into a FIFO") << "mkfifo out.fifo" << "out.fifo" << "img site -o out.fifo";
    QTest::newRow("img into a folder") << "mkdir out.img" << "out.img" << "img site -o out.img";
    QTest::newRow("img's volume into a FIFO") << "mkfifo v.fifo" << "v.fifo" << "img site --bin v.fifo";
    QTest::newRow("bin into a link to a FIFO") << "mkfifo f && ln -s f link" << "f" << "bin site -o link";
}

void CliPipelineTest::outputsThatAreNotRegularFilesAreRefusedUntouched()
{
    QFETCH(QString, make);
    QFETCH(QString, target);
    QFETCH(QString, arguments);
    QCOMPARE(shell(make).exitCode, 0);
    // stat() follows links, so this records the object itself. It is taken before the command
    // runs, as the baseline for the mode and inode checks below.
    struct stat before {};
    QCOMPARE(::stat(QFile::encodeName(work.filePath(target)).constData(), &before), 0);

    // Opening a FIFO for writing blocks until someone reads from it, and nobody does here. A
    // program that opened it without checking would run into the time limit and give -1 instead of
    // 1.
    const Run run = shell(QStringLiteral("exec \"$CLI\" ") + arguments);

    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(QLatin1String("is not a regular file")), qPrintable(run.err));
    struct stat after {};
    QCOMPARE(::stat(QFile::encodeName(work.filePath(target)).constData(), &after), 0);
    QCOMPARE(after.st_mode, before.st_mode); // never chmod'ed
    // An unchanged inode shows that nothing was renamed over the target: a new file of the same
    // name would have another number.
    QCOMPARE(after.st_ino, before.st_ino);
}

void CliPipelineTest::aVanishedWorkingDirectoryFailsWithoutWritingElsewhere()
{
    // A file of that name may already lie in the root folder of the machine. Comparing before and
    // after makes the test fail only if its presence changed during the run.
    const bool existedBefore = QFile::exists(QStringLiteral("/fat16_image.img"));
    // bash enters the folder and then removes it from inside, so the program starts with a working
    // directory that no longer has a name. The default output names are relative to it, and
    // creating them must fail.
    const Run run = shell(QStringLiteral("mkdir gone && cd gone && rmdir ../gone && exec \"$CLI\" img ../site"));
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(QLatin1String("Error: cannot write ./fat16_image.bin: No such file or directory")),
             qPrintable(run.err));
    QCOMPARE(QFile::exists(QStringLiteral("/fat16_image.img")), existedBefore);
}

void CliPipelineTest::aFileSizeLimitFailsTheWriteAndKeepsTheOldImage()
{
    writeFile(work.filePath("fat16_image.img"), "previous firmware");
    // The volume of a folder and a file is 258 KiB exactly; the firmware image is 64 bytes more.
    QVERIFY(QDir(work.path()).removeRecursively() && QDir().mkpath(work.filePath("s/sub")));
    writeFile(work.filePath("s/sub/a.txt"), "hi\n");
    writeFile(work.filePath("fat16_image.img"), "previous firmware");
    // bash counts `ulimit -f` in blocks of 1,024 bytes, so the limit is 258 × 1024 = 264192 bytes.
    // The volume just fits; the firmware image, 264256 bytes, goes past it.
    const Run run = shell(QStringLiteral("ulimit -f 258 && exec \"$CLI\" img s"));
    // The kernel also sends SIGXFSZ to a process that writes past this limit, and its default
    // action is to kill. A status of 1 rather than -1 shows that the program lived on to report
    // the error.
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(QLatin1String("File too large")), qPrintable(run.err));
    QCOMPARE(readAll(work.filePath("fat16_image.img")), QByteArray("previous firmware"));
    // No volume image of the failed command, and no temporary file left behind.
    QCOMPARE(QDir(work.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"fat16_image.img"});
}

void CliPipelineTest::anImageInAFolderThatTakesNoNewFileIsRefusedUntouched_data()
{
    QTest::addColumn<QString>("arguments");   // after "$CLI", run as nobody
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("reason");      // on standard error
    // The first two rows below would fail on their folder too: `bad` holds a name with a colon,
    // and `big` holds 2 MiB for a volume of 1 MiB. Expecting this reason for them as well pins the
    // order of the checks: the output's folder comes before the contents of the source.
    const QString noNewFile = QStringLiteral("its folder locked takes no new file (Permission denied)");
    QTest::newRow("bin, a name the volume refuses") << "bin bad -o locked/old.bin" << 1 << noNewFile;
    QTest::newRow("bin, a folder larger than the volume") << "bin big -o locked/old.bin --size 1M" << 1 << noNewFile;
    QTest::newRow("bin, a folder that would fit") << "bin site -o locked/old.bin" << 1 << noNewFile;
    // A bad option value is bad usage, refused before the output is even looked at.
    QTest::newRow("img, a rejected address")
        << "img site -o locked/old.img --bin scratch/v.bin --addr 0x09000000" << 2 << "--addr 0x09000000: a flash address";
    QTest::newRow("img, a firmware image that would fit")
        << "img site -o locked/old.img --bin scratch/v.bin" << 1 << noNewFile;
    // Here the roles are swapped: the firmware image could be written to `scratch`, and only the
    // volume beside it is refused. The whole command must still fail.
    QTest::newRow("img, its volume image") << "img site --bin locked/old.bin -o scratch/v.img" << 1 << noNewFile;
}

// `nobody` may write the old images but not their folder: no new file can be put in their
// place, so the build is refused before any work and the old bytes stay as they were.
void CliPipelineTest::anImageInAFolderThatTakesNoNewFileIsRefusedUntouched()
{
    QFETCH(QString, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, reason);
    // Permissions bind only a user other than root.
    if (::geteuid() != 0)
        QSKIP("needs root to run the command as another user (setpriv)");
    // The order of ownership and modes is the point of this script. The old images belong to
    // `nobody` and are writable, so overwriting them in place would succeed, while `locked` stays
    // with root at mode 555, so creating or renaming a file in it fails. The `X` in `a+rX` opens
    // folders for searching without making plain files executable, and `chmod 755 .` lets the
    // other user reach the work folder whatever the umask was.
    const Run run = shell(QStringLiteral(
        "chmod 755 . && mkdir locked scratch bad big && chown nobody scratch && touch 'bad/a:b' && "
        "truncate -s 2M big/f.bin && chmod -R a+rX site bad big && "
        "printf 'old volume' > locked/old.bin && printf 'old firmware' > locked/old.img && "
        "chown nobody locked/old.bin locked/old.img && chmod 644 locked/old.bin locked/old.img && chmod 555 locked && "
        "setpriv --reuid=65534 --regid=65534 --clear-groups \"$CLI\" %1").arg(arguments));
    // Placed before the checks because a failed QVERIFY2 returns from the function at once; the
    // folder gets its write permission back on every outcome.
    shell(QStringLiteral("chmod 755 locked"));
    QVERIFY2(run.exitCode == exitCode, qPrintable(run.err + run.out));
    QVERIFY2(run.err.contains(reason), qPrintable(run.err));
    QCOMPARE(readAll(work.filePath("locked/old.bin")), QByteArray("old volume"));
    QCOMPARE(readAll(work.filePath("locked/old.img")), QByteArray("old firmware"));
    QCOMPARE(QDir(work.filePath("locked")).entryList(QDir::Files | QDir::Hidden), (QStringList{"old.bin", "old.img"}));
    // `nobody` owns `scratch`, so the other output of the pair could have been written there. Its
    // absence shows that refusing one output stops both.
    QCOMPARE(QDir(work.filePath("scratch")).entryList(QDir::Files | QDir::Hidden), QStringList());
}

void CliPipelineTest::aFailedBuildKeepsBothOldImagesByteForByte_data()
{
    // The rows come mostly in pairs, the same broken source once for `bin` and once for `img`,
    // since `img` has two files to keep and `bin` one. Sources that cannot be built go in a tree
    // of their own, `t`, so `site` remains good for the first build.
    QTest::addColumn<QString>("script"); // run after old.bin and old.img were built from site
    const QString bin = QStringLiteral("exec \"$CLI\" bin t -o old.bin");
    const QString img = QStringLiteral("exec \"$CLI\" img t --bin old.bin -o old.img");
    // FAT compares names without regard to case, so the folders `D` and `d` are one name to the
    // volume though Linux keeps them apart.
    const QString twins = QStringLiteral("mkdir -p t/D t/d && echo a > t/D/a && echo b > t/d/b && ");
    QTest::newRow("bin, case twins") << twins + bin;
    QTest::newRow("img, case twins") << twins + img;
    const QString dot = QStringLiteral("mkdir t && echo a > t/a.txt && echo n > 't/notes.' && ");
    QTest::newRow("bin, a name ending in a dot") << dot + bin;
    QTest::newRow("img, a name ending in a dot") << dot + img;
    // truncate makes a sparse file, so the 130 MiB that overfill the volume take next to no room
    // on the machine running the test.
    const QString full = QStringLiteral("mkdir t && echo a > t/a.txt && truncate -s 130M t/huge.bin && ");
    QTest::newRow("bin, a full volume") << full + bin;
    QTest::newRow("img, a full volume") << full + img;
    // The limit lets the template in; the copy's data is what goes past it.
    const QString limit = QStringLiteral("mkdir t && head -c 400000 /dev/zero | tr '\\0' x > t/x.bin && ulimit -f 300 && ");
    // 300 blocks are 307200 bytes, and x.bin alone has 400000 bytes.
    QTest::newRow("bin, ulimit -f") << limit + bin;
    QTest::newRow("img, ulimit -f") << limit + img;
    // Only `-o` is wrong in this row and the next, while `--bin` names a perfectly writable file.
    // old.bin must still keep its bytes, so a new volume may not be put in place before the
    // firmware image is known to have somewhere to go.
    QTest::newRow("img, -o a folder") << QStringLiteral("mkdir out.img && exec \"$CLI\" img site --bin old.bin -o out.img");
    QTest::newRow("img, -o in a missing folder")
        << QStringLiteral("exec \"$CLI\" img site --bin old.bin -o missing/out.img");
    // `old.bin` and `./old.bin` differ as text but are one file. This row and the two after it ask
    // for both outputs in the same place, each hiding it better than the one before.
    QTest::newRow("img, --bin equal to -o") << QStringLiteral("exec \"$CLI\" img site --bin old.bin -o ./old.bin");
    QTest::newRow("img, --bin a link to -o")
        << QStringLiteral("ln -s old.img link.img && exec \"$CLI\" img site --bin link.img -o old.img");
    // Two hard links are equal names for one inode, and neither points to the other. Resolving
    // paths does not reveal this; only comparing the files themselves does.
    QTest::newRow("img, --bin a hard link to -o")
        << QStringLiteral("ln old.bin hard.bin && exec \"$CLI\" img site --bin hard.bin -o old.bin");
}

void CliPipelineTest::aFailedBuildKeepsBothOldImagesByteForByte()
{
    QFETCH(QString, script);
    writeFile(folder + QStringLiteral("/sub/page.html"), "<p></p>\n");
    QCOMPARE(shell(QStringLiteral("exec \"$CLI\" img site --bin old.bin -o old.img")).exitCode, 0);
    const QByteArray oldBin = readAll(work.filePath("old.bin"));
    const QByteArray oldImg = readAll(work.filePath("old.img"));
    // Keeps the byte comparisons at the end from passing on an empty or stunted file.
    QVERIFY(oldBin.size() > 260608);
    // This matters to the rows that build from `site` again. Without a change in the tree, a build
    // that wrongly replaced the old images might write the very same bytes and go unnoticed.
    writeFile(folder + QStringLiteral("/added.txt"), "a volume built now differs from the old one\n");

    const Run run = shell(script);

    QVERIFY2(run.exitCode == 1, qPrintable(run.err));
    // The log never claims an image, and its last word is what the build left as it was.
    const QStringList out = run.out.split('\n', Qt::SkipEmptyParts);
    QVERIFY2(!run.out.contains(QLatin1String("Image created successfully.")), qPrintable(run.out));
    // The prefix stops at "image" so that it matches a sentence about one old image as well as one
    // about several.
    QVERIFY2(!out.isEmpty() && out.last().startsWith(QLatin1String("No image was written; the old image")),
             qPrintable(run.out));
    QCOMPARE(readAll(work.filePath("old.bin")), oldBin);
    QCOMPARE(readAll(work.filePath("old.img")), oldImg);
    // Nothing else is left: no temporary, no partial image under another name.
    const QStringList left = QDir(work.path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
    // Filters for names that are not one of the four expected ones. The `$` inside each
    // alternative matters: `old.bin` is let through, but `old.bin.unfinished-0123456789ab` still
    // counts as a leftover. Only files are listed, so the folders the scripts make do not disturb
    // the check.
    QCOMPARE(left.filter(QRegularExpression("^(?!old\\.bin$|old\\.img$|link\\.img$|hard\\.bin$)")), QStringList());
}

// A value an option cannot take is bad usage, known before the folder is read: one sentence on
// standard error, nothing built, both old images and the folder as they were.
void CliPipelineTest::badOptionValuesAreRefusedBeforeAnyWork_data()
{
    QTest::addColumn<QString>("arguments");   // after "$CLI img site --bin old.bin -o old.img" or "$CLI bin site -o old.bin"
    QTest::addColumn<QString>("sentence");    // standard error's line
    // The trailing space ends the subcommand's name, and the test splits the row there to slip the
    // output options in between.
    const QString img = QStringLiteral("img ");
    const QString bin = QStringLiteral("bin ");
    const QString addressRule = QStringLiteral(": a flash address is 0x0800E000 to 0x08FFFFFF, written as 08 and six "
                                               "hexadecimal digits, with or without a leading 0x");
    QTest::newRow("img, an address of letters") << img + "--addr 0xZZ" << "--addr 0xZZ" + addressRule;
    // One below the lowest address accepted, 0x0800E000.
    QTest::newRow("img, an address below the lowest") << img + "--addr 0x0800DFFF" << "--addr 0x0800DFFF" + addressRule;
    QTest::newRow("img, an address beyond the flash") << img + "--addr 0x09000000" << "--addr 0x09000000" + addressRule;
    QTest::newRow("img, an address that passes the test but cannot be read")
        << img + "--addr 0x0x08200000"
        << "--addr 0x0x08200000: the address \"0x0x08200000\" cannot be read as a hexadecimal number";
    // 4G is 4294967296 bytes, a single byte over the limit.
    QTest::newRow("img, a volume too large for the header")
        << img + "--size 4G" << "--size 4G: a firmware image holds a volume of at most 4294967295 bytes";
    // 8000K is 8000 × 1024 = 8192000 bytes, below the smallest size quoted. The message gives all
    // three sizes in bytes so that they can be compared directly.
    QTest::newRow("bin, a size the width cannot have, in one unit")
        << bin + "--size 8000K --fat 16"
        << "--size 8000K: FAT16 with 2048-byte clusters cannot have 8192000 bytes: it takes sizes from 8402944 "
           "bytes to 134475264 bytes";
    // 3T is 3 × 1024³ = 3221225472K. A 32-bit count of 512-byte sectors ends at 4294967295, which
    // is 2147483647.5K, rounded down in the message.
    QTest::newRow("bin, more sectors than a boot sector counts")
        << bin + "--size 3T"
        << "--size 3T: a volume of 3221225472K has more sectors than a FAT boot sector can count (at most 2147483647K)";
    QTest::newRow("bin, free space no volume has")
        << bin + "--size auto --free 2T" << "--free 2T: no FAT volume has that much free space";
    // FAT12 numbers at most 4084 clusters. Even at 64 KiB each they come to about 255 MiB, short
    // of the 300 MiB asked for.
    QTest::newRow("bin, free space no FAT12 volume has")
        << bin + "--size auto --fat 12 --free 300M" << "--free 300M: no FAT12 volume has that much free space";
    QTest::newRow("img, free space past what a firmware image holds")
        << img + "--size auto --free 4G"
        << "--free 4G: no FAT volume of at most 4294967295 bytes (as much as a firmware image holds) has that much "
           "free space";
    // printf repeats its format once per argument, and `%.0s` prints nothing of the argument, so
    // this yields six times the two bytes of É. That is 12 bytes but 6 characters: a length check
    // that counted bytes would complain about the limit of 11 instead of the accented letters.
    QTest::newRow("bin, a label of six accented letters")
        << bin + "--size 1M --label \"$(printf '\\303\\211%.0s' 1 2 3 4 5 6)\""
        << QString::fromUtf8("--label \"ÉÉÉÉÉÉ\": a volume label holds printable ASCII characters only");
    // Twelve characters in 24 bytes. The sentence must say 12, and the length is reported ahead of
    // the letters not being ASCII.
    QTest::newRow("bin, a label of twelve accented letters counted as characters")
        << bin + "--size 1M --label \"$(printf '\\303\\211%.0s' 1 2 3 4 5 6 7 8 9 10 11 12)\""
        << QString::fromUtf8("--label \"ÉÉÉÉÉÉÉÉÉÉÉÉ\": a volume label holds at most 11 characters, "
                             "\"ÉÉÉÉÉÉÉÉÉÉÉÉ\" has 12");
}

void CliPipelineTest::badOptionValuesAreRefusedBeforeAnyWork()
{
    QFETCH(QString, arguments);
    QFETCH(QString, sentence);
    QCOMPARE(shell(QStringLiteral("exec \"$CLI\" img site --bin old.bin -o old.img")).exitCode, 0);
    const QByteArray oldBin = readAll(work.filePath("old.bin"));
    const QByteArray oldImg = readAll(work.filePath("old.img"));
    const QStringList before = QDir(work.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System);
    const QString outputs = arguments.startsWith(QLatin1String("img")) ? QStringLiteral(" site --bin old.bin -o old.img ")
                                                                      : QStringLiteral(" site -o old.bin ");
    // Everything before the first space is the subcommand, the rest its options. "img --addr 0xZZ"
    // becomes `img site --bin old.bin -o old.img --addr 0xZZ`.
    const int split = arguments.indexOf(QLatin1Char(' '));

    const Run run = shell(QStringLiteral("exec \"$CLI\" ") + arguments.left(split) + outputs + arguments.mid(split + 1));

    QCOMPARE(run.exitCode, 2);
    // Compared whole rather than searched, so a second line or a usage text after the sentence
    // would fail the row.
    QCOMPARE(run.err, "Error: " + sentence + "\n");
    QCOMPARE(run.out, QString());
    QCOMPARE(QDir(work.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System), before);
    QCOMPARE(readAll(work.filePath("old.bin")), oldBin);
    QCOMPARE(readAll(work.filePath("old.img")), oldImg);
}

// Free space more clusters of the usual size than the width can number: the volume takes larger
// clusters rather than saying the folder does not fit. The images are sparse.
void CliPipelineTest::autoSizeTakesTheClustersTheFreeSpaceAskedNeeds_data()
{
    QTest::addColumn<QString>("options");
    QTest::addColumn<qint64>("freeBytes");
    // With at most 4084 clusters, 100 MiB needs more than 25675 bytes in each: clusters of 16 KiB
    // reach only about 64 MiB, so 32 KiB is the smallest power of two that will do.
    QTest::newRow("FAT12, 100M free") << "--fat 12 --free 100M" << (qint64(100) << 20);
    // Chosen just past an edge: 65524 clusters of 16 KiB are 1073545216 bytes, slightly under the
    // 1073741824 asked for, so the clusters have to be 32 KiB.
    QTest::newRow("FAT16, 1G free") << "--fat 16 --free 1G" << (qint64(1) << 30);
}

void CliPipelineTest::autoSizeTakesTheClustersTheFreeSpaceAskedNeeds()
{
    QFETCH(QString, options);
    QFETCH(qint64, freeBytes);
    // `fsck.fat -n` only reads, and a volume it finds fault with stops the chain before `info`.
    // Its output lands in run.out as well, so the pattern below has to be specific enough to match
    // the line of `info`.
    const Run run = shell("\"$CLI\" bin site -o v.bin --size auto " + options + " && fsck.fat -n v.bin && exec \"$CLI\" info v.bin");
    QVERIFY2(run.exitCode == 0, qPrintable(run.err + run.out));
    const QRegularExpressionMatch free
        = QRegularExpression(QStringLiteral("\\d+ free \\((\\d+) bytes free\\)")).match(run.out);
    QVERIFY2(free.hasMatch(), qPrintable(run.out));
    // More is fine, since free space comes in whole clusters; less would break the promise made by
    // `--free`.
    QVERIFY2(free.captured(1).toLongLong() >= freeBytes, qPrintable(run.out));
}

// A build killed on a file system without unnamed files leaves its named new file; the next
// build of that image removes it, but never one that a running build still holds.
void CliPipelineTest::anUnfinishedImageNoBuildHoldsIsRemovedByTheNextBuild()
{
    // Three leftovers that differ in one respect each: this one belongs to out.bin and is
    // unlocked, the second belongs to out.bin but is locked, and the third is unlocked but belongs
    // to another image. Only the first may go.
    const QString abandoned = work.filePath("out.bin.unfinished-0123456789ab");
    const QString held = work.filePath("out.bin.unfinished-ba9876543210");
    const QString otherImage = work.filePath("other.bin.unfinished-0123456789ab");
    for (const QString &path : {abandoned, held, otherImage})
        writeFile(path, "part of a volume");
    // Plays the part of a running build. A flock lasts as long as the open file does, so `holder`
    // has to stay open until the command has finished.
    QFile holder(held);
    QVERIFY(holder.open(QIODevice::ReadOnly));
    // An exclusive flock needs no write access, so the read-only handle is enough. LOCK_NB makes a
    // lock that is already taken fail the test rather than stall it.
    QCOMPARE(::flock(holder.handle(), LOCK_EX | LOCK_NB), 0);

    // The removal is one of the debugging lines, which --verbose shows.
    const Run run = shell(QStringLiteral("exec \"$CLI\" bin site -o out.bin --verbose"));

    QCOMPARE(run.exitCode, 0);
    QVERIFY(!QFile::exists(abandoned));
    QVERIFY2(run.err.contains(QStringLiteral("Removed out.bin.unfinished-0123456789ab, left by a build that did not finish")),
             qPrintable(run.err));
    QVERIFY(QFile::exists(held));
    QVERIFY(QFile::exists(otherImage));
    QVERIFY(QFile::exists(work.filePath("out.bin")));
}

void CliPipelineTest::pathsThatAreNotUtf8AreTakenByteForByte()
{
    // Octal 351 is é in Latin-1 and, on its own, not valid UTF-8. The names are made and removed
    // inside bash, which passes bytes through unchanged; the volume is copied to an ASCII name so
    // that the checks below can open it through a QString.
    const Run run = shell(QStringLiteral("mkdir \"$(printf 'caf\\351')\" && cp site/index.html \"$(printf 'caf\\351')/\" && "
                                         "\"$CLI\" bin \"$(printf 'caf\\351')\" -o \"$(printf 'out\\351.bin')\" && "
                                         "cp \"$(printf 'out\\351.bin')\" copy.bin && "
                                         "rm -r \"$(printf 'caf\\351')\" \"$(printf 'out\\351.bin')\""));
    QVERIFY2(run.exitCode == 0, qPrintable(run.err + run.out));
    // EF BF BD is the UTF-8 form of the replacement character. A file of this name would mean that
    // the path had been decoded to text and encoded again on its way to the disk.
    QVERIFY(!QFile::exists(work.filePath(QString::fromUtf8("out\xef\xbf\xbd.bin"))));
    const real_readers::Result fsck = real_readers::fsck(work.filePath("copy.bin"));
    QVERIFY2(fsck.exitCode == 0, qPrintable(fsck.output));
    QVERIFY(real_readers::mdirTree(work.filePath("copy.bin")).contains("index.html"));
}

void CliPipelineTest::failureReasonsAlsoReachStandardError_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("reason");
    QTest::newRow("missing folder") << "exec \"$CLI\" bin absent" << "The folder address does not exist";
    QTest::newRow("name already there")
        << "mkdir -p 'site/System Volume Information' && echo x > 'site/System Volume Information/WPSettings.dat' && "
           "exec \"$CLI\" img site"
        << "The destination ./System Volume Information/WPSettings.dat already exists.";
    QTest::newRow("not a volume") << "echo hello > x.bin && exec \"$CLI\" ls x.bin" << "Cannot list this image: ";
    // The new volume is read through a descriptor until it is put in place; the user named v.bin.
    QTest::newRow("a volume too large for a firmware image, by its name")
        << "truncate -s 4G blank.bin && mkfs.fat -F 32 blank.bin >/dev/null && "
           "exec \"$CLI\" img site --template blank.bin --bin v.bin"
        << "Error: v.bin is too large for a firmware image, which holds a volume of at most 4294967295 bytes";
    // 2000K free fits a FAT12 volume of 512-byte clusters alone, not beside the folder's 100K.
    QTest::newRow("free space asked beside a folder that does not fit")
        << "head -c 102400 /dev/zero > site/zeros.bin && "
           "exec \"$CLI\" bin site --size auto --fat 12 --cluster-size 512 --free 2000K"
        << "Error: the folder with 2000K of free space does not fit in any FAT12 volume with clusters of that size";
    // Descriptor 9 survives the final `exec`, so the lock taken on it is still held while the
    // program runs. The program opens the image anew, and flock treats that as a different holder
    // even within one process, so it finds the image locked.
    QTest::newRow("an image being built")
        << "\"$CLI\" bin site && exec 9<fat16_image.bin && flock -x 9 && exec \"$CLI\" ls fat16_image.bin"
        << "An image is being built; scan again when it has finished.";
}

void CliPipelineTest::failureReasonsAlsoReachStandardError()
{
    QFETCH(QString, script);
    QFETCH(QString, reason);
    const Run run = shell(script);
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(reason), qPrintable(run.err));
}

void CliPipelineTest::sourceDateEpochMakesCheckoutsInAnyTimeZoneBuildAlike()
{
    // Two checkouts of one tree made at different times: an old file keeps its date, everything
    // the checkout touched is later than SOURCE_DATE_EPOCH and takes it.
    const QString checkout = QStringLiteral(
        "mkdir -p $1/docs && printf 'same\\n' > $1/docs/a.txt && printf 'old\\n' > $1/old.txt && "
        "touch -d @1500000000 $1/old.txt && touch -d @$2 $1/docs/a.txt $1/docs $1; ");
    // The time zones are 14 hours apart, so any use of local time would make the `cmp` calls fail.
    // In `checkout`, `$1` is the folder and `$2` its time; the folders are touched last because
    // creating files in them changes their dates.
    const Run run = shell(QStringLiteral("checkout() { ") + checkout + QStringLiteral("}; "
        "checkout one 1750000000 && checkout two 1800000000 && export SOURCE_DATE_EPOCH=1700000000 && "
        "TZ=JST-9 \"$CLI\" img one -o one.img --bin one.bin && TZ=EST+5 \"$CLI\" img two -o two.img --bin two.bin && "
        "cmp one.bin two.bin && cmp one.img two.img && TZ=UTC0 mdir -i one.bin ::/ ::/docs"));
    QVERIFY2(run.exitCode == 0, qPrintable(run.err + run.out));
    // 1500000000 is 2017-07-14 02:40:00 UTC. It lies before SOURCE_DATE_EPOCH, so it is stored as
    // it is.
    QVERIFY2(run.out.contains(QRegularExpression(QStringLiteral("OLD +TXT +4 2017-07-14 +2:40"))), qPrintable(run.out));
    // 1700000000 is 2023-11-14 22:13:20 UTC. The file was touched at 1750000000, which is later,
    // so it is capped to this.
    QVERIFY2(run.out.contains(QRegularExpression(QStringLiteral("A +TXT +5 2023-11-14 +22:13"))), qPrintable(run.out));
    QVERIFY2(run.out.contains(QRegularExpression(QStringLiteral("DOCS +<DIR> +2023-11-14 +22:13"))), qPrintable(run.out));
}

void CliPipelineTest::sourceDateEpochThatIsNotANumberStopsTheBuild()
{
    const Run run = shell(QStringLiteral("SOURCE_DATE_EPOCH=yesterday exec \"$CLI\" bin site"));
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(QLatin1String("SOURCE_DATE_EPOCH is \"yesterday\"")), qPrintable(run.err));
    // The default output name, since the command gives no `-o`.
    QVERIFY(!QFile::exists(work.filePath("fat16_image.bin")));
}

void CliPipelineTest::infoRefusesAFifoAtOnce()
{
    // Opening a FIFO for reading waits for a writer that never comes here, so the program has to
    // look at the file's type before it opens it in the ordinary way.
    const Run run = shell(QStringLiteral("mkfifo in.fifo && exec \"$CLI\" info in.fifo"));
    QCOMPARE(run.exitCode, 1);
    QVERIFY2(run.err.contains(QLatin1String("in.fifo is not a regular file")), qPrintable(run.err));
}

void CliPipelineTest::infoReadsAHugeFileInPiecesAndCatchesItsLength()
{
    // A 3 GiB sparse file whose header declares a payload of 0 bytes.
    const QString huge = work.filePath("huge.img");
    {
        // The inner block closes the file when it ends, so the header is on disk before the
        // command looks at it. Past the first four bytes everything is zero, including the
        // declared length, and resize() extends the file without writing data.
        QFile file(huge);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QByteArray header(64, '\0');
        header.replace(0, 4, QByteArray::fromHex("9FFFFFA0"));
        file.write(header);
        QVERIFY(file.resize(qint64(3) << 30));
    }
    const Run run = shell(QStringLiteral("exec \"$CLI\" info huge.img"));
    QCOMPARE(run.exitCode, 1);
    // 3 GiB is 3221225472 bytes; less the 64 of the header, 3221225408 remain as payload.
    QVERIFY2(run.out.contains(QLatin1String("img_len: 0 (payload 3221225408 bytes, MISMATCH)")), qPrintable(run.out));

    rusage children {};
    // For children, ru_maxrss is the largest single process waited for so far, not a sum and not
    // just the last one. The limit of 64 MiB therefore also covers the commands of the tests that
    // ran before this one, and a hungry command added earlier would fail here.
    QCOMPARE(getrusage(RUSAGE_CHILDREN, &children), 0);
    QVERIFY2(children.ru_maxrss < 64 * 1024, qPrintable(QString::number(children.ru_maxrss))); // KiB
}

// The manual page's table of exit statuses: one row per kind of failure that a command can meet,
// each with the reason standard error gives. (Writing to a closed or read-only volume is the
// engine's own misuse, out of a command's reach.)
void CliPipelineTest::exitStatusFollowsTheKindOfFailure_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("reason");   // on standard error; empty: none
    // The one row for success. Its empty reason demands that standard error stay silent.
    QTest::newRow("done") << "exec \"$CLI\" bin site" << 0 << "";
    QTest::newRow("not found: the folder") << "exec \"$CLI\" bin absent" << 1 << "The folder address does not exist";
    QTest::newRow("exists: a name the volume already has")
        << "mkdir -p 'site/System Volume Information' && touch 'site/System Volume Information/WPSettings.dat' && "
           "exec \"$CLI\" bin site"
        << 1 << "The destination ./System Volume Information/WPSettings.dat already exists.";
    QTest::newRow("name refused") << "touch 'site/a:b' && exec \"$CLI\" bin site" << 1 << "which FAT names cannot hold";
    QTest::newRow("no space") << "truncate -s 2M site/big.bin && exec \"$CLI\" bin site --size 1M" << 1
                              << "not enough free space for ./big.bin";
    QTest::newRow("not a volume") << "echo hello > x.bin && exec \"$CLI\" info x.bin" << 1
                                  << "is neither a firmware image (bad magic) nor a FAT volume";
    QTest::newRow("damaged volume: cut short")
        << "\"$CLI\" bin site -o v.bin >/dev/null && head -c 200000 v.bin > cut.bin && exec \"$CLI\" extract cut.bin out"
        << 1 << "the image is cut short; --force extracts what it holds";
    QTest::newRow("wrong type: a file for the folder") << "exec \"$CLI\" bin site/index.html" << 1 << "not a directory";
    // 4G is 4294967296 bytes, one more than the 32-bit size field of a FAT directory entry can
    // hold. The file is sparse.
    QTest::newRow("too large: a file of 4 GiB") << "truncate -s 4G site/huge.bin && exec \"$CLI\" bin site" << 1
                                                 << "a FAT file holds at most 4 GiB less one byte";
    QTest::newRow("host: an output folder that is missing") << "exec \"$CLI\" bin site -o missing/v.bin" << 1
                                                             << "missing/v.bin";
    QTest::newRow("bad setting: SOURCE_DATE_EPOCH") << "SOURCE_DATE_EPOCH=yesterday exec \"$CLI\" bin site" << 1
                                                    << "SOURCE_DATE_EPOCH is \"yesterday\"";
    // From here on the status is 2: the command line itself is wrong, whereas the rows with 1 had
    // a proper command that could not be carried out.
    QTest::newRow("bad usage: an unknown option") << "exec \"$CLI\" bin site --fast" << 2
                                                  << "The following argument was not expected: --fast";
    QTest::newRow("bad usage: an option value") << "exec \"$CLI\" img site --addr 0x09000000" << 2
                                                << "--addr 0x09000000: a flash address";
}

void CliPipelineTest::exitStatusFollowsTheKindOfFailure()
{
    QFETCH(QString, script);
    QFETCH(int, exitCode);
    QFETCH(QString, reason);
    const Run run = shell(script);
    QVERIFY2(run.exitCode == exitCode, qPrintable(QString::number(run.exitCode) + ": " + run.err));
    // Every text contains the empty string, so without this branch the row that expects silence
    // would pass whatever was printed.
    if (reason.isEmpty())
        QCOMPARE(run.err, QString());
    else
        QVERIFY2(run.err.contains(reason), qPrintable(run.err));
}

QTEST_GUILESS_MAIN(CliPipelineTest)
#include "CliPipelineTest.moc"
