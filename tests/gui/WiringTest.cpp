// Each control and each worker signal reaches its one handler, and the Help menu's page.
#include "CapturedConsole.h"
#include "ScriptedWindow.h"

#include <QDesktopServices>
#include <QUrl>
#include <QtTest>

#include <memory>

namespace {

// QObject::receivers is protected; a pointer to it taken through a subclass may be called on
// any object. It counts the connections a signal has.
struct ConnectionCount : QObject
{
    // The argument must come from SIGNAL(), which adds the marker that receivers() expects; a bare
    // signature would not be counted. The inherited member's pointer has type QObject::*, so the
    // sender need not be a ConnectionCount.
    static int of(const QObject *sender, const char *signal)
    {
        int (QObject::*receivers)(const char *) const = &ConnectionCount::receivers;
        return (sender->*receivers)(signal);
    }
};

} // namespace

// Stands in for the desktop's browser.
class PageCatcher : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> opened;

public slots:
    // Found at run time by the name "open" given to setUrlHandler, so it has to stay a slot taking
    // one QUrl, and a rename must be made in those calls too.
    void open(const QUrl &url) { opened.append(url); }
};

// Each test acts on one end of a connection, a control or a worker signal, and looks for the
// effect at the other end. The window and its scripted worker are made anew for every test and
// data row.
class WiringTest : public QObject
{
    Q_OBJECT

private:
    ScriptedWorker *worker = nullptr;
    std::unique_ptr<TestWindow> window;

private slots:
    void init()
    {
        // Fills in worker as well as returning the window; the tests use both.
        window = makeScriptedWindow(worker);
    }

    void cleanup() { window.reset(); }

    void eachSignalHasExactlyOneReceiver_data()
    {
        QTest::addColumn<QString>("sender");
        QTest::addColumn<QByteArray>("signal");
        QTest::newRow("openImage clicked") << "pushButton_openImage" << QByteArray(SIGNAL(clicked(bool)));
        QTest::newRow("openFolder clicked") << "pushButton_openFolder" << QByteArray(SIGNAL(clicked(bool)));
        QTest::newRow("scan clicked") << "pushButton_scan" << QByteArray(SIGNAL(clicked(bool)));
        QTest::newRow("bin clicked") << "pushButton_bin" << QByteArray(SIGNAL(clicked(bool)));
        QTest::newRow("img clicked") << "pushButton_img" << QByteArray(SIGNAL(clicked(bool)));
        // Menu actions are counted on the bar, not on each action: its one connection serves the
        // actions of its menus.
        QTest::newRow("menu bar triggered") << "menuBar" << QByteArray(SIGNAL(triggered(QAction *)));
        QTest::newRow("worker textEdit") << "worker" << QByteArray(SIGNAL(textEdit(QString)));
        QTest::newRow("worker imagePath") << "worker" << QByteArray(SIGNAL(imagePath(QString)));
    }

    // A count of 0 means a dead control, and 2 would run the handler twice for each click, which a
    // test of the end result could miss.
    void eachSignalHasExactlyOneReceiver()
    {
        QFETCH(QString, sender);
        QFETCH(QByteArray, signal);
        // The worker is taken from the fixture, the other senders by object name. The cast gives
        // both branches one pointer type.
        const QObject *object = sender == QLatin1String("worker") ? static_cast<QObject *>(worker)
                                                                 : window->findChild<QObject *>(sender);
        QVERIFY(object);
        QCOMPARE(ConnectionCount::of(object, signal.constData()), 1);
    }

    // Both counters are read after each click, so buttons wired to each other's chooser would
    // fail. The image chooser must also start from the path already in the field.
    void choosersOpenOnTheirButtons()
    {
        window->form().lineEdit_imagePath->setText(QStringLiteral("/some/image.bin"));
        QTest::mouseClick(window->form().pushButton_openImage, Qt::LeftButton);
        QCOMPARE(window->imageAsked, 1);
        QCOMPARE(window->imageStart, QStringLiteral("/some/image.bin"));
        QCOMPARE(window->folderAsked, 0);

        QTest::mouseClick(window->form().pushButton_openFolder, Qt::LeftButton);
        QCOMPARE(window->folderAsked, 1);
        QCOMPARE(window->imageAsked, 1);
    }

