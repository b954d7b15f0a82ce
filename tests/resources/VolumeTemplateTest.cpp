// Reads the embedded blank volume byte by byte, with its own small FAT parser, so that a slip in
// the generator cannot hide behind a matching slip in the code that checks it.

#include <QFile>
#include <QResource>
#include <QtEndian>
#include <QtTest>

#include <algorithm>
#include <utility>

namespace {

// Taken as fixed by the parser below; the row for offset 11 in bootSectorField_data() checks that
// the boot sector says the same.
constexpr int kSector = 512;
// 509 sectors of 512 bytes. The file is far shorter than the volume it describes, which has
// 235488.
constexpr int kTemplateSize = 260608;
constexpr int kSlot = 32;
const QString kTemplatePath = QStringLiteral(":file/assets/disk_raw.bin");

// Gives an empty array when the resource cannot be opened; the size comparisons in the callers
// turn that into a failure.
QByteArray readResource(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// No range check: `at` has to leave two bytes in the array. The address need not be aligned.
quint16 le16(const QByteArray &bytes, int at)
{
    return qFromLittleEndian<quint16>(bytes.constData() + at);
}

quint32 le32(const QByteArray &bytes, int at)
{
    return qFromLittleEndian<quint32>(bytes.constData() + at);
}

// True for a count of 0. The range has to lie inside the array.
bool allZero(const QByteArray &bytes, int from, int count)
{
    for (int i = from; i < from + count; ++i)
        if (bytes.at(i) != 0)
            return false;
    return true;
}

// Where the regions lie, worked out from the boot sector the way any FAT reader does it.
struct Geometry
{
    int sectorsPerCluster;
    int reservedSectors;
    int fatCount;
    int rootEntries;
    int sectorsPerFat;

    // The single-byte fields go through quint8 because char may be signed, which would make a
    // value of 0x80 or more negative. For this template the fields are 4 sectors per cluster, 4
    // reserved sectors, 2 FATs, 512 root entries and 230 sectors per FAT.
    explicit Geometry(const QByteArray &image)
        : sectorsPerCluster(quint8(image.at(13))), reservedSectors(le16(image, 14)), fatCount(quint8(image.at(16))),
          rootEntries(le16(image, 17)), sectorsPerFat(le16(image, 22))
    {
    }

    // Copies count from 0: the first FAT is at 512 * 4 = 2048, the second at 512 * (4 + 230) =
    // 119808.
    int fatOffset(int copy) const { return kSector * (reservedSectors + sectorsPerFat * copy); }
    int fatBytes() const { return kSector * sectorsPerFat; }
    // The root directory starts where one more FAT would: 512 * (4 + 2 * 230) = 237568.
    int rootOffset() const { return fatOffset(fatCount); }
    // Cluster numbers start at 2, so cluster 2 lies right behind the root directory's 16384 bytes,
    // at 253952. The next ones follow 2048 bytes apart: 3 at 256000, 4 at 258048, 5 at 260096.
    int clusterOffset(int cluster) const
    {
        return rootOffset() + rootEntries * kSlot + kSector * sectorsPerCluster * (cluster - 2);
    }
    int clusterBytes() const { return kSector * sectorsPerCluster; }
};

// Takes the 11 bytes as stored, padded with spaces and without a dot. Each step rotates the sum
// right by one bit and adds the next byte, keeping 8 bits. For SYSTEM~1, 'S' gives 0x53; that
// rotates to 0xA9, and adding 'Y' (0x59) gives 0x102, cut to 0x02.
quint8 shortNameChecksum(const QByteArray &name83)
{
    quint8 sum = 0;
    for (char c : name83)
        sum = quint8(((sum & 1) << 7) + (sum >> 1) + quint8(c));
    return sum;
}

// A short entry together with the long name whose pieces stand before it.
struct DirectoryItem
{
    int slot;                // slot of the short entry
    QString longName;        // empty when no pieces precede it
    int pieceChecksum = -1;  // the checksum byte the pieces carry, -1 without pieces
    QByteArray entry;        // the 32 bytes of the short entry
};

// The 13 UTF-16 characters of a long-name piece sit at these byte offsets.
const int kPieceChars[13] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};

// Walks a directory in slot order and ties long-name pieces to the short entry that follows them.
// Anything out of order is noted in `problems` and reading goes on, so a caller has to look there
// before it relies on `items` alone.
class DirectoryReader
{
public:
    // Reads `slotCount` entries at `offset`, stopping at the first never-used slot.
    DirectoryReader(const QByteArray &image, int offset, int slotCount)
    {
        for (int slot = 0; slot < slotCount; ++slot) {
            const QByteArray entry = image.mid(offset + kSlot * slot, kSlot);
            // A first byte of 0 marks the end of a directory. A deleted entry, marked 0xE5, is not
            // skipped and would appear in the result.
            if (entry.at(0) == 0)
                break;
            // 0x0F, read-only, hidden, system and volume label together, is the attribute that
            // marks a long-name piece.
            if (entry.at(11) == 0x0F)
                takePiece(slot, entry);
            else
                takeShortEntry(slot, entry);
        }
        // Pieces are cleared by the short entry they belong to, so any left here had none.
        if (!pieces.isEmpty())
            problems << QStringLiteral("long-name pieces at the end with no short entry");
    }

