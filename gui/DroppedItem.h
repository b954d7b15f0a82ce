#pragma once

#include <QString>

class QMimeData;

// What a drag onto the window carries, as the window takes it: one local folder, or one local
// volume or firmware image file (.bin, .img). Anything else is nothing the window takes.
struct DroppedItem
{
    enum class Kind { Nothing, Folder, ImageFile };

    Kind kind = Kind::Nothing;
    QString path;

    static DroppedItem from(const QMimeData *data);
};