    // The path does not exist, so the error quoting it proves that the click scanned the field's
    // own text.
    void scanButtonScansTheField()
    {
        window->form().lineEdit_imagePath->setText(QStringLiteral("/no/such/image.bin"));
        QTest::mouseClick(window->form().pushButton_scan, Qt::LeftButton);
        QCOMPARE(window->form().textEdit_log->toPlainText(),
                 QStringLiteral("Error:\"/no/such/image.bin\"path does not exist!"));
    }

    void buildButtonsPostTheirCommands_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("command");
        QTest::newRow("BIN") << "pushButton_bin" << "create_bin";
        QTest::newRow("IMG") << "pushButton_img" << "create_img";
    }

    void buildButtonsPostTheirCommands()
    {
        QFETCH(QString, button);
        QFETCH(QString, command);
        // Must exist before the click so that it catches what the click prints.
        CapturedConsole printed;
        QTest::mouseClick(window->findChild<QPushButton *>(button), Qt::LeftButton);
        // The worker may not have handled the command when the click returns. This keeps events
        // running for up to 5 seconds until a call is recorded and no command is pending.
        QTRY_VERIFY_WITH_TIMEOUT(!worker->calls().isEmpty() && !worker->hasCommand(), 5000);
        QCOMPARE(worker->calls().size(), 1);
        QCOMPARE(worker->calls().first().command, command);
        QCOMPARE(printed.lines(), QStringList{command});
    }

    // The checks follow at once with no waiting, so they hold only if the slots run within the
    // emit itself.
    void workerSignalsReachTheWindow()
    {
        emit worker->textEdit(QStringLiteral("Image created successfully."));
        emit worker->imagePath(QStringLiteral("/work/fat16_image.bin"));
        QCOMPARE(window->form().textEdit_log->toPlainText(), QStringLiteral("Image created successfully."));
        QCOMPARE(window->form().lineEdit_imagePath->text(), QStringLiteral("/work/fat16_image.bin"));
    }

    // The normal build has no update host and says so; CI's sanitized build is given one.
    void onlineUpdateOpensThePageOfTheBuildsHost()
    {
        PageCatcher browser;
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &browser, "open");
        CapturedConsole printed;

        window->form().action_upgrade->trigger();

        // The handler is global to the process and points at a local object. It is removed before
        // the checks because a failing one returns early and would leave it registered.
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        QCOMPARE(printed.lines(), QStringList{"action_upgrade"});
        if (QStringLiteral(TARNWICK_UPDATE_HOST).isEmpty()) {
            QVERIFY(browser.opened.isEmpty());
            QCOMPARE(window->form().textEdit_log->toPlainText(),
                     QStringLiteral("No update page is configured in this build."));
            return;
        }
        QVERIFY(window->form().textEdit_log->toPlainText().isEmpty());
        QCOMPARE(browser.opened.size(), 1);
        const QUrl page = browser.opened.first();
        QCOMPARE(page.scheme(), QStringLiteral("http"));
        QCOMPARE(page.host(), QStringLiteral(TARNWICK_UPDATE_HOST));
        QCOMPARE(page.path(), QStringLiteral("/"));
        QCOMPARE(page.query(), QStringLiteral("log=blog&id=50"));
        // The parts above show which piece is wrong; the whole address also catches extras such as
        // a port or fragment.
        QCOMPARE(page.toString(), QStringLiteral("http://" TARNWICK_UPDATE_HOST "/?log=blog&id=50"));
    }

    void anotherMenuActionPrintsItsNameAndText()
    {
        PageCatcher browser;
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &browser, "open");
        CapturedConsole printed;
        auto *other = new QAction(QStringLiteral("About"), window.get());
        other->setObjectName(QStringLiteral("action_about"));
        // Being in the menu is enough: the new action gets no connection of its own and is
        // reported through the menu bar's signal.
        window->form().menu->addAction(other);

        other->trigger();

        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        QCOMPARE(printed.lines(), (QStringList{"action_about", "About"}));
        QVERIFY(browser.opened.isEmpty());
    }
};

QTEST_MAIN(WiringTest)
#include "WiringTest.moc"
