#include "ImageScan.h"

#include "ImageFileLock.h"
#include "TreeListing.h"
#include "Volume.h"

#include <QFile>
#include <QFileInfo>

#include <exception>
#include <utility>

namespace {

QString inside(const QString &directory, const QString &name)
{
    return directory.endsWith(QLatin1Char('/')) ? directory + name : directory + QLatin1Char('/') + name;
}

} // namespace

const QString ImageScan::buildRunningSentence =
    QStringLiteral("An image is being built; scan again when it has finished.");

ImageScan::ImageScan(LineSink writeLine)
    : writeLine(std::move(writeLine))
{
}

ImageScan::Outcome ImageScan::scan_image(const QString &path) const
{
    // A build holds its image exclusively until it ends; a half-written volume is not listed.
    const ImageFileLock lock(path, ImageFileLock::Mode::Shared);
    if (lock.inUse()) {
        writeLine(buildRunningSentence);
        return Outcome::Busy;
    }

    writeLine(path);
    if (!lock.isHeld()) {
        reportUnreadable(lock.reason());
        return Outcome::Unreadable;
    }
    try {
        fat::Volume volume(QFile::encodeName(path).toStdString(), fat::Volume::Access::ReadOnly);
        fs_scan(volume, QStringLiteral("./"));
        volume.close();
    } catch (const std::exception &e) {
        reportUnreadable(QString::fromUtf8(e.what()));
        return Outcome::Unreadable;
    }
    return Outcome::Listed;
}

void ImageScan::fs_scan(const fat::Volume &volume, const QString &path, const QString &symbol) const
{
    const auto entries = [&volume](const QString &directory) {
        QVector<TreeEntry> found;
        for (const fat::DirectoryEntry &entry : volume.list(directory.toStdString())) {
            const QString name = QString::fromStdString(entry.name);
            // Anything the volume does not call a file is looked into, as a directory would be.
            found.append(TreeEntry{name, entry.type != fat::EntryType::File, inside(directory, name), QString()});
        }
        return found;
    };
    TreeListing(entries, writeLine).list(path, symbol);
}

void ImageScan::reportUnreadable(const QString &reason) const
{
    // The path line stands just above, and the reason names the file again.
    writeLine(QStringLiteral("Cannot list this image: ") + reason);
}
