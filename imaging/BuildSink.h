#pragma once

#include <functional>
#include <string>

namespace imaging {

// Where a builder's words for the user go: the window's log pane and image-path field, or the
// command line's standard output. Diagnostic lines go to the console instead.
struct BuildSink
{
    // One sentence for the log pane.
    std::function<void(const std::string &line)> logLine;
    // The path of a volume image as soon as its template is in place.
    std::function<void(const std::string &path)> imageWritten = [](const std::string &) {};
    // A log-pane sentence that is also a warning: the build goes on without something the user
    // gave (a broken link, a FIFO). Sent after logLine; the window has nothing more to show.
    std::function<void(const std::string &line)> warningLine = [](const std::string &) {};
    // Whether the size line names the file by the path it was written to. The window names it by
    // its fixed name; the command line, which writes wherever -o says, names what it wrote.
    bool sizeLineNamesWrittenPath = false;
};

} // namespace imaging
