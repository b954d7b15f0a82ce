#pragma once

#include <QString>
#include <QStringList>

// The FAT readers no one here wrote, run as the judges of our images.
namespace real_readers {

struct Result
{
    int exitCode = -1;
    QString output; // standard output and standard error together
};

// Runs a program to its end with a generous timeout.
Result run(const QString &program, const QStringList &arguments);

// `fsck.fat -n` on a copy of `image` padded to the size its boot sector declares.
Result fsck(const QString &image);

// `mdir -/ -a -b` of the whole volume: one path per line, sorted, directories included.
QStringList mdirTree(const QString &image);

// The bytes `mcopy` reads out of `pathInVolume` (e.g. "docs/a.txt").
QByteArray mcopy(const QString &image, const QString &pathInVolume);

// The device's FAT library (tests/device) reads `image` and compares it with `folder`, plus the
// blank template's own entries unless `withTemplate` is false. Exit code 0 when they agree; the
// output lists every difference. A build without the judge (TARNWICK_DEVICE_JUDGE=OFF) agrees.
Result device(const QString &image, const QString &folder, bool withTemplate = true);

} // namespace real_readers
