// The firmware image: header layout and checksums, the address test, the size line.
#include "TestFiles.h"
#include "CapturedConsole.h"
#include "Crc32.h"
#include "FirmwareCheck.h"
#include "FirmwareImageBuilder.h"
#include "FirmwareHeader.h"
#include "FlashAddress.h"
#include "SizeLine.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/resource.h>
#include <sys/stat.h>
#include <csignal>

using testfiles::readAll;
using testfiles::writeFile;

namespace {

// Spaces are stripped so that vectors can be written as byte pairs: "0A FF" gives the two bytes 0A
// and FF. Digits of either case are read.
QByteArray fromHex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// The builder itself, its log-pane lines kept.
class FirmwareBuild
{
public:
    // No output path goes in: the image lands in the working directory, which init() points at the
    // test's folder, so tests look for it at imgPath. An absent payload is passed on as no path at
    // all, which the builder must tell from a path to a file that isn't there.
    imaging::FirmwareBuildResult build_img(const std::optional<QString> &payload, const QString &addr)
    {
        return builder.build_img(payload ? std::optional<std::string>(QFile::encodeName(*payload).toStdString())
                                         : std::nullopt,
                                 addr.toStdString());
    }

    // Lines pile up over the builds of one object, so a test that compares the whole list needs a
    // fresh FirmwareBuild. Declared before the builder, the list exists before the sink can write
    // to it and outlives it.
    QStringList log;

private:
    // The sink captures this, so the object must stay where it was constructed.
    imaging::FirmwareImageBuilder builder{imaging::BuildSink{[this](const std::string &line) { log << QString::fromStdString(line); }}};
};

// Asks the address test alone, without a build, so that a test can tell what it accepts from what
// a build then makes of the same text.
bool validate_address(const QString &text)
{
    return imaging::flashaddress::validate_address(text.toStdString());
}

// Uses the builder's own formatter, so comparing printed lines with it proves which bytes were
// printed, not how they are laid out. The layout is pinned by hexDump().
QString hexDumpOf(const QByteArray &bytes)
{
    return QString::fromStdString(imaging::FirmwareImageBuilder::bytesToHexString(
        reinterpret_cast<const std::uint8_t *>(bytes.constData()), static_cast<std::size_t>(bytes.size())));
}

// Sums the bytes in one call, holes already read as zeros. That makes it the yardstick for the
// payload sum the builder reaches without reading them.
quint32 crc32Of(const QByteArray &bytes)
{
    return imaging::Crc32::of(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

} // namespace

// Qt Test runs each private slot as a test, once per row of the slot with the same name and
// "_data", and calls init() before each run. The tests share one temporary folder and two fixed
// paths in it, so what a test leaves there is seen by the next, except the image, which init()
// removes.
class FirmwareImageTest : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void sizeLine_data();
    void sizeLine();

    void crc32MatchesTheStandardCheckValues();
    void crc32OfZerosMatchesReadingThem_data();
    void crc32OfZerosMatchesReadingThem();
    void hexDump();

    void firmwareVectors_data();
    void firmwareVectors();

    void addressTest_data();
    void addressTest();
    void addressThatPassesButCannotBeReadEndsTheBuild_data();
    void addressThatPassesButCannotBeReadEndsTheBuild();

    void aPayloadPastFourGiBIsCountedInSixtyFourBits();
    void aSparsePayloadGivesTheBytesOfAPlainCopy_data();
    void aSparsePayloadGivesTheBytesOfAPlainCopy();

    void rejectedAddressWritesNothing();
    void missingPayloadEndsTheBuild();
    void failedWriteKeepsThePreviousImage();
    void aVanishedWorkingDirectoryEndsBothBuilds();

private:
    QTemporaryDir dir;
    QString payloadPath;
    QString imgPath;
};

// img_len has 32 bits; a payload of 4 GiB and 16 bytes must not pass for one of 16 bytes. The
// payload is a hole in a sparse file, so the test takes no disk space.
void FirmwareImageTest::aPayloadPastFourGiBIsCountedInSixtyFourBits()
{
    // 4294967312 bytes, whose low 32 bits are 16: a length cut to 32 bits would agree with the
    // header below. The cast comes before the shift because 1 << 32 does not fit an int.
    constexpr qint64 payloadLength = (qint64(1) << 32) + 16;
    // The payload checksum is given as 0 because only the length is asked about here.
    const imaging::FirmwareHeader::Bytes header = imaging::FirmwareHeader::forPayload(0x08200000, 16, 0).toBytes();
    QFile image(imgPath);
    QVERIFY(image.open(QIODevice::WriteOnly));
    QCOMPARE(image.write(reinterpret_cast<const char *>(header.data()), imaging::FirmwareHeader::size),
             qint64(imaging::FirmwareHeader::size));
    // Growing the file leaves the header in place and adds the payload as a hole behind it.
    QVERIFY(image.resize(imaging::FirmwareHeader::size + payloadLength));
    image.close();

    const std::optional<imaging::FirmwareCheck> check = imaging::FirmwareCheck::of(QFile::encodeName(imgPath).toStdString());
    QVERIFY(check.has_value());
    QCOMPARE(check->payloadLength, std::uint64_t(payloadLength));
    QVERIFY(!check->lengthHolds());
    QVERIFY2(QString::fromStdString(check->mismatch())
                 .contains("declares a payload of 16 bytes (img_len), the file holds 4294967312"),
             check->mismatch().c_str());
}

// Each row puts the edges between bytes and holes somewhere else, at odd offsets and lengths, so
// that a copy working in whole blocks has to get the partial ones right.
void FirmwareImageTest::aSparsePayloadGivesTheBytesOfAPlainCopy_data()
{
    QTest::addColumn<qint64>("length");
    QTest::addColumn<QList<qint64>>("dataAt");   // where 5,000 bytes are written; the rest is a hole
    constexpr qint64 MiB = 1 << 20;
    QTest::newRow("holes between the pieces and at the end") << 8 * MiB + 3 << QList<qint64>{0, MiB + 100, 5 * MiB - 10};
    // The piece begins at 3140745 and ends with the file's last byte, so no hole follows it.
    QTest::newRow("a hole at the start, bytes at the end") << 3 * MiB + 17 << QList<qint64>{3 * MiB + 17 - 5000};
    QTest::newRow("nothing but a hole") << 2 * MiB + 1 << QList<qint64>{};
    // Four pieces of 5,000 bytes end to end fill the 20,000 exactly.
    QTest::newRow("no hole") << qint64(20000) << QList<qint64>{0, 5000, 10000, 15000};
}

// A large formatted volume is mostly holes. They are summed without being read and left
// unwritten, and the firmware image is still the header and the payload, byte for byte.
void FirmwareImageTest::aSparsePayloadGivesTheBytesOfAPlainCopy()
{
    QFETCH(qint64, length);
    QFETCH(QList<qint64>, dataAt);
    {
        // The enclosing block closes the file, so the pieces are flushed before the payload is
        // read back and built from.
        QFile payload(payloadPath);
        QVERIFY(payload.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The full length is set first; otherwise a payload whose last piece stops short of the
        // end would lack its closing hole.
        QVERIFY(payload.resize(length));
        for (int i = 0; i < dataAt.size(); ++i) {
            QVERIFY(payload.seek(dataAt[i]));
            QByteArray piece(5000, '\0');
            // Values run from 1 to 251 and never 0, so a byte lost to a hole shows. Piece 0 starts
            // with 1 and piece 1 with 14, so swapped pieces show too.
            for (int n = 0; n < piece.size(); ++n)
                piece[n] = static_cast<char>((n * 7 + i * 13) % 251 + 1);
            QCOMPARE(payload.write(piece), qint64(piece.size()));
        }
    }
    const QByteArray plain = readAll(payloadPath);
    QCOMPARE(plain.size(), length);

    FirmwareBuild worker;
    CapturedConsole console;
    QVERIFY(worker.build_img(payloadPath, QStringLiteral("0x08200000")).written);

    const QByteArray img = readAll(imgPath);
    // The expected header carries the checksum of the payload as read in full, zeros included, so
    // a builder that sums holes wrongly fails here.
    const imaging::FirmwareHeader::Bytes header
        = imaging::FirmwareHeader::forPayload(0x08200000, static_cast<std::uint32_t>(length), crc32Of(plain)).toBytes();
    QCOMPARE(img.size(), imaging::FirmwareHeader::size + length);
    QVERIFY(img.left(imaging::FirmwareHeader::size) == QByteArray(reinterpret_cast<const char *>(header.data()), header.size()));
    QVERIFY(img.mid(imaging::FirmwareHeader::size) == plain);
    const std::optional<imaging::FirmwareCheck> check = imaging::FirmwareCheck::of(QFile::encodeName(imgPath).toStdString());
    QVERIFY(check.has_value());
    QVERIFY2(check->holds(), check->mismatch().c_str());
    // The payload's holes stay holes: the image takes the payload's disk, give or take a block
    // for the header and for each piece, which the header's 64 bytes shift across a block edge.
    struct stat payloadStat {}, imgStat {};
    QCOMPARE(::stat(QFile::encodeName(payloadPath).constData(), &payloadStat), 0);
    QCOMPARE(::stat(QFile::encodeName(imgPath).constData(), &imgStat), 0);
    // st_blocks counts units of 512 bytes, whatever the file system's block size. With three
    // pieces the allowance is (3 + 1) * 2 * 4096 = 32768 bytes, far below the megabytes that
    // written-out holes would take.
    QVERIFY2(imgStat.st_blocks * 512 <= payloadStat.st_blocks * 512 + (dataAt.size() + 1) * 2 * 4096,
             qPrintable(QStringLiteral("%1 bytes of disk for a payload that takes %2")
                            .arg(imgStat.st_blocks * 512).arg(payloadStat.st_blocks * 512)));
}

// Runs before each test and each data row. Removing the image lets a test take its absence as
// proof that nothing was written; the payload stays, so a test that needs one writes its own. The
// working directory is set each time because the builds write there and one test moves away from
// it.
void FirmwareImageTest::init()
{
    QVERIFY(dir.isValid());
    payloadPath = dir.filePath(QStringLiteral("fat16_image.bin"));
    imgPath = dir.filePath(QStringLiteral("fat16_image.img"));
    QFile::remove(imgPath);
    QDir::setCurrent(dir.path());
}

// Sizes are divided by 1048576 and shown with at most two decimals and at least one. The exact
// halves can be held in binary without error, so they show the tie rule: 655360 is 0.625 and goes
// to 0.62, 393216 is 0.375 and goes to 0.38.
void FirmwareImageTest::sizeLine_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("megabytes");
    QTest::newRow("template") << qint64(260608) << "0.25";
    QTest::newRow("template behind a header") << qint64(260672) << "0.25";
    QTest::newRow("exact half goes down to even 0.62") << qint64(655360) << "0.62";
    QTest::newRow("exact half goes down to even 0.12") << qint64(131072) << "0.12";
    QTest::newRow("exact half goes up to even 0.38") << qint64(393216) << "0.38";
    QTest::newRow("exact half goes up to even 0.88") << qint64(917504) << "0.88";
    QTest::newRow("one MiB keeps one decimal") << qint64(1048576) << "1.0";
    // 104858 bytes are a little over 0.1 MiB; rounded to 0.10, the text loses its last zero, while
    // 1.0 keeps its only decimal.
    QTest::newRow("a tenth drops its trailing zero") << qint64(104858) << "0.1";
    QTest::newRow("nothing") << qint64(0) << "0.0";
    QTest::newRow("tiny image") << qint64(67) << "0.0";
    QTest::newRow("whole volume") << qint64(120569856) << "114.98";
    QTest::newRow("just below a whole MiB rounds up") << qint64(1048575) << "1.0";
}

void FirmwareImageTest::sizeLine()
{
    QFETCH(qint64, size);
    QFETCH(QString, megabytes);
    QCOMPARE(QString::fromStdString(imaging::megabytesText(size)), megabytes);
    QCOMPARE(QString::fromStdString(imaging::sizeLine("./fat16_image.bin", size)),
             QStringLiteral("The size of \"./fat16_image.bin\" is: %1 mb, %2 bytes").arg(megabytes).arg(size));
}

void FirmwareImageTest::crc32MatchesTheStandardCheckValues()
{
    QCOMPARE(crc32Of(QByteArray("123456789")), 0xCBF43926u);
    QCOMPARE(crc32Of(QByteArray("abc")), 0x352441C2u);
    // No bytes give 0, which is also what the header of an empty payload holds in
    // firmwareVectors_data().
    QCOMPARE(crc32Of(QByteArray()), 0u);
}

// The rows differ in the state the zeros start from and in their number: none must leave the sum
// as it was, and a zero right at the start must still change it.
void FirmwareImageTest::crc32OfZerosMatchesReadingThem_data()
{
    QTest::addColumn<QByteArray>("before");
    QTest::addColumn<qint64>("zeros");
    QTest::newRow("none") << QByteArray("abc") << qint64(0);
    QTest::newRow("one, from the start") << QByteArray() << qint64(1);
    QTest::newRow("a block after bytes") << QByteArray("123456789") << qint64(4096);
    QTest::newRow("an odd length") << QByteArray(1000, '\xA5') << qint64((1 << 20) + 7);
    QTest::newRow("past 1 GiB, fed in pieces") << QByteArray("abc") << qint64((qint64(1) << 30) + 3);
}

// Two sums take the same leading bytes, then one is fed real zeros and the other only their count.
// They must agree, or a sparse payload would get another checksum than its plain copy.
void FirmwareImageTest::crc32OfZerosMatchesReadingThem()
{
    QFETCH(QByteArray, before);
    QFETCH(qint64, zeros);
    imaging::Crc32 read, summed;
    read.update(before.constData(), static_cast<std::size_t>(before.size()));
    summed.update(before.constData(), static_cast<std::size_t>(before.size()));
    const QByteArray block(1 << 20, '\0');
    // The last round takes only what is left: for 1 MiB and 7 zeros, one whole block and then 7
    // bytes. The count then drops below zero, which ends the loop.
    for (qint64 left = zeros; left > 0; left -= block.size())
        read.update(block.constData(), static_cast<std::size_t>(std::min<qint64>(left, block.size())));
    summed.updateZeros(static_cast<std::uint64_t>(zeros));
    QCOMPARE(summed.value(), read.value());
}

void FirmwareImageTest::hexDump()
{
    QCOMPARE(hexDumpOf(QByteArray()), QString());
    // Digits come out in upper case and a blank follows the last byte too, so a dump has three
    // characters per byte.
    QCOMPARE(hexDumpOf(fromHex("0A FF 00 9f")), QStringLiteral("0A FF 00 9F "));
}

// Whole images, written out byte for byte. Numbers are stored low byte first: the address at
// offset 8, the payload's length at 12, its CRC-32 at 24 (C2 41 24 35 is 0x352441C2, the value for
// "abc"). The header's last four bytes, at 60, depend on the fields before them, and the payload
// starts at 64.
void FirmwareImageTest::firmwareVectors_data()
{
    QTest::addColumn<QByteArray>("payload");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<QString>("megabytes");

    const QByteArray abcImage = fromHex("9F FF FF A0 01 00 00 00 00 00 20 08 03 00 00 00"
                                        "00 A0 03 20 00 00 01 08 C2 41 24 35 00 00 00 00")
        + QByteArray(28, '\0') + fromHex("41 26 F6 48") + QByteArray("abc");
    QTest::newRow("abc at 0x08200000") << QByteArray("abc") << "0x08200000" << abcImage << "0.0";

    QByteArray lowest = abcImage;
    // Another address changes just these two places; the payload and its checksum stay the same.
    lowest.replace(8, 4, fromHex("00 E0 00 08"));
    lowest.replace(60, 4, fromHex("39 49 37 C7"));
    QTest::newRow("abc at the lowest address") << QByteArray("abc") << "0x0800E000" << lowest << "0.0";

    // With no payload the length and its checksum are 0 and the image is the 64 bytes of the
    // header. The address typed without 0x is stored as in the first row.
    const QByteArray empty = fromHex("9F FF FF A0 01 00 00 00 00 00 20 08 00 00 00 00"
                                     "00 A0 03 20 00 00 01 08 00 00 00 00 00 00 00 00")
        + QByteArray(28, '\0') + fromHex("CB 94 EB 05");
    QTest::newRow("empty payload, address without 0x") << QByteArray() << "08200000" << empty << "0.0";
}

// Compares one build on four sides: the result, the file, the log pane, which gets the size line
// alone, and the console, which gets its lines in a fixed order.
void FirmwareImageTest::firmwareVectors()
{
    QFETCH(QByteArray, payload);
    QFETCH(QString, address);
    QFETCH(QByteArray, expected);
    QFETCH(QString, megabytes);
    writeFile(payloadPath, payload);

    FirmwareBuild worker;
    CapturedConsole console;
    const imaging::FirmwareBuildResult result = worker.build_img(payloadPath, address);

    QVERIFY(result.written);
    QCOMPARE(result.size, std::int64_t{expected.size()});
    QCOMPARE(readAll(imgPath), expected);
    QCOMPARE(worker.log, QStringList{QStringLiteral("The size of \"./fat16_image.img\" is: %1 mb, %2 bytes")
                                            .arg(megabytes).arg(expected.size())});
    const QStringList printed = console.lines();
    QCOMPARE(printed.size(), 6);
    QCOMPARE(printed.at(1), QStringLiteral("len %1").arg(payload.size()));
    QCOMPARE(printed.at(2), hexDumpOf(expected.mid(60, 4)));
    QCOMPARE(printed.at(3), QStringLiteral("img_header 64"));
    QCOMPARE(printed.at(4), hexDumpOf(expected.left(64)));
    // 64 header bytes at three characters each, the closing blank included.
    QCOMPARE(printed.at(4).size(), 192);
    QCOMPARE(printed.at(5), QStringLiteral("img %1").arg(expected.size()));
}

// Accepted are eight digits that begin with 08, with or without a lower-case 0x, from 0x0800E000
// up. The stored bytes are given only for accepted rows, as the test stops at the others.
void FirmwareImageTest::addressTest_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QByteArray>("stored");
    QTest::newRow("default") << "0x08200000" << true << fromHex("00 00 20 08");
    QTest::newRow("without 0x") << "08200000" << true << fromHex("00 00 20 08");
    QTest::newRow("lowest") << "0x0800E000" << true << fromHex("00 E0 00 08");
    QTest::newRow("lower-case digits") << "0x0800e000" << true << fromHex("00 E0 00 08");
    QTest::newRow("highest") << "0x08FFFFFF" << true << fromHex("FF FF FF 08");
    QTest::newRow("below the lowest") << "0x0800DFFF" << false << QByteArray();
    QTest::newRow("upper-case X") << "0X08200000" << false << QByteArray();
    QTest::newRow("seven digits") << "0x8200000" << false << QByteArray();
    QTest::newRow("nine digits") << "0x082000000" << false << QByteArray();
    QTest::newRow("not 08") << "0x09000000" << false << QByteArray();
    QTest::newRow("blank before") << " 0x08200000" << false << QByteArray();
    QTest::newRow("blank after") << "0x08200000 " << false << QByteArray();
    QTest::newRow("line feed after") << "0x08200000\n" << false << QByteArray();
    QTest::newRow("empty") << "" << false << QByteArray();
    // Taking "0x" out once leaves "00x8200000", which is refused. A second pass would turn that
    // into "08200000" and let it through.
    QTest::newRow("removal is one pass") << "000xx8200000" << false << QByteArray();
}

