/*
 * Runs outside FAT readers on an image file and turns what they print into values a test can
 * compare. The tool wrappers build their arguments and go through run, which supplies the
 * environment, merges both output streams and reports a program that failed to start, ran too long
 * or crashed as exit code -1. fsck and mcopy also work in a temporary folder, which is removed
 * when they return.
 */
#include "RealReaders.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace real_readers {
namespace {

constexpr qint64 declaredVolumeSize = 120569856;

QProcessEnvironment mtoolsEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // insert replaces whatever the user's own environment holds for these two variables, so a
    // personal setting cannot change a result; everything else is inherited.
    env.insert(QStringLiteral("MTOOLS_SKIP_CHECK"), QStringLiteral("1"));
    env.insert(QStringLiteral("MTOOLS_NO_VFAT"), QStringLiteral("0"));
    return env;
}

} // namespace

Result run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProcessEnvironment(mtoolsEnvironment());
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    Result result;
    // Ten seconds to start and two minutes to finish. Past either limit the result keeps its
    // default exit code of -1, and destroying the QProcess on return kills a program still
    // running.
    if (!process.waitForStarted(10000) || !process.waitForFinished(120000)) {
        result.output = QStringLiteral("%1 did not run: %2").arg(program, process.errorString());
        return result;
    }
    // exitCode() means nothing after a crash, so -1 keeps one from passing as success.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.output = QString::fromUtf8(process.readAll());
    return result;
}

Result fsck(const QString &image)
{
    QTemporaryDir dir;
    const QString copy = dir.filePath(QStringLiteral("padded.bin"));
    if (!QFile::copy(image, copy))
        return {-1, QStringLiteral("cannot copy %1").arg(image)};
    QFile padded(copy);
    // Only a shorter copy grows: one of 1000000 bytes gains 119569856 more, while one already long
    // enough keeps its size.
    if (padded.size() < declaredVolumeSize && !padded.resize(declaredVolumeSize))
        return {-1, QStringLiteral("cannot pad %1").arg(copy)};
    // A normal user's PATH on Debian has no sbin folders.
    QString program = QStandardPaths::findExecutable(QStringLiteral("fsck.fat"));
    if (program.isEmpty())
        program = QStandardPaths::findExecutable(QStringLiteral("fsck.fat"), {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
    // When neither search finds the program, the bare name still goes to run, whose failed start
    // then supplies the reason.
    return run(program.isEmpty() ? QStringLiteral("fsck.fat") : program, {QStringLiteral("-n"), copy});
}

QStringList mdirTree(const QString &image)
{
    const Result listing = run(QStringLiteral("mdir"),
                               {QStringLiteral("-i"), image, QStringLiteral("-/"), QStringLiteral("-a"),
                                QStringLiteral("-b"), QStringLiteral("::/")});
    QStringList paths;
    for (QString line : listing.output.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        line = line.trimmed();
        if (line.startsWith(QLatin1String("::/")))
            line = line.mid(3);
        // Folders lose their closing slash, so "::/docs/" becomes "docs" beside "docs/a.txt"; a
        // bare "::/" ends up empty and is dropped.
        while (line.endsWith(QLatin1Char('/')))
            line.chop(1);
        if (!line.isEmpty())
            paths << line;
    }
    paths.sort();
    return paths;
}

QByteArray mcopy(const QString &image, const QString &pathInVolume)
{
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("out"));
    const Result copied = run(QStringLiteral("mcopy"),
                              {QStringLiteral("-n"), QStringLiteral("-i"), image,
                               QStringLiteral("::/") + pathInVolume, out});
    QFile file(out);
    // The exit code is checked first, so a partly written file from a failed copy is not returned.
    if (copied.exitCode != 0 || !file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

Result device(const QString &image, const QString &folder, bool withTemplate)
{
    if (QStringLiteral(TARNWICK_DEVICE_JUDGE).isEmpty())
        return {0, QStringLiteral("the device's FAT library is left out of this build")};
    QStringList arguments{QStringLiteral(TARNWICK_DEVICE_JUDGE), QStringLiteral("read"), image, folder};
    if (withTemplate)
        arguments << QStringLiteral("--template") << QStringLiteral(TARNWICK_TEMPLATE_PATH);
    return run(QStringLiteral(TARNWICK_NODE_PROGRAM), arguments);
}

} // namespace real_readers