    QVector<DirectoryItem> items;
    QStringList problems;

private:
    // Pieces are stored last first. "System Volume Information" has 25 characters and needs two:
    // the first byte is 0x42 in slot 0, for piece 2 and the start of the run, then 0x01 in slot 1.
    // The expected number goes from 2 to 1 to 0.
    void takePiece(int slot, const QByteArray &entry)
    {
        const int sequence = quint8(entry.at(0));
        const bool first = pieces.isEmpty();
        // Catches both faults at once: a run that starts without the mark, and a mark in the
        // middle of a run.
        if (first != bool(sequence & 0x40))
            problems << QStringLiteral("slot %1: the 0x40 mark is not on the first piece only").arg(slot);
        if (first)
            expectedSequence = sequence & 0x1F;
        // An expected number of 0 means piece 1 has already been seen, so a further piece is one
        // too many.
        if ((sequence & 0x1F) != expectedSequence || expectedSequence == 0)
            problems << QStringLiteral("slot %1: sequence %2 where %3 was due").arg(slot).arg(sequence & 0x1F).arg(expectedSequence);
        --expectedSequence;
        if (entry.at(12) != 0 || le16(entry, 26) != 0)
            problems << QStringLiteral("slot %1: type or cluster of a long-name piece is not 0").arg(slot);
        pieces.prepend(entry); // the last piece comes first, so prepend puts them in name order
    }

    void takeShortEntry(int slot, const QByteArray &entry)
    {
        // These values stand for an entry with no long name, such as the dot entries of a folder.
        DirectoryItem item{slot, {}, -1, entry};
        if (!pieces.isEmpty()) {
            // The count reaches 0 only after piece 1, so anything else means the run broke off
            // early.
            if (expectedSequence != 0)
                problems << QStringLiteral("slot %1: pieces missing before the short entry").arg(slot);
            item.longName = joinPieces(slot);
            // Taken from one piece and then compared with all of them, so the single value kept
            // stands for the whole run.
            item.pieceChecksum = quint8(pieces.first().at(13));
            for (const QByteArray &piece : std::as_const(pieces))
                if (quint8(piece.at(13)) != item.pieceChecksum)
                    problems << QStringLiteral("slot %1: the pieces disagree on the checksum").arg(slot);
        }
        // Without this the next short entry would inherit the name, and its own first piece would
        // be taken for a continuation.
        pieces.clear();
        items.append(item);
    }

