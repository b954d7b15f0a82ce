#include "PaneText.h"

#include "VisibleName.h"

#include <QFontInfo>
#include <QScrollBar>
#include <QStringList>
#include <QStringView>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextFormat>

#include <algorithm>
#include <memory>

namespace {

// Pane texts carry names and paths from volumes and from the host; the one rule for showing
// outside text keeps their control and bidirectional characters from acting. The line feeds of a
// text of several lines are the append rule's to honour.
QString shown(const QString &text)
{
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString &line : lines)
        line = visibleText(line);
    return lines.join(QLatin1Char('\n'));
}

// Marks the line at the pane's end, and so every line inserted after it, as a line that may or
// may not wrap, laid out left to right. The mark belongs to each line, so one pane holds trees
// and sentences side by side; new lines take it from the line they follow, so a tree of
// thousands of lines is marked by marking one. Left to right whatever the line's first letter:
// a line taking its direction from a right-to-left name would draw its branch on the right.
void markLines(QTextEdit *pane, LineBreaks breaks)
{
    QTextBlockFormat format;
    format.setNonBreakableLines(breaks == LineBreaks::Never);
    format.setLayoutDirection(Qt::LeftToRight);
    pane->textCursor().mergeBlockFormat(format);
}

// Whether the pane's text ends inside a line, so that a new text starts with a line feed.
bool endsMidLine(const QTextEdit *pane)
{
    return pane->document()->lastBlock().length() > 1;
}

// Shows the pane's vertical scroll bar before a text too long for the pane goes in, for as long
// as the text goes in. The bar would come anyway; coming after the text, it narrows the pane
// and the pane lays every line out a second time for the new width.
class VerticalBarAhead
{
public:
    VerticalBarAhead(QTextEdit *target, const QString &text)
        : pane(target)
    {
        const int linesInView = pane->viewport()->height() / pane->fontMetrics().lineSpacing();
        shown = !pane->verticalScrollBar()->isVisibleTo(pane)
                && pane->verticalScrollBarPolicy() == Qt::ScrollBarAsNeeded
                && text.count(QLatin1Char('\n')) > linesInView;
        if (shown)
            pane->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    }
    ~VerticalBarAhead()
    {
        if (shown)
            pane->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    }
    VerticalBarAhead(const VerticalBarAhead &) = delete;
    VerticalBarAhead &operator=(const VerticalBarAhead &) = delete;

private:
    QTextEdit *pane;
    bool shown;
};

// The length of a tree line's prefix: its continuations ("  │  " or five blanks) and its branch
// ("  ├─ " or "  └─ "). Zero for a line that is no tree line.
int treePrefixLength(QStringView line)
{
    int end = 0;
    while (end < line.size() && (line[end] == QLatin1Char(' ') || line[end] == QChar(0x2502)))
        ++end;
    const bool branch = end + 2 < line.size() && (line[end] == QChar(0x251C) || line[end] == QChar(0x2514))
                        && line[end + 1] == QChar(0x2500) && line[end + 2] == QLatin1Char(' ');
    return branch ? end + 3 : 0;
}

// The format of tree prefixes: the pane's fixed-pitch font and no other. A line's blanks and
// box-drawing marks take the script of the name after them, and for a script the fixed-pitch
// font lacks (Hebrew) the whole run would be drawn in a proportional font, the branch a column
// off the one above it. Without fallback the prefix stays in the columns of every other line.
// Box-drawing marks need no shaping.
QTextCharFormat treePrefixFormat(const QTextEdit *pane, const QTextCharFormat &lineFormat)
{
    QTextCharFormat format = lineFormat;
    format.setFontFamily(QFontInfo(pane->font()).family());
    format.setFontStyleStrategy(QFont::StyleStrategy(QFont::NoFontMerging | QFont::PreferNoShaping));
    return format;
}

bool isAscii(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
}

