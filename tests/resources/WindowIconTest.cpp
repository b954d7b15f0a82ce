// The window icon: its .ico directory read by hand, then every image decoded by Qt's ICO plugin.

#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QtEndian>
#include <QtTest>

namespace {

const QString kIconPath = QStringLiteral(":/file/assets/image.ico");
const QList<int> kSizes{256, 64, 48, 32, 24, 16};
// Kept in ascending order, because it is compared with a sorted list.
const QList<int> kDepths{1, 4, 8, 24, 32};

struct DirectoryEntry
{
    int width;
    int height;
    int colourCount;
    int bitsPerPixel;
    QByteArray data;
};

// Returns an empty list when the header is short or is not that of an icon, which the count check
// in initTestCase then reports.
QVector<DirectoryEntry> readIconDirectory(const QByteArray &file)
{
    QVector<DirectoryEntry> entries;
    const auto le16 = [&](int at) { return int(qFromLittleEndian<quint16>(file.constData() + at)); };
    const auto le32 = [&](int at) { return int(qFromLittleEndian<quint32>(file.constData() + at)); };
    if (file.size() < 6 || le16(0) != 0 || le16(2) != 1)
        return entries;
    for (int i = 0; i < le16(4); ++i) {
        // Entries are 16 bytes each and follow the 6-byte header, so entry 2 starts at byte 38.
        const int at = 6 + 16 * i;
        // A side is stored in one byte, which cannot hold 256, so 0 stands for it. The cast keeps
        // 128 to 255 from turning negative where char is signed.
        const auto size = [](char byte) { return quint8(byte) == 0 ? 256 : quint8(byte); };
        // The entry gives the image's length at byte 8 and its offset from the start of the file
        // at byte 12; mid takes the offset first.
        entries.append({size(file.at(at)), size(file.at(at + 1)), quint8(file.at(at + 2)), le16(at + 6),
                        file.mid(le32(at + 12), le32(at + 8))});
    }
    return entries;
}

bool isPng(const QByteArray &data)
{
    // Data shorter than the signature gives false.
    return data.startsWith(QByteArray::fromHex("89504E470D0A1A0A"));
}

QImage::Format qtFormatForDepth(int bitsPerPixel)
{
    switch (bitsPerPixel) {
    case 32: return QImage::Format_ARGB32;
    case 24: return QImage::Format_RGB32;
    // The palette depths 1, 4 and 8 all end here.
    default: return QImage::Format_Indexed8;
    }
}

} // namespace

class WindowIconTest : public QObject
{
    Q_OBJECT

private:
    QVector<DirectoryEntry> directory;

private slots:
    void initTestCase()
    {
        QFile file(kIconPath);
        QVERIFY(file.open(QIODevice::ReadOnly));
        directory = readIconDirectory(file.readAll());
        // Six sizes at five depths. A failure here keeps QtTest from running the other tests on an
        // incomplete list.
        QCOMPARE(directory.size(), 30);
    }

    void holdsEverySizeAtEveryDepthOnce()
    {
        QMultiMap<int, int> found;
        for (const DirectoryEntry &e : std::as_const(directory)) {
            QCOMPARE(e.width, e.height);
            found.insert(e.width, e.bitsPerPixel);
        }
        for (int size : kSizes) {
            QList<int> depths = found.values(size);
            // QMultiMap returns the values of one key with the latest insertion first, so file
            // order would otherwise decide the result. A duplicate depth makes the list longer and
            // fails the comparison.
            std::sort(depths.begin(), depths.end());
            QCOMPARE(depths, kDepths);
        }
    }