    // The name ends at a 0x0000 unless it fills its last piece; only 0xFFFF may follow that.
    QString joinPieces(int slot)
    {
        QVector<quint16> chars;
        for (const QByteArray &piece : std::as_const(pieces))
            for (int at : kPieceChars)
                chars.append(le16(piece, at));
        // -1 when the name fills its last piece exactly, and then all characters belong to it.
        // "WPSettings.dat" has 14 characters in two pieces of 13: the end is at index 14 and
        // indexes 15 to 25 have to be 0xFFFF.
        const int end = chars.indexOf(0);
        for (int i = end + 1; end >= 0 && i < chars.size(); ++i)
            if (chars[i] != 0xFFFF)
                problems << QStringLiteral("slot %1: character %2 after the end of the name is not 0xFFFF").arg(slot).arg(i);
        QString name;
        for (int i = 0; i < (end < 0 ? chars.size() : end); ++i)
            name.append(QChar(chars[i]));
        return name;
    }

    // The pieces waiting for their short entry, in name order; empty between entries.
    QVector<QByteArray> pieces;
    // The number the next piece has to carry; 0 once piece 1 has been read.
    int expectedSequence = 0;
};

QByteArray utf16le(const QString &text)
{
    QByteArray bytes;
    for (QChar c : text) {
        bytes.append(char(c.unicode() & 0xFF));
        bytes.append(char(c.unicode() >> 8));
    }
    return bytes;
}

const QString kIndexerGuid = QStringLiteral("{A775C92D-7ABC-417A-B0F4-26F5713F0EC5}");

} // namespace

class VolumeTemplateTest : public QObject
{
    Q_OBJECT

private:
    // Filled by initTestCase(). If that fails, Qt Test runs none of the other tests, so they can
    // index into it without checking the size.
    QByteArray image;

    // Any name other than "root" means the one folder of the volume, which starts at cluster 2.
    int directoryOffset(const QString &directory) const
    {
        const Geometry geometry(image);
        return directory == "root" ? geometry.rootOffset() : geometry.clusterOffset(2);
    }
    // 512 slots in the root directory, 2048 / 32 = 64 in the folder's single cluster.
    int directorySlots(const QString &directory) const
    {
        const Geometry geometry(image);
        return directory == "root" ? geometry.rootEntries : geometry.clusterBytes() / kSlot;
    }

private slots:
    void initTestCase()
    {
        image = readResource(kTemplatePath);
        QCOMPARE(image.size(), kTemplateSize);
    }

