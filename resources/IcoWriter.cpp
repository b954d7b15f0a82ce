/*
 * Builds a Windows icon file in memory and writes it to disk. Each added image is encoded at once
 * into a finished payload, either an uncompressed bitmap with a transparency mask or a whole PNG,
 * and kept in a shared list. The file bytes are then assembled from that list: header, directory,
 * and the payloads in the order they were added. Saving writes what the list holds at that moment,
 * so images have to be added first.
 */
#include "IcoWriter.h"

#include <QBuffer>
#include <QDataStream>
#include <QFile>

#include <stdexcept>

namespace {

constexpr int kDirectoryHeaderSize = 6;
constexpr int kDirectoryEntrySize = 16;
constexpr int kInfoHeaderSize = 40;

// Bytes in one row, padded to a multiple of four as DIB rows must be. A 48-pixel row at 1 bit
// gives 79 / 32 = 2 words, so 8 bytes.
int rowStride(int width, int bitsPerPixel)
{
    return (width * bitsPerPixel + 31) / 32 * 4;
}

// Sets pixel x of a packed row to `value`, the leftmost pixel in the highest bits.
void putPackedPixel(uchar *row, int x, int bitsPerPixel, uint value)
{
    const int bit = x * bitsPerPixel;
    // At 4 bits, pixel 5 starts at bit 20: byte 2, shift 0, the low half. The value is ORed in, so
    // the row must start zeroed, and the depth must divide 8 or a pixel would straddle two bytes.
    const int shift = 8 - bitsPerPixel - bit % 8;
    row[bit / 8] = uchar(row[bit / 8] | (value << shift));
}

// Depths up to 8 store palette indices and ignore `shape`; 24 and 32 store blue, green, red. At 32
// bits hidden pixels keep their colour, since the alpha byte is stored with them.
QByteArray colourBits(const QImage &image, int bitsPerPixel, const QImage &shape)
{
    const int stride = rowStride(image.width(), bitsPerPixel);
    QByteArray bits(stride * image.height(), '\0');
    for (int y = 0; y < image.height(); ++y) {
        // DIB rows run bottom-up.
        auto *row = reinterpret_cast<uchar *>(bits.data()) + stride * (image.height() - 1 - y);
        for (int x = 0; x < image.width(); ++x) {
            if (bitsPerPixel <= 8) {
                putPackedPixel(row, x, bitsPerPixel, uint(image.pixelIndex(x, y)));
                continue;
            }
            const QRgb rgb = image.pixel(x, y);
            // A pixel the mask hides must be black, or it would be XORed onto the desktop.
            const bool hidden = qAlpha(shape.pixel(x, y)) < 128;
            uchar *px = row + x * (bitsPerPixel / 8);
            px[0] = hidden && bitsPerPixel == 24 ? 0 : uchar(qBlue(rgb));
            px[1] = hidden && bitsPerPixel == 24 ? 0 : uchar(qGreen(rgb));
            px[2] = hidden && bitsPerPixel == 24 ? 0 : uchar(qRed(rgb));
            if (bitsPerPixel == 32)
                px[3] = uchar(qAlpha(rgb));
        }
    }
    return bits;
}

// A set bit marks a transparent pixel. The alpha threshold must stay equal to the one in
// colourBits, or pixels blacked out there would still be drawn.
QByteArray maskBits(const QImage &shape)
{
    const int stride = rowStride(shape.width(), 1);
    QByteArray bits(stride * shape.height(), '\0');
    for (int y = 0; y < shape.height(); ++y) {
        auto *row = reinterpret_cast<uchar *>(bits.data()) + stride * (shape.height() - 1 - y);
        for (int x = 0; x < shape.width(); ++x)
            if (qAlpha(shape.pixel(x, y)) < 128)
                putPackedPixel(row, x, 1, 1);
    }
    return bits;
}

} // namespace

void IcoWriter::addBitmap(const QImage &image, int bitsPerPixel, const QImage &shape)
{
    const bool indexed = bitsPerPixel <= 8;
    const int paletteSize = indexed ? 1 << bitsPerPixel : 0;
    // An index beyond the palette would spill into neighbouring pixels when packed.
    if (indexed && (image.format() != QImage::Format_Indexed8 || image.colorCount() > paletteSize))
        throw std::logic_error("an indexed icon image needs an Indexed8 image that fits its palette");
    if (shape.size() != image.size())
        throw std::logic_error("the icon's shape differs in size from its image");

    const QImage source = indexed ? image : image.convertToFormat(QImage::Format_ARGB32);
    const QByteArray colour = colourBits(source, bitsPerPixel, shape);
    const QByteArray mask = maskBits(shape.convertToFormat(QImage::Format_ARGB32));

    QByteArray dib;
    QDataStream out(&dib, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out << quint32(kInfoHeaderSize) << qint32(image.width())
        << qint32(image.height() * 2) // colour bits and mask stacked
        << quint16(1) << quint16(bitsPerPixel) << quint32(0) // planes, depth, uncompressed
        << quint32(colour.size() + mask.size()) << qint32(0) << qint32(0)
        << quint32(0) << quint32(0); // colours used and important: all
    // The header's zero colour count promises a full table, so a 4-bit image with 10 colours still
    // gets 16 entries, the last six black. A shorter table would shift the colour bits.
    for (int i = 0; i < paletteSize; ++i) {
        const QRgb rgb = i < source.colorCount() ? source.color(i) : qRgb(0, 0, 0);
        out << quint8(qBlue(rgb)) << quint8(qGreen(rgb)) << quint8(qRed(rgb)) << quint8(0);
    }
    out.writeRawData(colour.constData(), colour.size());
    out.writeRawData(mask.constData(), mask.size());

    entries.append({image.width(), image.height(), indexed ? paletteSize : 0, bitsPerPixel, dib});
}

// The PNG carries its own header and alpha, so no mask is added.
void IcoWriter::addPng(const QImage &image)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.convertToFormat(QImage::Format_ARGB32).save(&buffer, "PNG"))
        throw std::runtime_error("the PNG encoder refused the icon image");
    entries.append({image.width(), image.height(), 0, 32, png});
}

QByteArray IcoWriter::fileBytes() const
{
    QByteArray file;
    QDataStream out(&file, QIODevice::WriteOnly);
    out.setByteOrder(QDataStream::LittleEndian);
    out << quint16(0) << quint16(1) << quint16(entries.size()); // reserved, type icon, count

    // With two images the first payload starts at 6 + 2 * 16 = 38.
    quint32 offset = kDirectoryHeaderSize + kDirectoryEntrySize * entries.size();
    for (const Entry &e : entries) {
        // A byte holds sizes up to 255; 0 stands for 256.
        out << quint8(e.width & 0xFF) << quint8(e.height & 0xFF) << quint8(e.colourCount) << quint8(0)
            << quint16(1) << quint16(e.bitsPerPixel) << quint32(e.data.size()) << quint32(offset);
        offset += quint32(e.data.size());
    }
    // Same order as the directory loop, or the offsets would point at the wrong payloads.
    for (const Entry &e : entries)
        out.writeRawData(e.data.constData(), e.data.size());
    return file;
}

void IcoWriter::save(const QString &path) const
{
    QFile file(path);
    const QByteArray bytes = fileBytes();
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        throw std::runtime_error(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()).toStdString());
}
