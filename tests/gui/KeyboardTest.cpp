// The window from the keyboard: Enter on a focused button and in the path fields, Alt+H for the
// Help menu, and a focus mark the dark style shows on every control that takes focus.
#include "ScriptedWindow.h"
#include "StyleSheet.h"

#include <QImage>
#include <QMenu>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

// Milliseconds. The QTRY macros go on as soon as their condition holds, so only a failing test
// waits this long.
constexpr int generous = 10000;
// Has to equal the border colour the style sheet gives a focused control;
// focusShowsOnEveryControl() compares pixels with it exactly.
const QColor focusMark(0x37, 0xAE, 0xFE);

using Effect = std::function<bool(TestWindow &, ScriptedWorker &)>;

// The controls that take focus, each drawn with and without it.
const char *const focusable[] = {
    "textEdit_folder", "lineEdit_folderPath", "pushButton_openFolder", "pushButton_bin", "lineEdit_addr",
    "pushButton_img", "lineEdit_imagePath", "pushButton_openImage", "pushButton_scan", "textEdit_log",
};

} // namespace

// Lets the _data function below keep a check in a table column and QFETCH take it out.
Q_DECLARE_METATYPE(Effect)

class KeyboardTest : public QObject
{
    Q_OBJECT

private:
    ScriptedWorker *worker = nullptr;
    std::unique_ptr<TestWindow> window;

    // Qt reports a widget as focused only while its window is active, so the hasFocus() checks
    // need more than a visible window.
    void showActive()
    {
        window->show();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
    }

private slots:
    // Set once on the application, before init() makes the first window, so each window is drawn
    // with it.
    void initTestCase() { qApp->setStyleSheet(applicationStyleSheet()); }

    void init()
    {
        window = makeScriptedWindow(worker);
        showActive();
    }

    void cleanup() { window.reset(); }