// Inserts `text` at `cursor`, each tree line's prefix in the prefix format and the rest of the
// text, names and sentences, in `format`, which the shaper lays out as their script needs. A
// name of ASCII leaves its prefix in the pane's font as it is: its own run would only cost the
// layout of a big tree time.
void insertLines(QTextCursor &cursor, const QString &text, const QTextCharFormat &format,
                 const QTextCharFormat &prefixFormat)
{
    int pending = 0; // where the text not yet inserted starts
    for (int lineStart = 0; lineStart < text.size();) {
        int lineEnd = text.indexOf(QLatin1Char('\n'), lineStart);
        if (lineEnd < 0)
            lineEnd = text.size();
        const QStringView line = QStringView(text).mid(lineStart, lineEnd - lineStart);
        const int prefix = treePrefixLength(line);
        if (prefix > 0 && !isAscii(line.mid(prefix))) {
            if (lineStart > pending)
                cursor.insertText(text.mid(pending, lineStart - pending), format);
            cursor.insertText(text.mid(lineStart, prefix), prefixFormat);
            pending = lineStart + prefix;
        }
        lineStart = lineEnd + 1;
    }
    if (pending < text.size())
        cursor.insertText(text.mid(pending), format);
}

void insertAtEnd(QTextEdit *pane, const QString &text, const QColor &color, LineBreaks breaks)
{
    pane->moveCursor(QTextCursor::End);
    pane->setTextColor(color);
    // The line feed that ends the line before, the mark and the text are one change of the
    // document: the pane lays the new lines out once, when the change ends, and not again for
    // the mark.
    const VerticalBarAhead bar(pane, text);
    QTextCursor change = pane->textCursor();
    change.beginEditBlock();
    // A leading line feed ends the line before; that line keeps its own mark.
    const bool endsLineBefore = text.startsWith(QLatin1Char('\n'));
    if (endsLineBefore)
        pane->insertPlainText(QStringLiteral("\n"));
    markLines(pane, breaks);
    QTextCursor end = pane->textCursor();
    QTextCharFormat format;
    format.setForeground(color);
    insertLines(end, endsLineBefore ? text.mid(1) : text, format, treePrefixFormat(pane, format));
    change.endEditBlock();
    pane->moveCursor(QTextCursor::End);
    // A line kept whole can be wider than the pane: showing the end would scroll its end into
    // view and every shorter line out of it, so the pane goes back to where lines start.
    pane->horizontalScrollBar()->setValue(pane->horizontalScrollBar()->minimum());
}

} // namespace

QString visibleText(const QString &text)
{
    return QString::fromStdString(visibleName(text.toStdString()));
}

void appendToPane(QTextEdit *pane, const QString &text, const QColor &color, LineBreaks breaks)
{
    // The pane's text decides, not its cursor, which a click by the user may have moved.
    insertAtEnd(pane, endsMidLine(pane) ? QLatin1Char('\n') + shown(text) : shown(text), color, breaks);
}

void keepEndInView(QTextEdit *pane)
{
    QScrollBar *down = pane->verticalScrollBar();
    auto atEnd = std::make_shared<bool>(true);
    QObject::connect(down, &QScrollBar::valueChanged, pane,
                     [down, atEnd](int value) { *atEnd = value == down->maximum(); });
    QObject::connect(down, &QScrollBar::rangeChanged, pane, [down, atEnd](int, int maximum) {
        if (*atEnd)
            down->setValue(maximum);
    });
}

PaneLineBatch::PaneLineBatch(QTextEdit *target, const QColor &lineColor, LineBreaks lineBreaks)
    : pane(target)
    , color(lineColor)
    , breaks(lineBreaks)
{
}

PaneLineBatch::~PaneLineBatch()
{
    if (started)
        insertAtEnd(pane, text, color, breaks);
}

void PaneLineBatch::add(const QString &line)
{
    addShown(shown(line));
}

void PaneLineBatch::add(const std::string &line)
{
    // A line of one line, the usual case, is shown by the rule once, without a round trip
    // through QString.
    if (line.find('\n') == std::string::npos)
        addShown(QString::fromStdString(visibleName(line)));
    else
        add(QString::fromStdString(line));
}

void PaneLineBatch::addShown(const QString &line)
{
    if (!started) {
        started = true;
        documentEndsMidLine = endsMidLine(pane);
        midLine = documentEndsMidLine;
    }
    if (midLine)
        text += QLatin1Char('\n');
    text += line;
    midLine = text.isEmpty() ? documentEndsMidLine : !text.endsWith(QLatin1Char('\n'));
}
