// Draws the window icon, an SD card on a dark ground, and writes it as a Windows .ico with every
// size at every classic depth, or as one PNG for the desktop's icon theme.
// Usage: make_icon OUTPUT.ico
//        make_icon --png SIZE OUTPUT.png

#include "IcoWriter.h"

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QVector>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>

namespace {

constexpr std::array<int, 6> kSizes{256, 64, 48, 32, 24, 16};
// The first image is the one QPixmap picks from the file, so the largest and richest leads.
constexpr std::array<int, 5> kDepths{32, 24, 8, 4, 1};

const QColor kGround(0x19, 0x23, 0x2D);
const QColor kGroundEdge(0x45, 0x53, 0x64);
const QColor kCardBody(0xD9, 0xDD, 0xE1);
const QColor kCardLabel(0x1A, 0x72, 0xBB);
const QColor kContact(0xE6, 0xB8, 0x3C);

// The card's outline in a 100 x 100 square: a portrait rectangle with its top-right corner cut.
QPainterPath cardOutline()
{
    QPainterPath card;
    card.moveTo(24, 14);
    card.lineTo(62, 14);
    card.lineTo(76, 28);
    card.lineTo(76, 86);
    card.lineTo(24, 86);
    card.closeSubpath();
    return card;
}

QImage drawArtwork(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size / 100.0, size / 100.0);

    painter.setPen(QPen(kGroundEdge, 3));
    painter.setBrush(kGround);
    painter.drawRoundedRect(QRectF(2, 2, 96, 96), 18, 18);

    painter.setPen(Qt::NoPen);
    painter.setBrush(kCardBody);
    painter.drawPath(cardOutline());

    painter.setBrush(kCardLabel);
    painter.drawRect(QRectF(30, 50, 40, 30));

    painter.setBrush(kContact);
    for (int i = 0; i < 5; ++i)
        painter.drawRect(QRectF(29 + 7 * i, 19, 4, 14));

    painter.end();
    return image.convertToFormat(QImage::Format_ARGB32);
}

// The 16 colours every VGA card knows.
QVector<QRgb> windowsPalette16()
{
    return {qRgb(0, 0, 0),       qRgb(128, 0, 0),   qRgb(0, 128, 0),   qRgb(128, 128, 0),
            qRgb(0, 0, 128),     qRgb(128, 0, 128), qRgb(0, 128, 128), qRgb(192, 192, 192),
            qRgb(128, 128, 128), qRgb(255, 0, 0),   qRgb(0, 255, 0),   qRgb(255, 255, 0),
            qRgb(0, 0, 255),     qRgb(255, 0, 255), qRgb(0, 255, 255), qRgb(255, 255, 255)};
}

// A 6 x 6 x 6 colour cube and 40 greys between its steps.
QVector<QRgb> cubePalette256()
{
    QVector<QRgb> palette;
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 6; ++g)
            for (int b = 0; b < 6; ++b)
                palette.append(qRgb(r * 51, g * 51, b * 51));
    for (int i = 1; palette.size() < 256; ++i)
        palette.append(qRgb(i * 6, i * 6, i * 6));
    return palette;
}

QVector<QRgb> paletteFor(int bitsPerPixel)
{
    switch (bitsPerPixel) {
    case 1: return {qRgb(0, 0, 0), qRgb(255, 255, 255)};
    case 4: return windowsPalette16();
    default: return cubePalette256();
    }
}

// Fewer colours: hidden pixels become black (the mask shows the desktop through them), the rest
// take the nearest palette colour.
QImage quantise(const QImage &artwork, int bitsPerPixel)
{
    QImage flat = artwork.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < flat.height(); ++y)
        for (int x = 0; x < flat.width(); ++x)
            if (qAlpha(artwork.pixel(x, y)) < 128)
                flat.setPixel(x, y, qRgb(0, 0, 0));
    return flat.convertToFormat(QImage::Format_Indexed8, paletteFor(bitsPerPixel), Qt::ThresholdDither);
}

void addImage(IcoWriter &ico, int size, int bitsPerPixel)
{
    const QImage artwork = drawArtwork(size);
    if (size == 256 && bitsPerPixel == 32)
        ico.addPng(artwork);
    else if (bitsPerPixel >= 24)
        ico.addBitmap(artwork, bitsPerPixel, artwork);
    else
        ico.addBitmap(quantise(artwork, bitsPerPixel), bitsPerPixel, artwork);
}

void writeIco(const char *path)
{
    IcoWriter ico;
    for (int size : kSizes)
        for (int depth : kDepths)
            addImage(ico, size, depth);
    ico.save(QString::fromLocal8Bit(path));
}

void writePng(const char *sizeText, const char *path)
{
    char *end = nullptr;
    const long size = std::strtol(sizeText, &end, 10);
    if (*sizeText == '\0' || *end != '\0' || size < 1 || size > 1024)
        throw std::runtime_error(std::string("not an icon size from 1 to 1024: ") + sizeText);
    if (!drawArtwork(int(size)).save(QString::fromLocal8Bit(path), "PNG"))
        throw std::runtime_error(std::string("cannot write the PNG ") + path);
}

} // namespace

int main(int argc, char **argv)
{
    const bool png = argc == 4 && std::strcmp(argv[1], "--png") == 0;
    if (argc != 2 && !png) {
        std::fprintf(stderr, "usage: make_icon OUTPUT.ico\n       make_icon --png SIZE OUTPUT.png\n");
        return 2;
    }
    const char *output = argv[argc - 1];
    try {
        if (png)
            writePng(argv[2], output);
        else
            writeIco(output);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "make_icon: %s\n", e.what());
        std::remove(output); // a half-written icon must not look up to date to the build
        return 1;
    }
    return 0;
}
