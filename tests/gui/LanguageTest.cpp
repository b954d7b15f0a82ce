// The window's texts and start-up lines under different system locales. The locale is read
// once per process, so each case runs this program again as a child with its own locale.
#include "TestWindow.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QProcess>
#include <QtTest>

#include <cstdio>
#include <cstring>

namespace {

// As the first argument this sends main into the child's part; the parent passes the same
// constant, so the two cannot drift apart.
const char probeFlag[] = "--print-window-texts";
// Sets the texts apart from the start-up lines that share the child's standard output:
// "text\tlabel_13\tImage path:" is a text, "语言: en_US" is a start-up line.
const QString textMark = QStringLiteral("text\t");

// The texts, by object name, in the order the window sets them.
using Texts = QList<QPair<QString, QString>>;

// The result is compared as a list, so its order and length must match both tables below. An entry
// added here needs one at the same place in each of them.
Texts textsOf(TestWindow &window)
{
    Ui_MainWindow &ui = window.form();
    return {
        {"MainWindow", window.windowTitle()},
        {"DEBUG_groupBox", ui.DEBUG_groupBox->title()},
        {"DEBUG_groupBox_3", ui.DEBUG_groupBox_3->title()},
        {"label_13", ui.label_13->text()},
        {"pushButton_openImage", ui.pushButton_openImage->text()},
        {"pushButton_scan", ui.pushButton_scan->text()},
        {"DEBUG_groupBox_2", ui.DEBUG_groupBox_2->title()},
        {"label_14", ui.label_14->text()},
        {"pushButton_openFolder", ui.pushButton_openFolder->text()},
        {"pushButton_bin", ui.pushButton_bin->text()},
        {"label", ui.label->text()},
        {"lineEdit_addr", ui.lineEdit_addr->text()},
        {"pushButton_img", ui.pushButton_img->text()},
        {"DEBUG_groupBox_4", ui.DEBUG_groupBox_4->title()},
        {"menu", ui.menu->title()},
        {"action_upgrade", ui.action_upgrade->text()},
        {"lineEdit_imagePath", ui.lineEdit_imagePath->text()},
        {"lineEdit_folderPath", ui.lineEdit_folderPath->text()},
    };
}

// The child's part: build the window under the inherited locale and print its texts.
int printWindowTexts(int argc, char *argv[])
{
    QApplication app(argc, argv);
    TestWindow window;
    for (const auto &text : textsOf(window)) {
        // Tab and newline are the only separators, so a text that held either would come apart in
        // the parent. UTF-8 is what the parent decodes.
        const QByteArray line = (textMark + text.first + '\t' + text.second + '\n').toUtf8();
        std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    }
    // Flushed while the window and the application still exist, so the texts are out before either
    // is torn down.
    std::fflush(stdout);
    return 0;
}

// The last two entries are empty but still expected: their lines carry the mark and the name, so
// the parent's skipping of empty lines does not drop them.
const Texts english = {
    {"MainWindow", "Tarnwick V1.0.1"},
    {"DEBUG_groupBox", "Log"},
    {"DEBUG_groupBox_3", "Scan Image"},
    {"label_13", "Image path:"},
    {"pushButton_openImage", "..."},
    {"pushButton_scan", "Result of scanning the image tree"},
    {"DEBUG_groupBox_2", "Create Image"},
    {"label_14", "Folder path:"},
    {"pushButton_openFolder", "..."},
    {"pushButton_bin", "Create FAT16 file system image BIN file"},
    {"label", "Flash addr:"},
    {"lineEdit_addr", "0x08200000"},
    {"pushButton_img", "Create FAT16 file system image IMG firmware"},
    {"DEBUG_groupBox_4", "Preview"},
    {"menu", "&Help"},
    {"action_upgrade", "Online Update"},
    {"lineEdit_imagePath", ""},
    {"lineEdit_folderPath", ""},
};

// Shared by all three zh rows, so the Taiwan and Hong Kong locales expect these same texts. Some
// entries equal the English ones, and the title has no space before its version.
const Texts chinese = {
    {"MainWindow", "TarnwickV1.0.1"},
    {"DEBUG_groupBox", "Log"},
    {"DEBUG_groupBox_3", "扫描镜像"},
    {"label_13", "镜像路径:"},
    {"pushButton_openImage", "..."},
    {"pushButton_scan", "扫描镜像内容"},
    {"DEBUG_groupBox_2", "创建镜像"},
    {"label_14", "文件夹路径:"},
    {"pushButton_openFolder", "..."},
    {"pushButton_bin", "创建FAT16文件系统镜像BIN文件"},
    {"label", "固件起始地址:"},
    {"lineEdit_addr", "0x08200000"},
    {"pushButton_img", "创建FAT16文件系统镜像IMG固件"},
    {"DEBUG_groupBox_4", "文件夹预览"},
    {"menu", "帮助(&H)"},
    {"action_upgrade", "在线更新"},
    {"lineEdit_imagePath", ""},
    {"lineEdit_folderPath", ""},
};

} // namespace

