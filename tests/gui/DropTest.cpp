// Files and folders dropped onto the window, wherever over it they are let go.
#include "CapturedConsole.h"
#include "TestWindow.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <sys/stat.h>

namespace {

// Sends made-up drag and drop events to widgets of a real window and checks which field, if any,
// takes the dropped path. A row names a widget and an entry of the scratch folder; target() and
// urlsOf() turn these into a receiver and drag data, and dragOnto() delivers them and reports the
// answer as a DragResult. The scratch folder is filled once and shared by all rows, while the
// window is made anew for each. Its fields therefore start empty, which the checks for untouched
// fields depend on.
struct DragResult
{
    bool enterAccepted = false;
    bool dropAccepted = false;
    Qt::DropAction action = Qt::IgnoreAction;
};

// Delivers a drag as a window system would: entered over `target`, then let go there.
DragResult dragOnto(QWidget *target, const QMimeData &data, Qt::DropActions offered)
{
    // The centre in the target's own coordinates, which is what an event sent straight to that
    // widget expects.
    const QPoint spot = target->rect().center();
    DragResult result;
    QDragEnterEvent enter(spot, offered, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    result.enterAccepted = enter.isAccepted();
    // A refused drag never gets a drop, as in a real session. The result then keeps its defaults:
    // drop not accepted, action IgnoreAction.
    if (!result.enterAccepted)
        return result;
    QDropEvent drop(spot, offered, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    result.dropAccepted = drop.isAccepted();
    // Read after delivery because the receiver may choose another action than the one the event
    // started with.
    result.action = drop.dropAction();
    return result;
}

} // namespace

class DropTest : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir scratch;
    // Owned by the fixture: made in init() and deleted in cleanup(), so it is valid only while a
    // test runs and not in the _data slots.
    TestWindow *window = nullptr;

    // Joins the text as it stands, so a trailing slash in the name survives: at("site/") still
    // ends in a slash.
    QString at(const QString &name) const { return scratch.path() + '/' + name; }

    // For the two text panes the viewport is returned, since a scroll area receives its mouse and
    // drag events there. A name that matches no branch gives the window itself, which is how the
    // "window" rows resolve.
    QWidget *target(const QString &name) const
    {
        if (name == QLatin1String("preview pane"))
            return window->form().textEdit_folder->viewport();
        if (name == QLatin1String("log pane"))
            return window->form().textEdit_log->viewport();
        if (name == QLatin1String("folder field"))
            return window->form().lineEdit_folderPath;
        if (name == QLatin1String("image field"))
            return window->form().lineEdit_imagePath;
        if (name == QLatin1String("build button"))
            return window->form().pushButton_bin;
        return window;
    }

    // As a file manager drags them: the addresses, and the same as text, which a field would
    // paste if it were given the drag.
    static QMimeData *urlsOf(const QList<QUrl> &urls)
    {
        // The caller owns the result and keeps it in a unique_ptr until the drag is over. The list
        // must not be empty, because its first entry supplies the text.
        auto *data = new QMimeData;
        data->setUrls(urls);
        data->setText(urls.first().toString());
        return data;
    }

private slots:
    // Makes the entries that the rows name. The files stay empty, so a row that expects one to be
    // taken cannot rest on its contents.
    void initTestCase()
    {
        QVERIFY(scratch.isValid());
        QVERIFY(QDir(scratch.path()).mkpath(QStringLiteral("site/docs")));
        for (const char *file : {"site/index.html", "fat16_image.bin", "firmware.IMG", "notes.txt", "disk.raw",
                                 "disk image", "locked.bin"}) {
            QFile f(at(file));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        // Leaves only the owner's write permission, so an ordinary user cannot open the file for
        // reading.
        QVERIFY(QFile::setPermissions(at("locked.bin"), QFile::WriteOwner));
        // A folder with an image's suffix shows whether the kind of entry or its name decides.
        QVERIFY(QDir(scratch.path()).mkpath(QStringLiteral("looks-like.bin")));
        // Opening a pipe for reading normally blocks until a writer comes, so a drop handler that
        // simply tried to open it would hang here.
        QCOMPARE(::mkfifo(QFile::encodeName(at("pipe.bin")).constData(), 0600), 0);
    }

    void init()
    {
        window = new TestWindow;
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
    }

    // Runs after a failed check too, which returns early from the test slot; deleting the window
    // there would be skipped.
    void cleanup() { delete window; }

    void aFolderIsTakenAsTheFolderButtonTakesIt_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<QString>("dropped");
        for (const char *where : {"window", "build button", "folder field", "image field", "preview pane", "log pane"})
            QTest::newRow(where) << where << "site";
        QTest::newRow("address ending in a slash") << "window" << "site/";
        QTest::newRow("folder named like an image") << "window" << "looks-like.bin";
    }

    // Compares a drop with a click on the folder button in a second window that is given the same
    // folder. cleanPath() removes the slash from "site/", so that row expects the same field text
    // and heading as "site".
    void aFolderIsTakenAsTheFolderButtonTakesIt()
    {
        QFETCH(QString, where);
        QFETCH(QString, dropped);
        const QString folder = QDir::cleanPath(at(dropped));

        // What the folder button gives for the same folder is the reference.
        TestWindow chosen;
        chosen.folderAnswer = folder;
        QTest::mouseClick(chosen.form().pushButton_openFolder, Qt::LeftButton);

        std::unique_ptr<QMimeData> data(urlsOf({QUrl::fromLocalFile(at(dropped))}));
        // Both actions are offered and the answer must be a copy. A move would tell the source it
        // may remove the user's folder.
        const DragResult result = dragOnto(target(where), *data, Qt::CopyAction | Qt::MoveAction);
        QVERIFY(result.enterAccepted);
        QVERIFY(result.dropAccepted);
        QCOMPARE(result.action, Qt::CopyAction);
        QCOMPARE(window->form().lineEdit_folderPath->text(), folder);
        QCOMPARE(window->form().textEdit_folder->toPlainText(), chosen.form().textEdit_folder->toPlainText());
        QVERIFY(window->form().textEdit_folder->toPlainText().startsWith(folder + QStringLiteral("/\n")));
        // Matters most for "looks-like.bin", which must not be taken as an image as well.
        QCOMPARE(window->form().lineEdit_imagePath->text(), QString());
        // The drop already names the folder, so no chooser may open.
        QCOMPARE(window->folderAsked, 0);
    }

    void anImageFileFillsTheImageFieldWithoutScanning_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<QString>("dropped");
        QTest::newRow("volume image on the window") << "window" << "fat16_image.bin";
        QTest::newRow("volume image on the image field") << "image field" << "fat16_image.bin";
        QTest::newRow("firmware image, upper-case suffix") << "log pane" << "firmware.IMG";
        // The scan tells a volume, a firmware image and a disk apart by their bytes, whatever the
        // name: any file it can read is worth its verdict.
        QTest::newRow("raw disk image") << "window" << "disk.raw";
        QTest::newRow("file without a suffix") << "preview pane" << "disk image";
        QTest::newRow("text file") << "folder field" << "notes.txt";
    }

