#pragma once

#include <QColor>
#include <QString>

#include <string>

class QTextEdit;

// The visible-name rule for a text from outside that must stay one line: every control character,
// the line feed too, and every bidirectional control as U+FFFD.
QString visibleText(const QString &text);

// How a pane that wraps its lines treats the lines of one append. A tree line broken in two
// would put the tail of a name under the prefixes of the lines around it, so trees keep their
// lines whole and scroll sideways; a sentence wraps, so that its end is read without scrolling.
enum class LineBreaks { AtPaneEdge, Never };

// The one rule by which text enters the log pane and the preview pane: the text goes at the
// end, whatever the user clicked, after a line feed only when the pane's text does not already
// end at the start of a line, and the pane scrolls to show it. Every line is laid out left to
// right. Each line of the text is shown by the visible-name rule (control and bidirectional
// characters as U+FFFD); its line feeds stay.
void appendToPane(QTextEdit *pane, const QString &text, const QColor &color,
                  LineBreaks breaks = LineBreaks::AtPaneEdge);

// Keeps the pane's last line in view when the pane changes size, as long as the user has not
// scrolled away from it: a window fitted to its screen after the first lines came in would
// otherwise hide the newest of them.
void keepEndInView(QTextEdit *pane);

// Lines for one pane gathered while a handler lists a tree, and inserted in one go when the
// batch ends. The pane ends up exactly as if each line had been appended by the rule: the
// handler holds the UI thread, so nothing changes the pane's text in between. One insert
// instead of one per line keeps a tree of thousands of entries from taking seconds.
class PaneLineBatch
{
public:
    PaneLineBatch(QTextEdit *pane, const QColor &color, LineBreaks breaks = LineBreaks::AtPaneEdge);
    ~PaneLineBatch();
    PaneLineBatch(const PaneLineBatch &) = delete;
    PaneLineBatch &operator=(const PaneLineBatch &) = delete;

    void add(const QString &line);
    // The same for a line in UTF-8, as the tree listing writes them.
    void add(const std::string &line);

private:
    void addShown(const QString &line);

    QTextEdit *pane;
    QColor color;
    LineBreaks breaks;
    QString text;
    bool started = false;
    bool midLine = false;             // whether the pane's text would end inside a line after them
    bool documentEndsMidLine = false; // whether the pane's last line held text before the batch
};
