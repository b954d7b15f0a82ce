#include "DroppedItem.h"

#include <QDir>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

DroppedItem DroppedItem::from(const QMimeData *data)
{
    if (!data || !data->hasUrls())
        return {};
    // Several items at once have no single meaning here.
    const QList<QUrl> urls = data->urls();
    if (urls.size() != 1 || !urls.first().isLocalFile())
        return {};

    // A file manager may end a folder's address with a slash; the folder chooser never does.
    const QString path = QDir::cleanPath(urls.first().toLocalFile());
    const QFileInfo info(path);
    if (info.isDir())
        return {Kind::Folder, path};
    const QString suffix = info.suffix();
    if (info.isFile()
        && (suffix.compare(QLatin1String("bin"), Qt::CaseInsensitive) == 0
            || suffix.compare(QLatin1String("img"), Qt::CaseInsensitive) == 0))
        return {Kind::ImageFile, path};
    return {};
}
