// The window's widget tree, sizes, cells and texts against the form's tables.
#include "TestWindow.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QSpacerItem>
#include <QStatusBar>
#include <QTextEdit>
#include <QToolBar>
#include <QtTest>

namespace {

// The largest width or height a QWidget accepts, 2^24 - 1, and what it reports as its maximum when
// none was set. The size rows use it for "no limit in this direction".
constexpr int noLimit = 16777215;

struct Cell
{
    int row, column, rowSpan, columnSpan;
};

// Asks the grid for the item's index and then for its place. An item the grid does not hold has
// index -1, for which getItemPosition writes nothing, so the zeros of cell{} remain. A span of 0
// belongs to no real cell, which lets the span checks catch a misplaced item.
Cell cellOf(QGridLayout *grid, QLayoutItem *item)
{
    Cell cell{};
    grid->getItemPosition(grid->indexOf(item), &cell.row, &cell.column, &cell.rowSpan, &cell.columnSpan);
    return cell;
}

// Tries each kind of control in turn and returns the text it shows. A type without a branch gives
// a null QString, which compares equal to an expected "", so a new kind of control needs its own
// branch here before its text is really checked.
QString textOf(QObject *object)
{
    if (auto *label = qobject_cast<QLabel *>(object))
        return label->text();
    if (auto *edit = qobject_cast<QLineEdit *>(object))
        return edit->text();
    if (auto *button = qobject_cast<QPushButton *>(object))
        return button->text();
    if (auto *pane = qobject_cast<QTextEdit *>(object))
        return pane->toPlainText();
    if (auto *box = qobject_cast<QGroupBox *>(object))
        return box->title();
    return QString();
}

// The controls that take keyboard focus, in the order Tab visits them: the form read from top to
// bottom, the preview beside the "Create Image" box before it, the log last.
const QStringList focusOrder = {
    "textEdit_folder", "lineEdit_folderPath", "pushButton_openFolder", "pushButton_bin", "lineEdit_addr",
    "pushButton_img", "lineEdit_imagePath", "pushButton_openImage", "pushButton_scan", "textEdit_log",
};

} // namespace

// Qt Test runs init and cleanup around every test function, and around every row of a data-driven
// one, so each check starts from a fresh window and nothing typed or changed in one leaks into the
// next. The row tags double as object names: a test reads the current tag and finds its widget by
// it.
class WindowStructureTest : public QObject
{
    Q_OBJECT

private:
    TestWindow *window = nullptr;

private slots:
    void init() { window = new TestWindow; }
    // Runs after a failed check as well, since QVERIFY and QCOMPARE only return from the test
    // function, so the window is not leaked.
    void cleanup() { delete window; }

    void controls_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QSize>("minimum");
        QTest::addColumn<QSize>("maximum");
        QTest::addColumn<QString>("text");

