#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QVector>

// Assembles a Windows .ico file: a directory of images, each stored either as a DIB (colour
// bits plus a 1-bit transparency mask) or as a PNG.
class IcoWriter
{
public:
    // Stores `image` as a DIB of `bitsPerPixel` (1, 4, 8, 24 or 32). Indexed depths need an
    // Indexed8 image whose colour table fits the depth. The mask keeps the pixels that are at
    // least half opaque in `shape`, an image of the same size; the rest shows the desktop.
    void addBitmap(const QImage &image, int bitsPerPixel, const QImage &shape);
    // Stores a 32-bit image PNG-compressed, the form large icons take.
    void addPng(const QImage &image);

    QByteArray fileBytes() const;
    // Throws std::runtime_error with the path and the reason when the file cannot be written.
    void save(const QString &path) const;

private:
    struct Entry
    {
        int width;
        int height;
        int colourCount; // palette size below 8 bits per pixel, else 0
        int bitsPerPixel;
        QByteArray data;
    };

    QVector<Entry> entries;
};