    // Checks that the path lands in the image field and that nothing else happens. An empty log
    // pane and an empty console show that no scan was started, and the count shows that no chooser
    // was opened.
    void anImageFileFillsTheImageFieldWithoutScanning()
    {
        QFETCH(QString, where);
        QFETCH(QString, dropped);
        CapturedConsole printed;
        std::unique_ptr<QMimeData> data(urlsOf({QUrl::fromLocalFile(at(dropped))}));
        const DragResult result = dragOnto(target(where), *data, Qt::CopyAction);
        QVERIFY(result.dropAccepted);
        QCOMPARE(window->form().lineEdit_imagePath->text(), at(dropped));
        QCOMPARE(window->form().textEdit_log->toPlainText(), QString());
        QCOMPARE(printed.lines(), QStringList());
        QCOMPARE(window->form().lineEdit_folderPath->text(), QString());
        QCOMPARE(window->imageAsked, 0);
    }

    // "file:" in these rows is shorthand for an entry of the scratch folder, resolved in the test;
    // any other text is used as a full address.
    void anythingElseIsIgnored_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<QStringList>("urls");
        QTest::addColumn<int>("offered");
        const int copy = Qt::CopyAction;
        QTest::newRow("a file that cannot be read") << "window" << QStringList{"file:locked.bin"} << copy;
        QTest::newRow("a pipe named like an image") << "image field" << QStringList{"file:pipe.bin"} << copy;
        QTest::newRow("an image that does not exist") << "image field" << QStringList{"file:gone.bin"} << copy;
        QTest::newRow("two folders at once") << "window" << QStringList{"file:site", "file:site/docs"} << copy;
        QTest::newRow("a web address") << "folder field" << QStringList{"http://example.com/site.bin"} << copy;
        QTest::newRow("a folder offered only as a move") << "window" << QStringList{"file:site"}
                                                        << int(Qt::MoveAction);
    }

    void anythingElseIsIgnored()
    {
        QFETCH(QString, where);
        QFETCH(QStringList, urls);
        QFETCH(int, offered);
        // The superuser can read the file despite its permissions, so the row would have nothing
        // to refuse.
        if (urls == QStringList{"file:locked.bin"} && QFile(at("locked.bin")).open(QIODevice::ReadOnly))
            QSKIP("this user reads every file, whatever its permissions");
        QList<QUrl> list;
        // Drops the five characters of "file:" and resolves the rest, so "file:site/docs" becomes
        // the docs folder inside the scratch folder.
        for (const QString &url : urls)
            list.append(url.startsWith(QLatin1String("file:")) ? QUrl::fromLocalFile(at(url.mid(5))) : QUrl(url));
        std::unique_ptr<QMimeData> data(urlsOf(list));

        const DragResult result = dragOnto(target(where), *data, Qt::DropActions(offered));
        // Checking the enter is enough, since dragOnto() sends no drop after a refusal. The fields
        // must still be empty.
        QVERIFY(!result.enterAccepted);
        QCOMPARE(window->form().lineEdit_folderPath->text(), QString());
        QCOMPARE(window->form().lineEdit_imagePath->text(), QString());
        QCOMPARE(window->form().textEdit_folder->toPlainText(), QString());
    }

    // Plain text is not a file: the fields take it as Qt's line edits always have.
    void plainTextStillDropsIntoAField()
    {
        // Carries text and no addresses, so the line edit has to handle the drag itself. The
        // preview stays empty: text dropped into the field does not list a folder.
        QMimeData data;
        data.setText(QStringLiteral("/typed/elsewhere"));
        const DragResult result = dragOnto(window->form().lineEdit_folderPath, data, Qt::CopyAction);
        QVERIFY(result.dropAccepted);
        QCOMPARE(window->form().lineEdit_folderPath->text(), QStringLiteral("/typed/elsewhere"));
        QCOMPARE(window->form().textEdit_folder->toPlainText(), QString());
    }
};

// Generates a main() that runs the slots; the moc include after it supplies the meta-object of a
// class declared in a .cpp file.
QTEST_MAIN(DropTest)
#include "DropTest.moc"
