/*
 * Reads one folder with opendir and readdir and turns each name except . and .. into a TreeEntry,
 * in the order readdir gives. Subfolders are not entered here; the descend flag tells the caller
 * which ones to ask for next. A failure to open or read becomes an exception carrying the errno
 * text.
 */
#include "HostFolder.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <stdexcept>

namespace HostFolder {
namespace {

std::runtime_error readFailure(const QString &path, int error)
{
    const QString reason = QStringLiteral("cannot read the folder %1: %2")
                               .arg(path, QString::fromLocal8Bit(std::strerror(error)));
    return std::runtime_error(reason.toStdString());
}

bool isDotOrDotDot(const char *name)
{
    return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

TreeEntry entryFor(const QString &folder, const QString &name)
{
    const QString address = folder.endsWith(QLatin1Char('/')) ? folder + name
                                                              : folder + QLatin1Char('/') + name;
    const QFileInfo info(address); // follows links, as the file and directory tests must
    const bool descend = !info.isFile() && info.isDir();
    // The canonical path lets TreeListing recognise a link back to a folder it is already inside.
    return TreeEntry{name, descend, address, descend ? info.canonicalFilePath() : QString()};
}

} // namespace

QVector<TreeEntry> entries(const QString &path)
{
    std::unique_ptr<DIR, int (*)(DIR *)> dir(::opendir(QFile::encodeName(path).constData()), &::closedir);
    if (!dir)
        throw readFailure(path, errno);

    QVector<TreeEntry> found;
    errno = 0;
    while (const dirent *raw = ::readdir(dir.get())) {
        if (!isDotOrDotDot(raw->d_name))
            found.append(entryFor(path, QFile::decodeName(raw->d_name)));
        // The file queries in entryFor can leave errno set, which after the last entry would pass
        // for a read failure.
        errno = 0;
    }
    // readdir gives nullptr both at the end and on failure; only errno tells them apart.
    if (errno != 0)
        throw readFailure(path, errno);
    return found;
}

} // namespace HostFolder
