#include "PaneLayout.h"

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <algorithm>
#include <climits>

namespace {

bool keptWhole(const QTextBlock &block)
{
    return block.blockFormat().nonBreakableLines();
}

} // namespace

PaneLayout::PaneLayout(QTextDocument *document)
    : QPlainTextDocumentLayout(document)
{
}

void PaneLayout::install(QPlainTextEdit *pane)
{
    auto *document = new QTextDocument(pane);
    document->setDocumentLayout(new PaneLayout(document));
    pane->setDocument(document);
}

QRectF PaneLayout::blockBoundingRect(const QTextBlock &block) const
{
    // The base class lays out a block the first time it is asked for its place; a line kept
    // whole is laid out here first, so the base class finds it done.
    if (block.isValid() && keptWhole(block) && block.layout()->lineCount() == 0)
        const_cast<PaneLayout *>(this)->layOutWhole(block);
    return QPlainTextDocumentLayout::blockBoundingRect(block);
}

QSizeF PaneLayout::documentSize() const
{
    QSizeF size = QPlainTextDocumentLayout::documentSize();
    size.setWidth(std::max(size.width(), widestWholeLine));
    return size;
}

void PaneLayout::documentChanged(int from, int charsRemoved, int charsAdded)
{
    // An emptied pane has no wide line left.
    if (document()->characterCount() <= 1)
        widestWholeLine = 0;
    QPlainTextDocumentLayout::documentChanged(from, charsRemoved, charsAdded);
    // A change inside one block is laid out by the base class at once, by the pane's wrap mode.
    const QTextBlock changed = document()->findBlock(from);
    if (changed.isValid() && keptWhole(changed) && changed.layout()->lineCount() > 0) {
        changed.layout()->clearLayout();
        layOutWhole(changed);
    }
}

void PaneLayout::layOutWhole(const QTextBlock &block)
{
    ++wholeLayouts;
    const qreal margin = document()->documentMargin();
    QTextLayout *layout = block.layout();
    QTextOption option = document()->defaultTextOption();
    option.setWrapMode(QTextOption::ManualWrap);
    layout->setTextOption(option);

    // As the base class lays out the lines of a pane that does not wrap.
    const qreal unbounded = qreal(INT_MAX) - 2 * margin;
    qreal height = 0;
    qreal width = 0;
    layout->beginLayout();
    for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
        line.setLeadingIncluded(true);
        line.setLineWidth(unbounded);
        line.setPosition(QPointF(margin, height));
        height += line.height();
        width = std::max(width, line.naturalTextWidth() + 2 * margin);
    }
    layout->endLayout();

    const int lines = layout->lineCount();
    const bool sizeChanged = width > widestWholeLine || block.lineCount() != lines;
    QTextBlock laidOut = block;
    laidOut.setLineCount(lines);
    widestWholeLine = std::max(widestWholeLine, width);
    if (sizeChanged)
        emit documentSizeChanged(documentSize());
}
