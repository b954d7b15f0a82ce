#pragma once

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

// Standard output is the program's diagnostic channel. Every line goes through here so that
// lines from the two threads never interleave mid-line and tests can read what was printed.
namespace console {

// Writes `line` (UTF-8 or host bytes) followed by a line feed to `stream` and flushes, under the
// lock every printed line takes. Lines carry names and paths from volumes and from the host, so
// each is shown by the visible-name rule: a control character in it cannot break it in two or
// steer the terminal.
void writeLine(std::FILE *stream, const std::string &line);

// The program's own text of several lines (a help), one line per line feed in it. An empty last
// line is written too, as the text's final line feed asks.
void writeText(std::FILE *stream, const std::string &text);

// A diagnostic line, by the same rule: standard output, or standard error once diverted; left out
// while the debugging lines are hidden.
void printLine(const std::string &line);

// "Error: {reason}" as a diagnostic line about a failure or a warning, by the same rule: printed
// even while the debugging lines are hidden.
void printFailureLine(const std::string &reason);

// "Error: {reason}", the form of every diagnostic line about a failure.
std::string errorLine(const std::string &reason);
std::string errorLine(const std::exception &failure);

// Sends the diagnostic lines to standard error instead: the command line keeps standard output
// for the messages the window shows in its log pane.
void divertToStandardError();

// Whether the plain diagnostic lines are printed (they are until told otherwise). The command line
// hides them unless asked: a pipeline reads anything on standard error as trouble.
void showDebuggingLines(bool shown);

// While a Burst is alive, printed lines are not flushed one by one but together when the last
// Burst ends: a listing of thousands of lines would otherwise cost one write to the stream per
// line. Lines keep their order, also lines from the other thread, which wait for the same end.
class Burst
{
public:
    Burst();
    ~Burst();
    Burst(const Burst &) = delete;
    Burst &operator=(const Burst &) = delete;
};

// While a Capture is alive, every diagnostic line is also recorded (and still printed).
class Capture
{
public:
    Capture();
    ~Capture();
    Capture(const Capture &) = delete;
    Capture &operator=(const Capture &) = delete;

    std::vector<std::string> lines() const;
};

} // namespace console