    void enterPressesTheFocusedButton_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("key");
        QTest::addColumn<Effect>("pressed");
        const Effect folderChooser = [](TestWindow &w, ScriptedWorker &) { return w.folderAsked == 1; };
        const Effect imageChooser = [](TestWindow &w, ScriptedWorker &) { return w.imageAsked == 1; };
        // The image path is still empty in a new window, so a scan shows itself by the error with
        // nothing between the quotes.
        const Effect scanned = [](TestWindow &w, ScriptedWorker &) {
            return w.form().textEdit_log->toPlainText() == QStringLiteral("Error:\"\"path does not exist!");
        };
        // Gives a check that exactly one command, the named one, reached the worker. The inner
        // lambda keeps only the pointer, which stays valid after this function returns because the
        // names passed are string literals.
        const auto posted = [](const char *command) {
            return Effect([command](TestWindow &, ScriptedWorker &stand) {
                return stand.calls().size() == 1 && stand.calls().first().command == QLatin1String(command);
            });
        };
        // Qt has separate codes for the main key, Key_Return, and the one on the keypad,
        // Key_Enter; both have to press a button.
        QTest::newRow("folder chooser, Return") << "pushButton_openFolder" << int(Qt::Key_Return) << folderChooser;
        QTest::newRow("folder chooser, keypad Enter") << "pushButton_openFolder" << int(Qt::Key_Enter) << folderChooser;
        QTest::newRow("BIN build") << "pushButton_bin" << int(Qt::Key_Return) << posted("create_bin");
        QTest::newRow("IMG build") << "pushButton_img" << int(Qt::Key_Return) << posted("create_img");
        QTest::newRow("image chooser") << "pushButton_openImage" << int(Qt::Key_Return) << imageChooser;
        QTest::newRow("scan") << "pushButton_scan" << int(Qt::Key_Enter) << scanned;
    }

    void enterPressesTheFocusedButton()
    {
        QFETCH(QString, button);
        QFETCH(int, key);
        QFETCH(Effect, pressed);
        auto *target = window->findChild<QPushButton *>(button);
        target->setFocus();
        QVERIFY(target->hasFocus());
        QTest::keyClick(target, Qt::Key(key));
        // The check is repeated until it holds, since a command may reach the worker after the key
        // event has returned. It must therefore change nothing itself.
        QTRY_VERIFY_WITH_TIMEOUT(pressed(*window, *worker), generous);
    }

    void enterInTheImagePathScansIt()
    {
        window->form().lineEdit_imagePath->setFocus();
        QTest::keyClicks(window->form().lineEdit_imagePath, QStringLiteral("/no/such/image.bin"));
        QTest::keyClick(window->form().lineEdit_imagePath, Qt::Key_Return);
        QCOMPARE(window->form().textEdit_log->toPlainText(),
                 QStringLiteral("Error:\"/no/such/image.bin\"path does not exist!"));
    }

    void enterInTheFolderPathPreviewsAFolder_data()
    {
        QTest::addColumn<bool>("exists");
        QTest::newRow("a folder") << true;
        QTest::newRow("nothing there: nothing happens, as with the chooser") << false;
    }

    void enterInTheFolderPathPreviewsAFolder()
    {
        QFETCH(bool, exists);
        QTemporaryDir folder;
        const QString typed = exists ? folder.path() : folder.path() + QStringLiteral("/missing");
        QLineEdit *field = window->form().lineEdit_folderPath;
        field->setFocus();
        QTest::keyClicks(field, typed);
        QTest::keyClick(field, Qt::Key_Return);
        // The temporary folder is empty, so its preview is just the path with a slash, then a line
        // with a single space. For a missing folder the pane stays empty.
        QCOMPARE(window->form().textEdit_folder->toPlainText(), exists ? typed + QStringLiteral("/\n ") : QString());
        QCOMPARE(field->text(), typed);
        // Enter uses the typed path directly, without opening the folder chooser.
        QCOMPARE(window->folderAsked, 0);
    }

    // A build is started by its button only: once a click after the key has been taken up, the
    // click is all the worker was ever given.
    void enterInTheAddressFieldStartsNothing()
    {
        window->form().lineEdit_addr->setFocus();
        QTest::keyClick(window->form().lineEdit_addr, Qt::Key_Return);
        QTest::mouseClick(window->form().pushButton_img, Qt::LeftButton);
        // Waits until the worker has run one command and is idle again; posts() then also counts
        // anything handed over besides it.
        QTRY_VERIFY_WITH_TIMEOUT(worker->calls().size() == 1 && !worker->hasCommand(), generous);
        QCOMPARE(worker->posts().size(), 1);
        QCOMPARE(worker->calls().first().command, QStringLiteral("create_img"));
    }

    void altHOpensHelp()
    {
        QVERIFY(!window->form().menu->isVisible());
        QTest::keyClick(window.get(), Qt::Key_H, Qt::AltModifier);
        QTRY_VERIFY_WITH_TIMEOUT(window->form().menu->isVisible(), generous);
        QCOMPARE(QApplication::activePopupWidget(), window->form().menu);
        // An open popup takes the keyboard, so it is closed before the window is torn down.
        window->form().menu->close();
    }

    // Each control looks different while it has focus; the style sheet alone draws the mark.
    void focusShowsOnEveryControl_data()
    {
        QTest::addColumn<QString>("name");
        for (const char *name : focusable)
            QTest::newRow(name) << QString::fromLatin1(name);
    }

    void focusShowsOnEveryControl()
    {
        QFETCH(QString, name);
        // The names in `focusable` are object names, which findChild looks up in the window.
        auto *control = window->findChild<QWidget *>(name);
        // Focus has to rest on another control for the first picture. That is the scan button, or
        // the BIN button when the scan button is the one tested.
        QWidget *elsewhere = name == QLatin1String("pushButton_scan") ? window->form().pushButton_bin
                                                                       : window->form().pushButton_scan;
        elsewhere->setFocus();
        QVERIFY(!control->hasFocus());
        const QImage without = control->grab().toImage();
        control->setFocus();
        QVERIFY(control->hasFocus());
        const QImage with = control->grab().toImage();
        // The control's left edge, halfway down, is its border: the mark's colour only with focus.
        const QPoint edge(0, with.height() / 2);
        // Both comparisons are needed: a border that had the mark's colour all the time would pass
        // this one alone.
        QCOMPARE(with.pixelColor(edge), focusMark);
        QVERIFY(without.pixelColor(edge) != focusMark);
    }
};

QTEST_MAIN(KeyboardTest)
#include "KeyboardTest.moc"
