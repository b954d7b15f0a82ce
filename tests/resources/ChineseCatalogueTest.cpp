// The embedded Chinese catalogue: what lrelease put into it, read from the .qm bytes, and what a
// QTranslator answers for each window text.

#include <QCoreApplication>
#include <QFile>
#include <QTranslator>
#include <QtEndian>
#include <QtTest>

#include <iterator>
#include <stdexcept>

namespace {

// The leading colon makes this a Qt resource path: the file is read from the test binary, not from
// the disk.
const QString kCataloguePath = QStringLiteral(":file/zh_CN.qm");

// One record as stored: the first three members keep the raw bytes of the file, so comparing them
// is byte for byte, while the translations are already decoded to text.
struct QmMessage
{
    QByteArray context;
    QByteArray source;
    QByteArray comment;
    // A message with plural forms would have one string per form here; the test expects exactly
    // one.
    QStringList translations;
};

// Reads the message records of a .qm file. Throws std::runtime_error on anything unexpected.
class QmReader
{
public:
    // After the magic the file is a run of sections, each a tag byte, a big-endian 32-bit length
    // and that many bytes. Only the messages section is read; the others are skipped by their
    // length. All the work happens here, so a constructed reader has its messages complete.
    explicit QmReader(const QByteArray &qm) : bytes(qm)
    {
        static const QByteArray magic = QByteArray::fromHex("3CB86418CAEF9C95CD211CBF60A1BDDD");
        if (!bytes.startsWith(magic))
            throw std::runtime_error("no .qm magic");
        at = magic.size();
        while (at < bytes.size()) {
            const quint8 tag = byte();
            const int length = int(be32());
            need(length);
            // Worked out before the section is read, because readMessages moves `at`.
            const int end = at + length;
            if (tag == kMessagesBlock)
                readMessages(end);
            // Set for skipped and read sections alike, so the next tag is looked for at the place
            // the length gives.
            at = end;
        }
    }

    QVector<QmMessage> messages;

private:
    static constexpr quint8 kMessagesBlock = 0x69;
    // The tags accepted inside a record. End stands alone; the other four are followed by a length
    // and a block of bytes.
    enum Tag : quint8 { End = 1, Translation = 3, SourceText = 6, Context = 7, Comment = 8 };

    quint8 byte()
    {
        need(1);
        return quint8(bytes.at(at++));
    }
    // The position moves only after the bounds check and the read, so the value always comes from
    // four bytes that exist.
    quint32 be32()
    {
        need(4);
        const quint32 value = qFromBigEndian<quint32>(bytes.constData() + at);
        at += 4;
        return value;
    }
    QByteArray block()
    {
        const int length = int(be32());
        need(length);
        const QByteArray data = bytes.mid(at, length);
        at += length;
        return data;
    }
    // Called before each read or skip. The count can be negative because a stored length of
    // 0x80000000 or more turns negative when cast to int.
    void need(int count) const
    {
        if (count < 0 || at + count > bytes.size())
            throw std::runtime_error("a record runs past the end of the file");
    }

    // Fields are gathered into one message until an End tag closes it, so a record may carry them
    // in any order and leave some out.
    void readMessages(int end)
    {
        QmMessage message;
        while (at < end) {
            switch (byte()) {
            case End:
                messages.append(message);
                // A fresh message, so that a field missing from the next record does not keep the
                // value of this one.
                message = QmMessage();
                break;
            case Translation: {
                const QByteArray utf16be = block();
                QString text;
                // The text is UTF-16 with the high byte first: the bytes 5E 2E become U+5E2E, the
                // first character of the translated help menu. A lone byte at the end is ignored.
                for (int i = 0; i + 1 < utf16be.size(); i += 2)
                    text.append(QChar(qFromBigEndian<quint16>(utf16be.constData() + i)));
                message.translations << text;
                break;
            }
            case SourceText: message.source = block(); break;
            case Context: message.context = block(); break;
            case Comment: message.comment = block(); break;
            // An unknown tag has no known layout, so it cannot be skipped and reading on would
            // take its bytes for tags.
            default: throw std::runtime_error("unexpected tag in a message record");
            }
        }
    }

    // The reader keeps its own QByteArray, so it may be built from a temporary such as the result
    // of readAll().
    const QByteArray bytes;
    int at = 0;
};

struct Row
{
    const char *english;
    const char *chinese; // nullptr: stays in English
};

// The whole expected content. The number of rows is compared with the number of messages, so a
// text added to or removed from the catalogue needs the same change here. The order is free. The
// Chinese strings are decoded with fromUtf8, so they have to reach the compiler's output as UTF-8.
const Row kTexts[] = {
    {"Tarnwick V1.0.1", "TarnwickV1.0.1"},
    {"Log", nullptr},
    {"Scan Image", "扫描镜像"},
    {"Image path:", "镜像路径:"},
    {"...", nullptr},
    {"Result of scanning the image tree", "扫描镜像内容"},
    {"Create Image", "创建镜像"},
    {"Folder path:", "文件夹路径:"},
    {"Create FAT16 file system image BIN file", "创建FAT16文件系统镜像BIN文件"},
    {"Flash addr:", "固件起始地址:"},
    {"0x08200000", nullptr},
    {"Create FAT16 file system image IMG firmware", "创建FAT16文件系统镜像IMG固件"},
    {"Preview", "文件夹预览"},
    {"&Help", "帮助(&H)"},
    {"Online Update", "在线更新"},
};

} // namespace

