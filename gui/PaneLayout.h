#pragma once

#include <QPlainTextDocumentLayout>

class QPlainTextEdit;

// The layout of a pane's document: lines are laid out only when they come into view, so a tree
// of tens of thousands of lines costs no more to show than one screenful. A line whose block
// format says its lines are not to be broken stays one line however narrow the pane, while the
// pane's other lines wrap at its edge as the pane's wrap mode says; the widest such line widens
// the document, so the horizontal scroll bar reaches its end.
class PaneLayout : public QPlainTextDocumentLayout
{
    Q_OBJECT

public:
    explicit PaneLayout(QTextDocument *document);

    // Gives `pane` a document of its own laid out by a PaneLayout, before any text goes in.
    static void install(QPlainTextEdit *pane);

    // How many times a line kept whole has been laid out: the work a tree costs the pane, which
    // grows with the lines shown, not with the lines held.
    long wholeLinesLaidOut() const { return wholeLayouts; }

    QRectF blockBoundingRect(const QTextBlock &block) const override;
    QSizeF documentSize() const override;

protected:
    void documentChanged(int from, int charsRemoved, int charsAdded) override;

private:
    void layOutWhole(const QTextBlock &block);

    qreal widestWholeLine = 0;
    long wholeLayouts = 0;
};
