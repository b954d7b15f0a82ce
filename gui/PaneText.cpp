#include "PaneText.h"

#include "VisibleName.h"

#include <QScrollBar>
#include <QStringList>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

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

void insertAtEnd(QTextEdit *pane, const QString &text, const QColor &color)
{
    pane->moveCursor(QTextCursor::End);
    pane->setTextColor(color);
    pane->insertPlainText(text);
    pane->moveCursor(QTextCursor::End);
    // Lines are not wrapped: showing the end would scroll a long last line's end into view and
    // every shorter line out of it, so the pane goes back to where lines start.
    pane->horizontalScrollBar()->setValue(pane->horizontalScrollBar()->minimum());
}

} // namespace

QString visibleText(const QString &text)
{
    return QString::fromStdString(visibleName(text.toStdString()));
}

void appendToPane(QTextEdit *pane, const QString &text, const QColor &color)
{
    // The pane's own cursor decides, so a click by the user changes where the next text starts.
    const bool midLine = pane->textCursor().positionInBlock() > 0;
    insertAtEnd(pane, midLine ? QLatin1Char('\n') + shown(text) : shown(text), color);
}

PaneLineBatch::PaneLineBatch(QTextEdit *target, const QColor &lineColor)
    : pane(target)
    , color(lineColor)
{
}

PaneLineBatch::~PaneLineBatch()
{
    if (started)
        insertAtEnd(pane, text, color);
}

void PaneLineBatch::add(const QString &line)
{
    if (!started) {
        started = true;
        midLine = pane->textCursor().positionInBlock() > 0;
        documentEndsMidLine = pane->document()->lastBlock().length() > 1;
    }
    if (midLine)
        text += QLatin1Char('\n');
    text += shown(line);
    // After each append the rule's cursor sits at the very end of the pane.
    midLine = text.isEmpty() ? documentEndsMidLine : !text.endsWith(QLatin1Char('\n'));
}