// Lets a Texts value travel through a test column and QFETCH. The macro specialises a Qt template,
// so it must stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Texts)

class LanguageTest : public QObject
{
    Q_OBJECT

private slots:
    void textsFollowTheLocale_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<Texts>("expectedTexts");
        QTest::addColumn<QStringList>("expectedLines");
        const QString chineseSwitch = QStringLiteral("[MainWindow] Change to Chinese");
        QTest::newRow("zh_CN") << "zh_CN.UTF-8" << chinese << QStringList{"语言: zh_CN", chineseSwitch};
        QTest::newRow("zh_TW") << "zh_TW.UTF-8" << chinese << QStringList{"语言: zh_TW", chineseSwitch};
        QTest::newRow("zh_HK") << "zh_HK.UTF-8" << chinese << QStringList{"语言: zh_HK", chineseSwitch};
        QTest::newRow("en_US") << "en_US.UTF-8" << english << QStringList{"语言: en_US"};
        QTest::newRow("de_DE") << "de_DE.UTF-8" << english << QStringList{"语言: de_DE"};
        // An empty locale makes the test set no locale variable at all; the child then reports C
        // and shows the English texts.
        QTest::newRow("no locale set") << "" << english << QStringList{"语言: C"};
    }

    void textsFollowTheLocale()
    {
        QFETCH(QString, locale);
        QFETCH(Texts, expectedTexts);
        QFETCH(QStringList, expectedLines);

        // The child keeps the rest of this environment but none of the locale variables: LANGUAGE
        // or LC_ALL left over from the caller's shell would override the row's LANG.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char *variable : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LC_NUMERIC", "LC_CTYPE", "LANG"})
            environment.remove(QString::fromLatin1(variable));
        if (!locale.isEmpty()) {
            environment.insert(QStringLiteral("LC_ALL"), locale);
            environment.insert(QStringLiteral("LANG"), locale);
        }
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));

        QProcess child;
        child.setProcessEnvironment(environment);
        // The child's standard error goes straight to this program's, so messages there stay
        // visible without mixing into the lines compared below.
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QCoreApplication::applicationFilePath(), {QString::fromLatin1(probeFlag)});
        // Also false when the child could not be started. The wait collects the output as it
        // comes, so it can all be read after the exit.
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        QCOMPARE(child.exitCode(), 0);

        Texts texts;
        QStringList lines;
        for (const QString &line : QString::fromUtf8(child.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts)) {
            if (line.startsWith(textMark)) {
                // "label_13\tImage path:" gives the name and the text. value() yields an empty
                // string for a missing part, so a malformed line fails the comparison below
                // instead of stopping the run.
                const QStringList parts = line.mid(textMark.size()).split('\t');
                texts.append({parts.value(0), parts.value(1)});
            } else {
                lines.append(line);
            }
        }
        QCOMPARE(texts, expectedTexts);
        QCOMPARE(lines, expectedLines);
    }
};

int main(int argc, char *argv[])
{
    // Decided before a QApplication exists, because the child makes its own and a process may hold
    // only one at a time. The child's exit code is then that of printWindowTexts, not a test
    // result.
    if (argc > 1 && std::strcmp(argv[1], probeFlag) == 0)
        return printWindowTexts(argc, argv);
    QApplication app(argc, argv);
    LanguageTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "LanguageTest.moc"
