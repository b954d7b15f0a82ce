// What `tarnwick PATH` does with its path: a folder is previewed, anything else is taken into the
// image path field and scanned, with the wait cursor meanwhile.
#include "ScriptedWindow.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

class OpenPathTest : public QObject
{
    Q_OBJECT

private:
    // One folder serves all the tests, so each uses names of its own in it.
    QTemporaryDir scratch;
    ScriptedWorker *worker = nullptr;
    std::unique_ptr<TestWindow> window;

private slots:
    // A new window for each test: the checks on the whole log and on untouched fields rely on both
    // starting empty.
    void init() { window = makeScriptedWindow(worker); }
    void cleanup() { window.reset(); }

    void aFolderIsPreviewed()
    {
        QVERIFY(QDir(scratch.path()).mkpath(QStringLiteral("site/docs")));
        const QString folder = scratch.path() + QStringLiteral("/site");
        window->openPath(folder);
        QCOMPARE(window->form().lineEdit_folderPath->text(), folder);
        // The heading gets a closing slash, then comes a line of one space, then the tree. docs is
        // the only entry, so it takes the last-entry branch.
        QCOMPARE(window->form().textEdit_folder->toPlainText(), folder + QStringLiteral("/\n \n  └─ docs"));
        QCOMPARE(window->form().lineEdit_imagePath->text(), QString());
        // The path came with the call, so the window must not ask for a folder.
        QCOMPARE(window->folderAsked, 0);
    }

    // A relative path is made absolute: the field then names the same place whatever a build's
    // working folder.
    void aRelativePathIsTakenFromTheWorkingFolder()
    {
        QVERIFY(QDir(scratch.path()).mkpath(QStringLiteral("relative")));
        const QString before = QDir::currentPath();
        QVERIFY(QDir::setCurrent(scratch.path()));
        window->openPath(QStringLiteral("relative"));
        // The working folder belongs to the whole process. It is put back before the comparison,
        // which would leave the test early on failure.
        QDir::setCurrent(before);
        QCOMPARE(window->form().lineEdit_folderPath->text(), scratch.path() + QStringLiteral("/relative"));
    }

    void aFileIsScannedAsAnImage()
    {
        const QString garbage = scratch.path() + QStringLiteral("/not-a-volume.bin");
        QFile file(garbage);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // A file that exists but holds no volume, so the scan gets past the path check and fails
        // on the content.
        file.write(QByteArray(4096, '\x5a'));
        file.close();
        window->openPath(garbage);
        QCOMPARE(window->form().lineEdit_imagePath->text(), garbage);
        const QStringList lines = window->form().textEdit_log->toPlainText().split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 2);
        QCOMPARE(lines[0], garbage);
        // Only the start is fixed; the reason after it may change freely.
        QVERIFY2(lines[1].startsWith(QLatin1String("Cannot list this image: ")), qPrintable(lines[1]));
        // Null means no override is left, so the wait cursor is taken back even when the scan
        // fails.
        QVERIFY(!QGuiApplication::overrideCursor());
    }

    void aPathThatNamesNothingIsSaidInTheLog()
    {
        const QString missing = scratch.path() + QStringLiteral("/missing.img");
        window->openPath(missing);
        QCOMPARE(window->form().lineEdit_imagePath->text(), missing);
        // The error is the whole log: unlike the failed scan above, no line with the bare path
        // comes first.
        QCOMPARE(window->form().textEdit_log->toPlainText(), "Error:\"" + missing + "\"path does not exist!");
    }
};

QTEST_MAIN(OpenPathTest)
#include "OpenPathTest.moc"
