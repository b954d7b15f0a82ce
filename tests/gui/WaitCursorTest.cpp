// The wait cursor while the worker runs a command, and the window's behaviour meanwhile.
#include "ScriptedWindow.h"

#include <QCursor>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

constexpr int generous = 10000;

bool waitCursorShown()
{
    const QCursor *cursor = QGuiApplication::overrideCursor();
    return cursor && cursor->shape() == Qt::WaitCursor;
}

} // namespace

class WaitCursorTest : public QObject
{
    Q_OBJECT

private:
    ScriptedWorker *worker = nullptr;
    std::unique_ptr<TestWindow> window;

    void click(const char *button) { QTest::mouseClick(window->findChild<QPushButton *>(button), Qt::LeftButton); }

    // Clicks `button` and waits until its command is held running and the window knows it: held
    // until finishBody(), or with `untilStopped` until the worker is asked to stop.
    void startHeldCommand(const char *button, bool untilStopped = false)
    {
        (untilStopped ? worker->holdBodiesUntilStopped : worker->holdBodies) = true;
        click(button);
        QTRY_COMPARE_WITH_TIMEOUT(worker->running.load(), 1, generous);
        QTRY_VERIFY_WITH_TIMEOUT(waitCursorShown(), generous);
    }

private slots:
    void init()
    {
        QVERIFY(!QGuiApplication::overrideCursor());
        window = makeScriptedWindow(worker);
    }

    void cleanup()
    {
        window.reset();
        // A cursor left over would hide the next test's fault.
        while (QGuiApplication::overrideCursor())
            QGuiApplication::restoreOverrideCursor();
    }

    void waitsFromTakeUpToEnd_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<bool>("fails");
        QTest::newRow("BIN that succeeds") << "pushButton_bin" << false;
        QTest::newRow("IMG that succeeds") << "pushButton_img" << false;
        QTest::newRow("BIN that fails") << "pushButton_bin" << true;
    }

    void waitsFromTakeUpToEnd()
    {
        QFETCH(QString, button);
        QFETCH(bool, fails);
        QVERIFY(!waitCursorShown());
        if (fails)
            worker->failNextBodyWith(QStringLiteral("the folder is gone"));
        startHeldCommand(qPrintable(button));

        worker->finishBody();
        QTRY_VERIFY_WITH_TIMEOUT(!QGuiApplication::overrideCursor(), generous);
        QVERIFY(!worker->hasCommand());
    }

    // While the cursor waits, the other controls do what they always do.
    void theWindowAnswersDuringACommand()
    {
        QTemporaryDir folder;
        startHeldCommand("pushButton_bin");

        window->folderAnswer = folder.path();
        click("pushButton_openFolder");
        QCOMPARE(window->form().lineEdit_folderPath->text(), folder.path());
        QCOMPARE(window->form().textEdit_folder->toPlainText(), folder.path() + QStringLiteral("/\n "));

        window->form().lineEdit_imagePath->setText(QStringLiteral("/no/such/image.bin"));
        click("pushButton_scan");
        QCOMPARE(window->form().textEdit_log->toPlainText(),
                 QStringLiteral("Error:\"/no/such/image.bin\"path does not exist!"));

        click("pushButton_img"); // dropped, as any post made while a command runs
        worker->finishBody();
        QTRY_VERIFY_WITH_TIMEOUT(!QGuiApplication::overrideCursor(), generous);
        QCOMPARE(worker->calls().size(), 1);
    }

    // The cursor comes back only once the mailbox is empty, so the next click is never lost.
    void aClickAfterTheCursorReturnsIsTakenUp()
    {
        startHeldCommand("pushButton_bin");
        worker->finishBody();
        QTRY_VERIFY_WITH_TIMEOUT(!QGuiApplication::overrideCursor(), generous);
        worker->holdBodies = false;
        click("pushButton_img");
        QTRY_COMPARE_WITH_TIMEOUT(worker->calls().size(), 2, generous);
        QCOMPARE(worker->calls().last().command, QStringLiteral("create_img"));
    }

    // The preview and the scan hold the window's thread: the wait cursor is up before their work
    // starts and stays until their last line is in the pane. A chooser is never shown under it.
    void previewAndScanWaitUntilTheirLastLine_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("pane");
        QTest::newRow("folder preview") << "pushButton_openFolder" << "textEdit_folder";
        QTest::newRow("scan of the field") << "pushButton_scan" << "textEdit_log";
        QTest::newRow("scan of a chosen image") << "pushButton_openImage" << "textEdit_log";
    }

    void previewAndScanWaitUntilTheirLastLine()
    {
        QFETCH(QString, button);
        QFETCH(QString, pane);
        QTemporaryDir folder;
        QVERIFY(QDir(folder.path()).mkpath(QStringLiteral("a/b")));
        const QString image = folder.path() + QStringLiteral("/a/not-a-volume.bin");
        QFile file(image);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4096, '\x5a'));
        file.close();
        window->folderAnswer = folder.path();
        window->imageAnswer = image;
        window->form().lineEdit_imagePath->setText(image);

        QList<bool> waitingAtEachChange;
        auto *target = window->findChild<QTextEdit *>(pane);
        connect(target, &QTextEdit::textChanged, this, [&] { waitingAtEachChange.append(waitCursorShown()); });
        click(qPrintable(button));
        QVERIFY(!waitingAtEachChange.isEmpty());
        QVERIFY(!waitingAtEachChange.contains(false));
        QVERIFY(!QGuiApplication::overrideCursor());
        QVERIFY(!window->cursorOverridden);
    }

    void closingDuringACommandLeavesNoWaitCursor()
    {
        startHeldCommand("pushButton_bin", true);
        window.reset();
        QVERIFY(!QGuiApplication::overrideCursor());
    }
};

QTEST_MAIN(WaitCursorTest)
#include "WaitCursorTest.moc"
