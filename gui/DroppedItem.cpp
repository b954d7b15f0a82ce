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
    // The scan tells a volume, a firmware image and a partitioned disk apart by their bytes, not
    // by the name's suffix: any regular file it can read is worth its verdict. A pipe or a device
    // would hold the scan, and a file it cannot open would only be refused later.
    if (info.isFile() && info.isReadable())
        return {Kind::ImageFile, path};
    return {};
}