    void readsTheSameThroughEitherPath_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("without slash") << QString(":file/assets/disk_raw.bin");
        QTest::newRow("with slash") << QString(":/file/assets/disk_raw.bin");
    }
    void readsTheSameThroughEitherPath()
    {
        QFETCH(QString, path);
        QVERIFY2(QFile::exists(path), qPrintable(path));
        const QByteArray bytes = readResource(path);
        QCOMPARE(bytes.size(), kTemplateSize);
        // The two spellings have to reach the same resource, byte for byte.
        QVERIFY(bytes == image);
        // Almost all zeros: the bundle should carry it compressed, not as a quarter megabyte.
        QVERIFY(QResource(path).compressionAlgorithm() != QResource::NoCompression);
    }

    void endsAfterTheFirstSectorOfCluster5()
    {
        // 4 reserved sectors, 460 for the FATs, 32 for the root directory, 12 for clusters 2 to 4
        // and 1 of cluster 5 make 509.
        const Geometry geometry(image);
        QCOMPARE(image.size(), 509 * kSector);
        QCOMPARE(geometry.clusterOffset(5) + kSector, image.size());
    }

    // Expected values are written as the bytes lie in the file, low byte first: 235488 is
    // 0x000397E0 and appears as E0 97 03 00. It does not fit 16 bits, so the field at 19 is 0 and
    // the one at 32 carries the count. The 448 zeros run from 62 up to the signature at 510.
    void bootSectorField_data()
    {
        QTest::addColumn<int>("offset");
        QTest::addColumn<QByteArray>("expected");
        const auto hex = [](const char *digits) { return QByteArray::fromHex(digits); };
        QTest::newRow("jump to 62 and no-op") << 0 << hex("EB3C90");
        QTest::newRow("OEM name") << 3 << QByteArray("MSDOS5.0");
        QTest::newRow("512 bytes per sector") << 11 << hex("0002");
        QTest::newRow("4 sectors per cluster") << 13 << hex("04");
        QTest::newRow("4 reserved sectors") << 14 << hex("0400");
        QTest::newRow("2 FATs") << 16 << hex("02");
        QTest::newRow("512 root entries") << 17 << hex("0002");
        QTest::newRow("16-bit sector count unused") << 19 << hex("0000");
        QTest::newRow("media fixed disk") << 21 << hex("F8");
        QTest::newRow("230 sectors per FAT") << 22 << hex("E600");
        QTest::newRow("63 sectors per track") << 24 << hex("3F00");
        QTest::newRow("255 heads") << 26 << hex("FF00");
        QTest::newRow("32 hidden sectors") << 28 << hex("20000000");
        QTest::newRow("235488 sectors") << 32 << hex("E0970300");
        QTest::newRow("drive 0x80") << 36 << hex("80");
        QTest::newRow("reserved byte") << 37 << hex("00");
        QTest::newRow("extended signature") << 38 << hex("29");
        QTest::newRow("serial 38CC-6589") << 39 << hex("8965CC38");
        QTest::newRow("label NO NAME") << 43 << QByteArray("NO NAME    ");
        QTest::newRow("type FAT16") << 54 << QByteArray("FAT16   ");
        QTest::newRow("boot code area zero") << 62 << QByteArray(448, '\0');
        QTest::newRow("signature 55 AA") << 510 << hex("55AA");
    }
    void bootSectorField()
    {
        QFETCH(int, offset);
        QFETCH(QByteArray, expected);
        // The length of the expected value decides how many bytes are compared.
        QCOMPARE(image.mid(offset, expected.size()).toHex(' '), expected.toHex(' '));
    }

    void bothFatsHoldEntries0To4AndNothingElse()
    {
        const Geometry geometry(image);
        // Entry 0 repeats the media byte F8 in its low half and entry 1 is reserved. Entries 2, 3
        // and 4 are ends of chain, so the folder and its two files take one cluster each.
        const QVector<quint16> expected{0xFFF8, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
        for (int copy = 0; copy < geometry.fatCount; ++copy) {
            const int fat = geometry.fatOffset(copy);
            for (int n = 0; n < expected.size(); ++n)
                QCOMPARE(le16(image, fat + 2 * n), expected[n]);
            // Skips the 10 bytes checked above and covers the other 117750 of this copy.
            QVERIFY2(allZero(image, fat + 2 * expected.size(), geometry.fatBytes() - 2 * expected.size()),
                     qPrintable(QStringLiteral("FAT %1 has entries past 4").arg(copy)));
        }
        // The loop follows the count in the boot sector and would check nothing if that were 0, so
        // the count itself has to be pinned too.
        QCOMPARE(geometry.fatCount, 2);
        QVERIFY(image.mid(geometry.fatOffset(0), geometry.fatBytes()) == image.mid(geometry.fatOffset(1), geometry.fatBytes()));
    }

    void directoryHoldsExactly_data()
    {
        QTest::addColumn<QString>("directory");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("root") << QString("root") << QStringList{"System Volume Information"};
        // The two empty names are the "." and ".." entries, which have no long-name pieces. The
        // order is that of the slots.
        QTest::newRow("System Volume Information")
            << QString("System Volume Information") << QStringList{"", "", "WPSettings.dat", "IndexerVolumeGuid"};
    }
    void directoryHoldsExactly()
    {
        QFETCH(QString, directory);
        QFETCH(QStringList, names);
        const DirectoryReader reader(image, directoryOffset(directory), directorySlots(directory));
        QVERIFY2(reader.problems.isEmpty(), qPrintable(reader.problems.join('\n')));
        QStringList found;
        for (const DirectoryItem &item : reader.items)
            found << item.longName;
        QCOMPARE(found, names);
    }

    // The slot counts the long-name pieces as well, so SYSTEM~1 with two pieces before it is in
    // slot 2. Times pack hours, minutes and two-second steps: 0x6D63 is 13:43:06, and 179
    // hundredths more make 13:43:07.79. The write time 0x6D64 is 13:43:08.
    void shortEntry_data()
    {
        QTest::addColumn<QString>("directory");
        QTest::addColumn<int>("slot");
        QTest::addColumn<QByteArray>("name83");
        QTest::addColumn<int>("attributes");
        QTest::addColumn<int>("createHundredths");
        QTest::addColumn<int>("createTime");
        QTest::addColumn<int>("writeTime");
        QTest::addColumn<int>("firstCluster");
        QTest::addColumn<int>("size");
        const QString svi = "System Volume Information";
        // 0x16 is directory (0x10), system (0x04) and hidden (0x02). The dot entries below carry
        // only 0x10. A directory's size is stored as 0.
        QTest::newRow("SYSTEM~1, hidden system folder")
            << QString("root") << 2 << QByteArray("SYSTEM~1   ") << 0x16 << 179 << 0x6D63 << 0x6D64 << 2 << 0;
        QTest::newRow(". of the folder") << svi << 0 << QByteArray(".          ") << 0x10 << 179 << 0x6D63 << 0x6D64 << 2 << 0;
        // FAT uses cluster 0 in a ".." entry for the root directory, which has no cluster number
        // of its own on FAT16.
        QTest::newRow(".. points at the root") << svi << 1 << QByteArray("..         ") << 0x10 << 179 << 0x6D63 << 0x6D64 << 0 << 0;
        QTest::newRow("WPSETT~1.DAT") << svi << 4 << QByteArray("WPSETT~1DAT") << 0x20 << 179 << 0x6D63 << 0x6D64 << 3 << 12;
        QTest::newRow("INDEXE~1") << svi << 7 << QByteArray("INDEXE~1   ") << 0x20 << 89 << 0x6D65 << 0x6D66 << 4 << 76;
    }
    void shortEntry()
    {
        QFETCH(QString, directory);
        QFETCH(int, slot);
        QFETCH(QByteArray, name83);
        QFETCH(int, attributes);
        QFETCH(int, createHundredths);
        QFETCH(int, createTime);
        QFETCH(int, writeTime);
        QFETCH(int, firstCluster);
        QFETCH(int, size);
        // Years since 1980 in the top 7 bits, then 4 bits of month and 5 of day: 44, 9 and 25.
        constexpr int kDate20240925 = 0x5939;

        const DirectoryReader reader(image, directoryOffset(directory), directorySlots(directory));
        const auto item = std::find_if(reader.items.begin(), reader.items.end(),
                                       [&](const DirectoryItem &i) { return i.slot == slot; });
        // Stops the test before the iterator is dereferenced.
        QVERIFY2(item != reader.items.end(), "no short entry in that slot");
        const QByteArray &e = item->entry;
        QCOMPARE(e.left(11), name83);
        QCOMPARE(int(quint8(e.at(11))), attributes);
        QCOMPARE(int(e.at(12)), 0);
        QCOMPARE(int(quint8(e.at(13))), createHundredths);
        QCOMPARE(int(le16(e, 14)), createTime);
        QCOMPARE(int(le16(e, 16)), kDate20240925);
        QCOMPARE(int(le16(e, 18)), kDate20240925);
        // The high half of the first cluster number, used only by FAT32.
        QCOMPARE(int(le16(e, 20)), 0);
        QCOMPARE(int(le16(e, 22)), writeTime);
        QCOMPARE(int(le16(e, 24)), kDate20240925);
        QCOMPARE(int(le16(e, 26)), firstCluster);
        QCOMPARE(int(le32(e, 28)), size);
    }

    void longNameChecksum_data()
    {
        QTest::addColumn<QString>("directory");
        QTest::addColumn<QString>("longName");
        QTest::addColumn<int>("checksum");
        QTest::newRow("SYSTEM~1") << QString("root") << QString("System Volume Information") << 0x72;
        QTest::newRow("WPSETT~1DAT") << QString("System Volume Information") << QString("WPSettings.dat") << 0xCE;
        QTest::newRow("INDEXE~1") << QString("System Volume Information") << QString("IndexerVolumeGuid") << 0xFF;
    }
    void longNameChecksum()
    {
        QFETCH(QString, directory);
        QFETCH(QString, longName);
        QFETCH(int, checksum);
        const DirectoryReader reader(image, directoryOffset(directory), directorySlots(directory));
        const auto item = std::find_if(reader.items.begin(), reader.items.end(),
                                       [&](const DirectoryItem &i) { return i.longName == longName; });
        QVERIFY(item != reader.items.end());
        // The pieces' stored byte and the sum worked out from the short name are compared with the
        // same number. Systems that read long names ignore the pieces when the two differ.
        QCOMPARE(item->pieceChecksum, checksum);
        QCOMPARE(int(shortNameChecksum(item->entry.left(11))), checksum);
    }

    void clusterData_data()
    {
        QTest::addColumn<int>("cluster");
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("3: WPSettings.dat") << 3 << QByteArray::fromHex("0C0000009AC535C9ED173BFB");
        QTest::newRow("4: IndexerVolumeGuid, UTF-16LE") << 4 << utf16le(kIndexerGuid);
        // Empty content, so clusterData() only checks that the stored part is zero.
        QTest::newRow("5: free, first sector stored") << 5 << QByteArray();
    }
    void clusterData()
    {
        QFETCH(int, cluster);
        QFETCH(QByteArray, content);
        const Geometry geometry(image);
        const int at = geometry.clusterOffset(cluster);
        // The file ends inside cluster 5: 260608 - 260096 leaves 512 bytes of its 2048. Clusters 3
        // and 4 are stored whole, so for WPSettings.dat the 2036 bytes after its 12 are checked as
        // well.
        const int stored = qMin(geometry.clusterBytes(), image.size() - at);
        QCOMPARE(image.mid(at, content.size()).toHex(' '), content.toHex(' '));
        QVERIFY(allZero(image, at + content.size(), stored - content.size()));
    }

    // Everything not covered by a field above must be zero.
    void everyUnnamedByteIsZero()
    {
        const Geometry geometry(image);
        // Offset and length of each range the other tests compare: the boot sector fields and
        // signature, five 2-byte entries per FAT, three root slots, eight folder slots and the two
        // files' contents.
        const QVector<QPair<int, int>> named{
            {0, 62},
            {510, 2},
            {geometry.fatOffset(0), 10},
            {geometry.fatOffset(1), 10},
            {geometry.rootOffset(), 3 * kSlot},
            {geometry.clusterOffset(2), 8 * kSlot},
            {geometry.clusterOffset(3), 12},
            {geometry.clusterOffset(4), 76},
        };
        QVector<bool> covered(image.size(), false);
        for (const auto &range : named)
            std::fill(covered.begin() + range.first, covered.begin() + range.first + range.second, true);
        // Stops at the first stray byte and reports its offset, since the rest of the image is of
        // no use once one is found.
        for (int i = 0; i < image.size(); ++i)
            if (!covered[i] && image.at(i) != 0)
                QFAIL(qPrintable(QStringLiteral("byte %1 is 0x%2").arg(i).arg(quint8(image.at(i)), 2, 16, QChar('0'))));
    }
};

QTEST_GUILESS_MAIN(VolumeTemplateTest)
#include "VolumeTemplateTest.moc"