        // What minimumSize() reports for a widget that was given no minimum.
        const QSize qtDefaultMin(0, 0);
        const QSize qtDefaultMax(noLimit, noLimit);
        QTest::newRow("textEdit_log") << "QTextEdit" << qtDefaultMin << qtDefaultMax << "";
        QTest::newRow("label_13") << "QLabel" << QSize(128, 40) << qtDefaultMax << "Image path:";
        QTest::newRow("lineEdit_imagePath") << "QLineEdit" << QSize(0, 60) << qtDefaultMax << "";
        // Equal minimum and maximum widths fix the button at 80 pixels wide, while its height may
        // grow from 60 without limit.
        QTest::newRow("pushButton_openImage") << "QPushButton" << QSize(80, 60) << QSize(80, noLimit) << "...";
        QTest::newRow("pushButton_scan") << "QPushButton" << QSize(0, 60) << qtDefaultMax
                                         << "Result of scanning the image tree";
        QTest::newRow("label_14") << "QLabel" << QSize(140, 80) << QSize(80, noLimit) << "Folder path:";
        QTest::newRow("lineEdit_folderPath") << "QLineEdit" << QSize(0, 60) << qtDefaultMax << "";
        QTest::newRow("pushButton_openFolder") << "QPushButton" << QSize(80, 60) << QSize(80, noLimit) << "...";
        QTest::newRow("pushButton_bin") << "QPushButton" << QSize(0, 60) << qtDefaultMax
                                        << "Create FAT16 file system image BIN file";
        QTest::newRow("label") << "QLabel" << QSize(140, 80) << qtDefaultMax << "Flash addr:";
        QTest::newRow("lineEdit_addr") << "QLineEdit" << QSize(0, 60) << qtDefaultMax << "0x08200000";
        QTest::newRow("pushButton_img") << "QPushButton" << QSize(0, 60) << qtDefaultMax
                                        << "Create FAT16 file system image IMG firmware";
        QTest::newRow("textEdit_folder") << "QTextEdit" << qtDefaultMin << qtDefaultMax << "";
        QTest::newRow("DEBUG_groupBox") << "QGroupBox" << qtDefaultMin << qtDefaultMax << "Log";
        QTest::newRow("DEBUG_groupBox_3") << "QGroupBox" << qtDefaultMin << qtDefaultMax << "Scan Image";
        QTest::newRow("DEBUG_groupBox_2") << "QGroupBox" << qtDefaultMin << qtDefaultMax << "Create Image";
        QTest::newRow("DEBUG_groupBox_4") << "QGroupBox" << qtDefaultMin << qtDefaultMax << "Preview";
    }

    void controls()
    {
        QFETCH(QString, kind);
        QFETCH(QSize, minimum);
        QFETCH(QSize, maximum);
        QFETCH(QString, text);

        const QString name = QString::fromLatin1(QTest::currentDataTag());
        auto *widget = window->findChild<QWidget *>(name);
        // Stops here when no child has this name; the lines below dereference the pointer.
        QVERIFY(widget);
        // Compares the exact class name, so a subclass of the expected widget fails here even
        // though the casts below would accept it.
        QCOMPARE(QString::fromLatin1(widget->metaObject()->className()), kind);
        QCOMPARE(widget->minimumSize(), minimum);
        QCOMPARE(widget->maximumSize(), maximum);
        QCOMPARE(textOf(widget), text);
        QVERIFY(widget->toolTip().isEmpty());
        if (auto *edit = qobject_cast<QLineEdit *>(widget)) {
            QVERIFY(!edit->isReadOnly());
            QVERIFY(edit->placeholderText().isEmpty());
            // With no validator and no input mask, the field itself turns no text away.
            QVERIFY(!edit->validator());
            QVERIFY(edit->inputMask().isEmpty());
        }
        if (auto *pane = qobject_cast<QTextEdit *>(widget))
            QVERIFY(pane->isReadOnly());
    }

    void tabOrderFollowsTheFormFromTopToBottom()
    {
        QStringList seen;
        // Starts after the window and stops on coming back to it. The chain also links widgets
        // that Tab skips, such as labels and group boxes, so each one is tested for its focus
        // policy.
        for (QWidget *w = window->nextInFocusChain(); w != window; w = w->nextInFocusChain()) {
            // A bit test rather than a comparison, because StrongFocus and WheelFocus include the
            // TabFocus bit.
            if (w->focusPolicy() & Qt::TabFocus)
                seen.append(w->objectName());
        }
        // The chain is a ring; where it is entered depends on creation order, so it is read from
        // its first control on.
        const int first = seen.indexOf(focusOrder.first());
        // An index of -1 would make the slices below meaningless.
        QVERIFY(first >= 0);
        // Rotates the ring to start at the first expected control. If the walk met "textEdit_log"
        // first and "textEdit_folder" second, first is 1: mid(1) gives nine names, mid(0, 1) adds
        // the log at the end, and the list matches. A tab stop missing from focusOrder fails too,
        // since whole lists are compared.
        QCOMPARE(seen.mid(first) + seen.mid(0, first), focusOrder);
    }

    // The four boxes tile the grid without overlap: the preview covers rows 0 to 3 of columns 0 to
    // 3, the create box rows 0 to 2 of column 4, the scan box row 3 beneath it, and the log all
    // five columns of row 6.
    void centralGrid_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("rowSpan");
        QTest::addColumn<int>("columnSpan");
        QTest::newRow("DEBUG_groupBox") << 6 << 0 << 1 << 5;
        QTest::newRow("DEBUG_groupBox_3") << 3 << 4 << 1 << 1;
        QTest::newRow("DEBUG_groupBox_2") << 0 << 4 << 3 << 1;
        QTest::newRow("DEBUG_groupBox_4") << 0 << 0 << 4 << 4;
    }

    void centralGrid()
    {
        QFETCH(int, row);
        QFETCH(int, column);
        QFETCH(int, rowSpan);
        QFETCH(int, columnSpan);
        QGridLayout *grid = window->form().gridLayout_2;
        auto *box = window->findChild<QGroupBox *>(QString::fromLatin1(QTest::currentDataTag()));
        QVERIFY(box);
        QCOMPARE(box->parentWidget(), window->form().centralwidget);
        // cellOf takes a layout item, so the box is first turned into the item that wraps it in
        // the grid.
        const Cell cell = cellOf(grid, grid->itemAt(grid->indexOf(box)));
        QCOMPARE(cell.row, row);
        QCOMPARE(cell.column, column);
        QCOMPARE(cell.rowSpan, rowSpan);
        QCOMPARE(cell.columnSpan, columnSpan);
    }

    // Spacer items are not QObjects, so findChild cannot reach them and the form's own members are
    // used. The outer one stretches sideways, the inner one downwards.
    void spacers()
    {
        Ui_MainWindow &ui = window->form();
        QCOMPARE(ui.spacerItem1->sizeHint(), QSize(40, 0));
        QCOMPARE(ui.spacerItem1->sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
        QCOMPARE(ui.spacerItem1->sizePolicy().verticalPolicy(), QSizePolicy::Minimum);
        const Cell outer = cellOf(ui.gridLayout_2, ui.spacerItem1);
        // The extra parentheses keep the commas inside the braces from being read as further macro
        // arguments.
        QCOMPARE((QVector<int>{outer.row, outer.column, outer.rowSpan, outer.columnSpan}), (QVector<int>{4, 3, 1, 1}));

        QCOMPARE(ui.spacerItem->sizeHint(), QSize(20, 40));
        QCOMPARE(ui.spacerItem->sizePolicy().horizontalPolicy(), QSizePolicy::Minimum);
        QCOMPARE(ui.spacerItem->sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
        const Cell inner = cellOf(ui.gridLayout_6, ui.spacerItem);
        QCOMPARE((QVector<int>{inner.row, inner.column}), (QVector<int>{7, 1}));
    }

    // Walks each box from its layout down to the items by position, so two controls that swap
    // places fail although both are still there.
    void groupBoxContents()
    {
        Ui_MainWindow &ui = window->form();
        QCOMPARE(ui.DEBUG_groupBox->layout(), ui.verticalLayout);
        QCOMPARE(ui.verticalLayout->itemAt(0)->widget(), ui.textEdit_log);
        QCOMPARE(ui.DEBUG_groupBox_4->layout(), ui.verticalLayout_4);
        QCOMPARE(ui.verticalLayout_4->itemAt(0)->widget(), ui.textEdit_folder);

        QCOMPARE(ui.DEBUG_groupBox_3->layout(), ui.verticalLayout_3);
        QCOMPARE(ui.verticalLayout_3->itemAt(0)->layout(), ui.horizontalLayout_25);
        QCOMPARE(ui.verticalLayout_3->itemAt(1)->widget(), ui.pushButton_scan);
        QCOMPARE(ui.horizontalLayout_25->sizeConstraint(), QLayout::SetDefaultConstraint);
        QCOMPARE(ui.horizontalLayout_25->itemAt(0)->widget(), ui.label_13);
        QCOMPARE(ui.horizontalLayout_25->itemAt(1)->widget(), ui.lineEdit_imagePath);
        QCOMPARE(ui.horizontalLayout_25->itemAt(2)->widget(), ui.pushButton_openImage);

        QCOMPARE(ui.DEBUG_groupBox_2->layout(), ui.verticalLayout_2);
        QCOMPARE(ui.verticalLayout_2->itemAt(0)->layout(), ui.gridLayout_6);
        // The five are the folder row, the BIN button, the address row, the IMG button and the
        // spacer, in rows 3 to 7.
        QCOMPARE(ui.gridLayout_6->count(), 5);
        QCOMPARE(ui.horizontalLayout_26->sizeConstraint(), QLayout::SetDefaultConstraint);
        QCOMPARE(ui.horizontalLayout_26->itemAt(0)->widget(), ui.label_14);
        QCOMPARE(ui.horizontalLayout_26->itemAt(1)->widget(), ui.lineEdit_folderPath);
        QCOMPARE(ui.horizontalLayout_26->itemAt(2)->widget(), ui.pushButton_openFolder);
        QCOMPARE(ui.horizontalLayout_14->itemAt(0)->widget(), ui.label);
        QCOMPARE(ui.horizontalLayout_14->itemAt(1)->widget(), ui.lineEdit_addr);
        // A nested layout is itself a layout item and goes to cellOf directly; a button has to be
        // looked up through its index first.
        QCOMPARE(cellOf(ui.gridLayout_6, ui.horizontalLayout_26).row, 3);
        QCOMPARE(cellOf(ui.gridLayout_6, ui.gridLayout_6->itemAt(ui.gridLayout_6->indexOf(ui.pushButton_bin))).row, 4);
        QCOMPARE(cellOf(ui.gridLayout_6, ui.horizontalLayout_14).row, 5);
        QCOMPARE(cellOf(ui.gridLayout_6, ui.gridLayout_6->itemAt(ui.gridLayout_6->indexOf(ui.pushButton_img))).row, 6);
        for (int i = 0; i < ui.gridLayout_6->count(); ++i)
            QCOMPARE(cellOf(ui.gridLayout_6, ui.gridLayout_6->itemAt(i)).column, 1);
    }

    void windowAndMenu()
    {
        Ui_MainWindow &ui = window->form();
        QCOMPARE(window->objectName(), QStringLiteral("MainWindow"));
        QCOMPARE(window->size(), QSize(943, 1271));
        QCOMPARE(window->windowTitle(), QStringLiteral("Tarnwick V1.0.1"));
        QCOMPARE(window->centralWidget(), ui.centralwidget);
        QCOMPARE(ui.centralwidget->layout(), ui.gridLayout_2);

        // One pixmap, the icon file's own first image, for Normal mode and Off state.
        const QIcon icon = window->windowIcon();
        QVERIFY(!icon.isNull());
        QCOMPARE(icon.availableSizes(QIcon::Normal, QIcon::Off).size(), 1);
        QCOMPARE(icon.availableSizes(QIcon::Normal, QIcon::Off).first(),
                 QPixmap(QStringLiteral(":/file/assets/image.ico")).size());

        QCOMPARE(window->menuBar(), ui.menuBar);
        QCOMPARE(ui.menuBar->geometry(), QRect(0, 0, 943, 37));
        QCOMPARE(ui.menu->parent(), ui.menuBar);
        // The title comes back with its ampersand, which marks H as the menu's shortcut letter.
        QCOMPARE(ui.menu->title(), QStringLiteral("&Help"));
        // A menu bar lists actions, not menus, so the menu is recognised by its menuAction().
        QCOMPARE(ui.menuBar->actions(), QList<QAction *>{ui.menu->menuAction()});
        QCOMPARE(ui.menu->actions(), QList<QAction *>{ui.action_upgrade});
        QCOMPARE(ui.action_upgrade->parent(), window);
        QCOMPARE(ui.action_upgrade->text(), QStringLiteral("Online Update"));

        // Searches the children instead of calling statusBar(), which would create a status bar
        // when there is none.
        QVERIFY(!window->findChild<QStatusBar *>());
        QVERIFY(!window->findChild<QToolBar *>());
    }
};

// Supplies main() with a QApplication, which widgets need. The .moc include that follows is
// required because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(WindowStructureTest)
#include "WindowStructureTest.moc"
