#pragma once

#include <QString>
#include <QStringList>

// Standard output is the program's diagnostic channel. Every line goes through here so that
// lines from the two threads never interleave mid-line and tests can read what was printed.
namespace console {

// Writes `line` as UTF-8 followed by a line feed to standard output and flushes.
void printLine(const QString &line);

// Sends the diagnostic lines to standard error instead: the command line keeps standard output
// for the messages the window shows in its log pane.
void divertToStandardError();

// While a Capture is alive, every printed line is also recorded (and still printed).
class Capture
{
public:
    Capture();
    ~Capture();
    Capture(const Capture &) = delete;
    Capture &operator=(const Capture &) = delete;

    QStringList lines() const;
};

} // namespace console