class ChineseCatalogueTest : public QObject
{
    Q_OBJECT

private:
    // Loaded once in initTestCase and then shared by the lookup tests. It has to outlive its
    // installation in the application, which holds only a pointer to it.
    QTranslator translator;

private slots:
    void initTestCase()
    {
        QVERIFY(translator.load(kCataloguePath));
        // Lets QCoreApplication::translate() in lookup() find the catalogue.
        QVERIFY(QCoreApplication::installTranslator(&translator));
    }

    void loadsThroughEitherPath_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("without slash") << QString(":file/zh_CN.qm");
        QTest::newRow("with slash") << QString(":/file/zh_CN.qm");
    }
    void loadsThroughEitherPath()
    {
        QFETCH(QString, path);
        // A translator of its own, so the result depends on this path and not on the shared one
        // already loaded.
        QTranslator t;
        QVERIFY(t.load(path));
        QVERIFY(!t.isEmpty());
        // The language is read from inside the catalogue, not from its file name.
        QCOMPARE(t.language(), QString("zh_CN"));
    }

    // Fifteen messages, one per distinct window text, all in "MainWindow", no disambiguation,
    // no plural forms, and the three English-only texts among them.
    void holdsOneMessagePerWindowText()
    {
        // Parsed from the raw bytes because a QTranslator cannot list its messages, so extra ones,
        // or ones with a comment or plural forms, would go unseen through it.
        QFile file(kCataloguePath);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVector<QmMessage> messages;
        try {
            messages = QmReader(file.readAll()).messages;
        } catch (const std::exception &e) {
            QFAIL(e.what());
        }
        QCOMPARE(messages.size(), int(std::size(kTexts)));

        QMap<QByteArray, QString> bySource;
        for (const QmMessage &m : std::as_const(messages)) {
            QCOMPARE(m.context, QByteArray("MainWindow"));
            QCOMPARE(m.comment, QByteArray());
            QCOMPARE(m.translations.size(), 1);
            // A repeated source text would overwrite the earlier one here. The count above and the
            // search for each row below still catch it: with 15 messages and 15 different texts to
            // find, there is no room for a duplicate or a stranger.
            bySource.insert(m.source, m.translations.first());
        }
        for (const Row &row : kTexts) {
            QVERIFY2(bySource.contains(row.english), row.english);
            // A text that stays in English has to be present with itself as its translation, not
            // be missing.
            QCOMPARE(bySource.value(row.english), QString::fromUtf8(row.chinese ? row.chinese : row.english));
        }
    }

    void lookup_data()
    {
        QTest::addColumn<QString>("english");
        QTest::addColumn<QString>("expected");
        for (const Row &row : kTexts) {
            // The prefix shows in the test output which of the two groups a failing text belongs
            // to.
            const QByteArray name = row.chinese ? QByteArray("translated: ") + row.english
                                                : QByteArray("kept in English: ") + row.english;
            QTest::newRow(name.constData()) << QString(row.english)
                                            << QString::fromUtf8(row.chinese ? row.chinese : row.english);
        }
    }
    void lookup()
    {
        QFETCH(QString, english);
        QFETCH(QString, expected);
        // QTranslator answers a null string for a text it does not hold, so a non-null answer
        // equal to the English text shows the message is present and deliberately untranslated.
        const QString answer = translator.translate("MainWindow", english.toUtf8().constData());
        QVERIFY2(!answer.isNull(), "not in the catalogue");
        QCOMPARE(answer, expected);
        // The same question asked through the application. This call falls back to the English
        // text when nothing is found, so for the untranslated rows only the isNull() check above
        // proves presence.
        QCOMPARE(QCoreApplication::translate("MainWindow", english.toUtf8().constData()), expected);
    }

    // Context and source text both have to match: the first call has a source one digit off, the
    // second a known source under another context.
    void unknownTextsAreAbsent()
    {
        QVERIFY(translator.translate("MainWindow", "Tarnwick V1.0.2").isNull());
        QVERIFY(translator.translate("OtherWindow", "&Help").isNull());
    }
};

// Creates a QCoreApplication, which installTranslator() needs, without requiring a display.
QTEST_GUILESS_MAIN(ChineseCatalogueTest)
#include "ChineseCatalogueTest.moc"