void FirmwareImageTest::addressTest()
{
    QFETCH(QString, text);
    QFETCH(bool, accepted);
    QFETCH(QByteArray, stored);
    QCOMPARE(validate_address(text), accepted);
    // A refused address has no image to look into; rejectedAddressWritesNothing() covers what a
    // build does with one.
    if (!accepted)
        return;
    writeFile(payloadPath, "abc");
    FirmwareBuild worker;
    QVERIFY(worker.build_img(payloadPath, text).written);
    // The address field is the four bytes at offset 8, low byte first.
    QCOMPARE(readAll(imgPath).mid(8, 4), stored);
}

// With "0x" taken out both texts become "08200000", so the address test accepts them, yet as typed
// they are not numbers.
void FirmwareImageTest::addressThatPassesButCannotBeReadEndsTheBuild_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("0x twice") << "0x0x08200000";
    QTest::newRow("0x inside the leading zeros") << "00x8200000";
}

void FirmwareImageTest::addressThatPassesButCannotBeReadEndsTheBuild()
{
    QFETCH(QString, text);
    writeFile(payloadPath, "abc");
    // Checked first, as a refused address would end the build in another way: with a result that
    // says why, not with an exception.
    QVERIFY(validate_address(text));
    FirmwareBuild worker;
    QVERIFY_EXCEPTION_THROWN(worker.build_img(payloadPath, text), std::runtime_error);
    QVERIFY(worker.log.isEmpty());
    QVERIFY(!QFile::exists(imgPath));
}

