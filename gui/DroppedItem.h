#pragma once

#include <QString>

class QMimeData;

// What a drag onto the window carries, as the window takes it: one local folder, or one local
// regular file that can be read, for the scan (a volume, firmware or disk image by its bytes,
// whatever its name). Anything else is nothing the window takes.
struct DroppedItem
{
    enum class Kind { Nothing, Folder, ImageFile };

    Kind kind = Kind::Nothing;
    QString path;

    static DroppedItem from(const QMimeData *data);
};
