#pragma once

#include <QByteArray>
#include <QString>

// Host files for the Qt test suites.
namespace testfiles {

// Writes `bytes` to `path`, creating its folders; a file that cannot be written ends the test run.
void writeFile(const QString &path, const QByteArray &bytes);

// The file's bytes, or nothing when it cannot be read.
QByteArray readAll(const QString &path);

} // namespace testfiles
