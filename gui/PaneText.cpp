#include "PaneText.h"

#include "VisibleName.h"

#include <QScrollBar>
#include <QStringList>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextFormat>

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
    pane->insertPlainText(endsLineBefore ? text.mid(1) : text);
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
