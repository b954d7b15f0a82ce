#include "ConsoleLine.h"
#include "MainWindow.h"
#include "ScreenFit.h"
#include "StyleSheet.h"

#include <QApplication>
#include <QString>

#include <csignal>
#include <exception>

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
        return app.exec();
    } catch (const std::exception &e) {
        // A start-up failure is reported and the process still ends normally.
        console::printLine(console::errorLine(e));
        return 0;
    }
}