    // Only the 256-pixel 32-bit image is PNG; the rest are DIBs whose header agrees with the directory.
    void storesEachImageInItsForm()
    {
        for (const DirectoryEntry &e : std::as_const(directory)) {
            const QString which = QStringLiteral("%1 px, %2 bits").arg(e.width).arg(e.bitsPerPixel);
            if (e.width == 256 && e.bitsPerPixel == 32) {
                QVERIFY2(isPng(e.data), qPrintable(which));
                // A PNG has no DIB header to compare.
                continue;
            }
            // The 40 bytes must be there before the header fields below are read.
            QVERIFY2(!isPng(e.data) && e.data.size() >= 40, qPrintable(which));
            const auto le = [&](int at, int width) {
                return width == 2 ? int(qFromLittleEndian<quint16>(e.data.constData() + at))
                                  : int(qFromLittleEndian<qint32>(e.data.constData() + at));
            };
            QCOMPARE(le(0, 4), 40);                 // info header size
            QCOMPARE(le(4, 4), e.width);
            // A 48-pixel image therefore states a height of 96.
            QCOMPARE(le(8, 4), 2 * e.height);       // colour bits and mask
            QCOMPARE(le(14, 2), e.bitsPerPixel);
            QCOMPARE(le(16, 4), 0);                 // uncompressed
            // 1 bit gives 2 colours and 4 bits give 16; from 8 bits up the directory must hold 0,
            // as 256 does not fit its byte.
            QCOMPARE(e.colourCount, e.bitsPerPixel < 8 ? 1 << e.bitsPerPixel : 0);
        }
    }

    void qtDecodesEveryImage()
    {
        QImageReader reader(kIconPath);
        QCOMPARE(reader.format(), QByteArray("ico"));
        QCOMPARE(reader.imageCount(), directory.size());
        for (int i = 0; i < directory.size(); ++i) {
            const DirectoryEntry &e = directory[i];
            const QString which = QStringLiteral("image %1: %2 px, %3 bits").arg(i).arg(e.width).arg(e.bitsPerPixel);
            // The jump selects the image that size, imageFormat and read then refer to, so it
            // comes first.
            QVERIFY2(reader.jumpToImage(i), qPrintable(which));
            QCOMPARE(reader.size(), QSize(e.width, e.height));
            QCOMPARE(reader.imageFormat(), qtFormatForDepth(e.bitsPerPixel));
            const QImage image = reader.read();
            QVERIFY2(!image.isNull(), qPrintable(which + ": " + reader.errorString()));
            QCOMPARE(image.size(), QSize(e.width, e.height));
            // The dark ground is rounded: corners show through, the middle does not. Qt ignores
            // the mask of 24-bit images, so those read opaque everywhere.
            QVERIFY2(qAlpha(image.pixel(image.width() / 2, image.height() / 2)) == 255, qPrintable(which));
            if (e.bitsPerPixel != 24)
                QVERIFY2(qAlpha(image.pixel(0, 0)) == 0, qPrintable(which));
        }
    }

    // Rows of a DIB run bottom-up; an image written top-down would show the card upside down.
    void trueColourImagesStandUpright()
    {
        QImageReader reader(kIconPath);
        for (int i = 0; i < directory.size(); ++i) {
            const DirectoryEntry &e = directory[i];
            // Leaves the 24-bit and 32-bit images of 32 pixels and more.
            if (e.bitsPerPixel < 24 || e.width < 32)
                continue;
            reader.jumpToImage(i);
            const QImage image = reader.read();
            // The sample points scale with the image: at 256 pixels this is (79, 66) and the label
            // point (128, 166). Multiplying before dividing matters, since 31 / 100 alone is 0 in
            // integers.
            const QRgb contacts = image.pixel(e.width * 31 / 100, e.width * 26 / 100);
            const QRgb label = image.pixel(e.width / 2, e.width * 65 / 100);
            const QString which = QStringLiteral("%1 px, %2 bits").arg(e.width).arg(e.bitsPerPixel);
            QVERIFY2(qRed(contacts) > qBlue(contacts), qPrintable(which + ": no gold contacts at the top"));
            QVERIFY2(qBlue(label) > qRed(label), qPrintable(which + ": no blue label below"));
        }
    }

    // QPixmap and QIcon take the file's first image, so that one should be the best.
    void firstImageIsTheLargest()
    {
        const QImage first(kIconPath);
        QCOMPARE(first.size(), QSize(256, 256));
        // Size alone would not settle it, as five entries are 256 pixels wide.
        QVERIFY(first.hasAlphaChannel());
    }
};

// QImage needs no GUI application, so the test runs without a display.
QTEST_GUILESS_MAIN(WindowIconTest)
#include "WindowIconTest.moc"
