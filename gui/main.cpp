#include "ConsoleLine.h"
#include "MainWindow.h"
#include "ScreenFit.h"
#include "StyleSheet.h"

#include <QApplication>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <csignal>
#include <exception>

namespace {

// The one argument the program takes, a folder or an image file to open; Qt has already taken
// its own options out of the list. A desktop's menu entry passes one path at a time.
QString pathToOpen()
{
    const QStringList arguments = QCoreApplication::arguments();
    for (int extra = 2; extra < arguments.size(); ++extra)
        console::printLine("Only the first path is opened; ignored: " + arguments.at(extra).toStdString());
    return arguments.size() > 1 ? arguments.at(1) : QString();
}

} // namespace

int main(int argc, char *argv[])
{
    // A write beyond `ulimit -f` then fails with "File too large" and the build reports it,
    // instead of the process dying without a word.
    std::signal(SIGXFSZ, SIG_IGN);
    // The resources register themselves as the program starts: their objects are linked in.
    try {
        QApplication app(argc, argv);
        // Wayland desktops match the window to its menu entry, and so to its icon, by this name.
        QApplication::setDesktopFileName(QStringLiteral(TARNWICK_APP_ID));
        app.setStyleSheet(applicationStyleSheet());
        MainWindow window;
        // The design's height is more than many screens have; the log's newest line must show.
        ScreenFit::apply(&window);
        window.show();
        const QString path = pathToOpen();
        // Once the window is up, so that the wait cursor and the lines show on it.
        if (!path.isEmpty())
            QTimer::singleShot(0, &window, [&window, path] { window.openPath(path); });
        return app.exec();
    } catch (const std::exception &e) {
        // A start-up failure is reported and the process still ends normally.
        console::printLine(console::errorLine(e));
        return 0;
    }
}