// A refused address is an ordinary outcome: build_img returns it with a reason and does not throw.
// The same message reaches the result, the log pane and the console, and an image already there is
// left alone.
void FirmwareImageTest::rejectedAddressWritesNothing()
{
    writeFile(payloadPath, "abc");
    writeFile(imgPath, "previous image");
    FirmwareBuild worker;
    CapturedConsole console;

    const imaging::FirmwareBuildResult result = worker.build_img(payloadPath, QStringLiteral("0x09000000"));
    QVERIFY(!result.written);
    QCOMPARE(QString::fromStdString(result.stopReason), QStringLiteral("---> Invalid address > 0x0800E000!"));

    QCOMPARE(worker.log, QStringList{QStringLiteral("---> Invalid address > 0x0800E000!")});
    QCOMPARE(console.lines(), (QStringList{QStringLiteral("address match: none"),
                                           QStringLiteral("except: ---> Invalid address > 0x0800E000!"), QString()}));
    QCOMPARE(readAll(imgPath), QByteArray("previous image"));
}

// Both no path and a path to nothing must throw. The second uses a name of its own because
// payloadPath may still hold the file of an earlier test.
void FirmwareImageTest::missingPayloadEndsTheBuild()
{
    FirmwareBuild worker;
    QVERIFY_EXCEPTION_THROWN(worker.build_img(std::nullopt, QStringLiteral("0x08200000")), std::runtime_error);
    QVERIFY_EXCEPTION_THROWN(worker.build_img(dir.filePath("absent.bin"), QStringLiteral("0x08200000")),
                             std::runtime_error);
    QVERIFY(!QFile::exists(imgPath));
}

