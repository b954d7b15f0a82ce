/*
 * Prints whole lines from several threads and holds the settings that decide where, and whether, a
 * diagnostic line appears. One mutex guards the stream chosen, the debugging switch, the count of
 * Bursts and the captured lines. The printing functions first make the text visible, then take the
 * lock and call the helpers named Locked, which rely on it being held. The mutex is not recursive,
 * so code that holds it must not call a function that takes it.
 */
#include "ConsoleLine.h"

#include "VisibleName.h"

#include <algorithm>
#include <memory>
#include <mutex>

namespace console {
namespace {

// Made on first use, so a line can be printed even while other static objects are still being
// initialised.
std::mutex &consoleMutex()
{
    static std::mutex mutex;
    return mutex;
}

// Lines recorded for the live Capture, or nothing when nobody captures.
std::unique_ptr<std::vector<std::string>> &capturedLines()
{
    static std::unique_ptr<std::vector<std::string>> lines;
    return lines;
}

std::FILE *&diagnosticStream()
{
    static std::FILE *stream = stdout;
    return stream;
}

bool &debuggingLinesShown()
{
    static bool shown = true;
    return shown;
}

// How many Bursts are alive; guarded by the console mutex.
int &burstsAlive()
{
    static int alive = 0;
    return alive;
}

void writeLocked(std::FILE *stream, const std::string &shown)
{
    std::fwrite(shown.data(), 1, shown.size(), stream);
    std::fputc('\n', stream);
    if (burstsAlive() == 0)
        std::fflush(stream);
}

void printDiagnosticLocked(const std::string &line)
{
    writeLocked(diagnosticStream(), line);
    // Recorded as shown, after the visible-name rule, and without the line feed.
    if (capturedLines())
        capturedLines()->push_back(line);
}

} // namespace

void writeLine(std::FILE *stream, const std::string &line)
{
    const std::string shown = visibleName(line);
    const std::lock_guard<std::mutex> lock(consoleMutex());
    writeLocked(stream, shown);
}

void writeText(std::FILE *stream, const std::string &text)
{
    // Without a further line feed, `end` is the text's length and `start` then passes it, which
    // ends the loop. "a\n" gives "a" and an empty line, and an empty text gives one empty line.
    // The lock is taken for each line, so another thread's line may come in between.
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        writeLine(stream, text.substr(start, end - start));
        start = end + 1;
    }
}

void printLine(const std::string &line)
{
    const std::string shown = visibleName(line);
    const std::lock_guard<std::mutex> lock(consoleMutex());
    // A hidden line is not captured either.
    if (debuggingLinesShown())
        printDiagnosticLocked(shown);
}

void printFailureLine(const std::string &reason)
{
    const std::string shown = visibleName(errorLine(reason));
    const std::lock_guard<std::mutex> lock(consoleMutex());
    printDiagnosticLocked(shown);
}

std::string errorLine(const std::string &reason)
{
    return "Error: " + reason;
}

std::string errorLine(const std::exception &failure)
{
    return errorLine(std::string(failure.what()));
}

void divertToStandardError()
{
    const std::lock_guard<std::mutex> lock(consoleMutex());
    diagnosticStream() = stderr;
}

void showDebuggingLines(bool shown)
{
    const std::lock_guard<std::mutex> lock(consoleMutex());
    debuggingLinesShown() = shown;
}

Burst::Burst()
{
    const std::lock_guard<std::mutex> lock(consoleMutex());
    ++burstsAlive();
}

Burst::~Burst()
{
    const std::lock_guard<std::mutex> lock(consoleMutex());
    // Every stream a line may have gone to during the burst.
    if (--burstsAlive() == 0)
        std::fflush(nullptr);
}

Capture::Capture()
{
    const std::lock_guard<std::mutex> lock(consoleMutex());
    // Keep one Capture alive at a time: a second would start the list afresh, and the end of
    // either drops it.
    capturedLines() = std::make_unique<std::vector<std::string>>();
}

Capture::~Capture()
{
    const std::lock_guard<std::mutex> lock(consoleMutex());
    capturedLines().reset();
}

std::vector<std::string> Capture::lines() const
{
    const std::lock_guard<std::mutex> lock(consoleMutex());
    // A copy made under the lock, so the caller can read it while other threads go on printing.
    return capturedLines() ? *capturedLines() : std::vector<std::string>();
}

} // namespace console
