// The worker's one-command mailbox as the window's build buttons use it.
#include "CapturedConsole.h"
#include "ScriptedWindow.h"

#include <QtTest>

#include <memory>

namespace {

// Milliseconds. This is only an upper limit: the waits return as soon as their condition holds.
constexpr int generous = 10000;

} // namespace

class MailboxTest : public QObject
{
    Q_OBJECT

private:
    // Filled in by makeScriptedWindow, so it is null until a test calls makeWindow. It is never
    // deleted here.
    ScriptedWorker *worker = nullptr;
    std::unique_ptr<TestWindow> window;

    void makeWindow(bool holdStart) { window = makeScriptedWindow(worker, holdStart); }

    void click(QPushButton *button) { QTest::mouseClick(button, Qt::LeftButton); }

    QString log() const { return window->form().textEdit_log->toPlainText(); }

    // Waits until the worker has taken up `runs` commands in all and emptied its mailbox.
    void settle(int runs)
    {
        // At least, not exactly, `runs`: a command run once too often then fails the count that
        // follows instead of timing out here. The count is cumulative, so a test's second command
        // needs settle(2).
        QTRY_VERIFY_WITH_TIMEOUT(worker->calls().size() >= runs && !worker->hasCommand(), generous);
    }

private slots:
    // Runs after each test and data row, also when a check has failed and left the test early.
    void cleanup() { window.reset(); }

    void aPostIsTakenUpAndRunOnce()
    {
        makeWindow(false);
        CapturedConsole printed;
        click(window->form().pushButton_bin);
        QVERIFY(worker->hasCommand());
        settle(1);
        QCOMPARE(worker->calls().size(), 1);
        QCOMPARE(printed.lines(), QStringList{"create_bin"});
    }

    void ofSeveralPostsBeforeAPollOnlyTheLastRuns()
    {
        // With the start held, both clicks are sure to land before the worker's first poll.
        // Otherwise create_bin could be taken up between them and run as well.
        makeWindow(true);
        click(window->form().pushButton_bin);
        click(window->form().pushButton_img);
        worker->openStart();
        settle(1);
        QCOMPARE(worker->calls().size(), 1);
        QCOMPARE(worker->calls().first().command, QStringLiteral("create_img"));
        // A post replaced before it ran is not a build refused: nothing is said.
        QCOMPARE(log(), QString());
    }

    void aPostDuringARunIsDropped()
    {
        makeWindow(false);
        worker->holdBodies = true;
        click(window->form().pushButton_bin);
        // The second click must meet a running body. Made any earlier, it could replace the
        // waiting post, as in the test before, and create_img would run instead.
        QTRY_COMPARE_WITH_TIMEOUT(worker->running.load(), 1, generous);
        click(window->form().pushButton_img);
        // The click is dropped, and the log says so at once, while the build still runs.
        QCOMPARE(log(), QStringLiteral("An image is being built; this build was not started."));
        worker->finishBody();
        settle(1);
        QCOMPARE(worker->calls().size(), 1);
        QCOMPARE(worker->calls().first().command, QStringLiteral("create_bin"));

        // Once the build has ended, a click runs again, without a word.
        worker->holdBodies = false;
        // Holding is switched off before this click; a held body would wait for another
        // finishBody.
        click(window->form().pushButton_img);
        settle(2);
        QCOMPARE(worker->calls().size(), 2);
        QCOMPARE(worker->calls().last().command, QStringLiteral("create_img"));
        // Still the one sentence from the refused click: a second refusal would have added to it.
        QCOMPARE(log(), QStringLiteral("An image is being built; this build was not started."));
    }

    void aFailingBodyIsReportedAndTheNextPostStillRuns()
    {
        makeWindow(false);
        CapturedConsole printed;
        // Only the next body fails, so the later create_bin shows that the worker outlives a
        // failure.
        worker->failNextBodyWith(QStringLiteral("the folder is gone"));
        click(window->form().pushButton_img);
        settle(1);
        QCOMPARE(worker->calls().size(), 1);
        // The extra parentheses keep the comma in the braces from splitting the macro's arguments.
        QCOMPARE(printed.lines(), (QStringList{"create_img", "Error: the folder is gone"}));

        click(window->form().pushButton_bin);
        settle(2);
        QCOMPARE(worker->calls().size(), 2);
        QCOMPARE(printed.lines().last(), QStringLiteral("create_bin"));
    }

    void theSameCommandRunsAgainInFull()
    {
        makeWindow(false);
        click(window->form().pushButton_bin);
        settle(1);
        QCOMPARE(worker->calls().size(), 1);
        // Repeating the last command must count as a new post, not as a duplicate to skip.
        click(window->form().pushButton_bin);
        settle(2);
        QCOMPARE(worker->calls().size(), 2);
    }

    void inputsAreTheTextsAtPostTime_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("command");
        QTest::newRow("BIN") << "pushButton_bin" << "create_bin";
        QTest::newRow("IMG") << "pushButton_img" << "create_img";
    }

    void inputsAreTheTextsAtPostTime()
    {
        QFETCH(QString, button);
        QFETCH(QString, command);
        makeWindow(true);
        window->form().lineEdit_folderPath->setText(QStringLiteral("/data/site"));
        window->form().lineEdit_addr->setText(QStringLiteral("0x08300000"));
        click(window->findChild<QPushButton *>(button));
        // Changed after the click but before the worker may start: a worker that read the fields
        // only when it ran would see /data/other and 0x08400000.
        window->form().lineEdit_folderPath->setText(QStringLiteral("/data/other"));
        window->form().lineEdit_addr->setText(QStringLiteral("0x08400000"));
        worker->openStart();
        settle(1);
        // Both buttons post the whole record, the address too.
        QCOMPARE(worker->posts().size(), 1);
        const ScriptedWorker::Call posted = worker->posts().first();
        QCOMPARE(posted.command, command);
        QCOMPARE(posted.folder, QStringLiteral("/data/site"));
        QCOMPARE(posted.addr, QStringLiteral("0x08300000"));
        QCOMPARE(worker->calls().size(), 1);
        const ScriptedWorker::Call call = worker->calls().first();
        QCOMPARE(call.command, command);
        QCOMPARE(call.folder, QStringLiteral("/data/site"));
        // The address a run received is compared for create_img only; for create_bin the posted
        // record above covers it.
        if (command == QLatin1String("create_img"))
            QCOMPARE(call.addr, QStringLiteral("0x08300000"));
    }

    void closingWaitsForTheRunningCommand()
    {
        makeWindow(false);
        // The body ends only once the window's end asks the worker to stop: the join must wait for it.
        worker->holdBodiesUntilStopped = true;
        click(window->form().pushButton_bin);
        QTRY_COMPARE_WITH_TIMEOUT(worker->running.load(), 1, generous);
        // Copied out now, because the worker must not be reached through its pointer once the
        // window is gone.
        const auto finished = worker->finished;
        // Closing does not destroy the window, which the unique_ptr owns; the reset below does.
        QVERIFY(window->close());

        window.reset();
        // Read straight after the reset, with no waiting: 1 means the body had ended before the
        // window's destruction returned.
        QCOMPARE(finished->load(), 1);
    }
};

QTEST_MAIN(MailboxTest)
#include "MailboxTest.moc"