void FirmwareImageTest::failedWriteKeepsThePreviousImage()
{
    // A file-size limit makes the write fail part-way, as a full disk would.
    writeFile(payloadPath, QByteArray(64 * 1024, 'x'));
    // Both files are written before the limit is lowered, since the payload of 64 KiB is itself
    // larger than the 16 KiB allowed.
    writeFile(imgPath, "previous image");
    // Going past the limit raises SIGXFSZ, which ends the process by default; ignored, it lets the
    // write fail with an error that the builder can report.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    // Only the soft limit is lowered: a process may raise it again up to the hard one without
    // special rights.
    small.rlim_cur = 16 * 1024;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);

    FirmwareBuild worker;
    // The outcome is kept in a flag and judged after the limit is restored. A check that failed
    // here would leave the function at once, with the limit still in force for the tests that
    // follow.
    bool threw = false;
    try {
        worker.build_img(payloadPath, QStringLiteral("0x08200000"));
    } catch (const std::runtime_error &) {
        threw = true;
    }
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &saved), 0);

    QVERIFY(threw);
    QCOMPARE(readAll(imgPath), QByteArray("previous image"));
    // The two are the payload and the previous image. The folder is shared, so a test that leaves
    // another file in it would upset this count.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 2); // no temporary file left behind
}

