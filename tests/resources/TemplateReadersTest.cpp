// The embedded blank volume as FAT readers no one here wrote see it.

#include "RealReaders.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The 12 bytes expected in WPSettings.dat, used for the comparison with mcopy's output and for the
// file tree given to the device reader.
const QByteArray wpSettings = QByteArray::fromHex("0C0000009AC535C9ED173BFB");

// 38 characters, two bytes each with the low byte first and no terminator, make 76 bytes; the
// opening brace becomes 7B 00.
QByteArray indexerVolumeGuid()
{
    QByteArray utf16le;
    for (QChar c : QStringLiteral("{A775C92D-7ABC-417A-B0F4-26F5713F0EC5}"))
        utf16le.append(char(c.unicode() & 0xFF)).append(char(c.unicode() >> 8));
    return utf16le;
}

// A failed QVERIFY2 returns from this helper only, though the test is still marked as failed. The
// file is closed on return, so its bytes are on hand for a reader started afterwards.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    file.write(bytes);
}

} // namespace

class TemplateReadersTest : public QObject
{
    Q_OBJECT

private:
    // Holds the copies of the volume and is removed with its contents when the test object goes.
    QTemporaryDir dir;
    QString image;

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        image = dir.filePath(QStringLiteral("template.bin"));
        QVERIFY(QFile::copy(QStringLiteral(":file/assets/disk_raw.bin"), image));
        // A file copied out of a Qt resource is read-only. Later copies of it take over its
        // permissions, and the resize in sevenZipListsBothFiles() needs a writable file.
        QVERIFY(QFile::setPermissions(image, QFile::ReadOwner | QFile::WriteOwner));
    }

    void mdirListsTheHiddenFolderAndItsTwoFiles()
    {
        // The comparison includes the order, which is alphabetical here; in the directory itself
        // WPSettings.dat stands before IndexerVolumeGuid.
        const QStringList expected{
            "System Volume Information",
            "System Volume Information/IndexerVolumeGuid",
            "System Volume Information/WPSettings.dat",
        };
        QCOMPARE(real_readers::mdirTree(image), expected);
    }

    void mcopyReadsTheFileBytes_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("WPSettings.dat") << QString("System Volume Information/WPSettings.dat") << wpSettings;
        QTest::newRow("IndexerVolumeGuid") << QString("System Volume Information/IndexerVolumeGuid")
                                           << indexerVolumeGuid();
    }
    void mcopyReadsTheFileBytes()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, content);
        // Compared as hex so that a difference can be read in the failure message.
        QCOMPARE(real_readers::mcopy(image, path).toHex(' '), content.toHex(' '));
    }

    // The device reads the blank volume as erased flash past the file's end.
    void deviceLibraryReadsTheHiddenFolderAndItsTwoFiles()
    {
        // The expected content is laid out as real files, because the device reader is given a
        // folder path beside the image.
        QTemporaryDir expected;
        QVERIFY(expected.isValid());
        const QString folder = expected.filePath(QStringLiteral("System Volume Information"));
        QVERIFY(QDir().mkpath(folder));
        writeFile(folder + QStringLiteral("/WPSettings.dat"), wpSettings);
        writeFile(folder + QStringLiteral("/IndexerVolumeGuid"), indexerVolumeGuid());
        const real_readers::Result read = real_readers::device(image, expected.path(), false);
        QVERIFY2(read.exitCode == 0, qPrintable(read.output));
    }

    void fsckFindsNothingWrongInThePaddedVolume()
    {
        // The count looked for below follows from the boot sector: 235488 sectors less 4 reserved,
        // 460 for two FATs and 32 for the root directory leave 234992, which is 58748 clusters of
        // 4 sectors. The three in use belong to the folder and its two files.
        const real_readers::Result checked = real_readers::fsck(image);
        QVERIFY2(checked.exitCode == 0, qPrintable(checked.output));
        // The cluster count proves fsck took the geometry the boot sector declares.
        QVERIFY2(checked.output.contains(QStringLiteral("3 files, 3/58748 clusters")), qPrintable(checked.output));
    }

    void sevenZipListsBothFiles()
    {
        const QString padded = dir.filePath(QStringLiteral("padded.bin"));
        QVERIFY(QFile::copy(image, padded));
        // 120569856 is 235488 sectors of 512 bytes, the full size the boot sector declares. The
        // work is done on a copy so that the other tests keep the short image.
        QVERIFY(QFile(padded).resize(120569856));
        const real_readers::Result listed = real_readers::run(QStringLiteral("7z"), {QStringLiteral("l"), padded});
        QVERIFY2(listed.exitCode == 0, qPrintable(listed.output));
        QVERIFY2(listed.output.contains(QStringLiteral("System Volume Information/WPSettings.dat")), qPrintable(listed.output));
        QVERIFY2(listed.output.contains(QStringLiteral("System Volume Information/IndexerVolumeGuid")), qPrintable(listed.output));
    }
};

QTEST_GUILESS_MAIN(TemplateReadersTest)
#include "TemplateReadersTest.moc"