void FirmwareImageTest::aVanishedWorkingDirectoryEndsBothBuilds()
{
    // The default outputs sit in the working directory; once it is gone there is none, and
    // nothing may land at the root of the file system instead.
    const QString gone = dir.filePath(QStringLiteral("gone"));
    QVERIFY(QDir().mkpath(gone));
    writeFile(payloadPath, "abc");
    QVERIFY(QDir::setCurrent(gone));
    // Linux lets a process remove the directory it stands in; afterwards asking for the current
    // path fails.
    QVERIFY(QDir().rmdir(gone));
    // Such a file may be there for other reasons, so the test asks that nothing changed, not that
    // it is absent.
    const bool existedBefore = QFile::exists(QStringLiteral("/fat16_image.img"));

    QVERIFY_EXCEPTION_THROWN(imaging::VolumeImageBuilder::defaultBinPath(), std::runtime_error);
    FirmwareBuild worker;
    // The payload's path is absolute and can still be read, so it is the missing place for the
    // output that ends this build.
    QVERIFY_EXCEPTION_THROWN(worker.build_img(payloadPath, QStringLiteral("0x08200000")), std::runtime_error);
    QCOMPARE(QFile::exists(QStringLiteral("/fat16_image.img")), existedBefore);
    // Steps back into a directory that exists, so that nothing run later starts from the removed
    // one.
    QVERIFY(QDir::setCurrent(dir.path()));
}

// Runs the tests under a QCoreApplication, so no display is needed. The moc output is included
// below because the Q_OBJECT class is defined in a source file, not a header.
QTEST_GUILESS_MAIN(FirmwareImageTest)
#include "FirmwareImageTest.moc"
