#include "ScreenFit.h"

#include <QEvent>
#include <QLabel>
#include <QLayout>
#include <QList>
#include <QScreen>
#include <QWidget>

#include <algorithm>

StartGeometry startGeometry(const QSize &design, const QRect &available, const QMargins &frame)
{
    const QSize room = available.size().shrunkBy(frame).expandedTo(QSize(0, 0));
    StartGeometry start;
    start.size = design.boundedTo(room);
    start.shrunk = start.size != design;
    if (start.shrunk) {
        // Centred in the area, which puts a shrunk direction at the area's start; never before
        // it, so a title bar larger than the room still stays reachable.
        const QSize frameSize = start.size.grownBy(frame);
        start.framePosition = available.topLeft()
            + QPoint(std::max(0, (available.width() - frameSize.width()) / 2),
                     std::max(0, (available.height() - frameSize.height()) / 2));
    }
    return start;
}

void ScreenFit::apply(QWidget *window)
{
    auto *fit = new ScreenFit(window, window->size());
    fitWithin(window, fit->design, window->screen()->availableGeometry(), QMargins());
    window->installEventFilter(fit);
}

void ScreenFit::fitWithin(QWidget *window, const QSize &design, const QRect &available, const QMargins &frame)
{
    const StartGeometry start = startGeometry(design, available, frame);
    if (!start.shrunk)
        return;
    // Sizes are known once the style sheet has reached every widget, which is otherwise at show().
    window->ensurePolished();
    if (window->minimumSizeHint().height() > start.size.height())
        relaxMinimumHeights(window);
    window->resize(start.size);
    window->move(start.framePosition); // a top-level's position is its frame's
}

void ScreenFit::relaxMinimumHeights(QWidget *form)
{
    // The form's minimum heights are generous room around one line of text. On a screen too short
    // for them, each control takes the height its content needs, and the panes share the rest.
    const QList<QWidget *> widgets = form->findChildren<QWidget *>();
    for (QWidget *widget : widgets) {
        if (widget->minimumHeight() > 0)
            widget->setMinimumHeight(0);
        // A label works out its size hints once, its minimum size in them; setting its indent
        // again has it work them out afresh.
        if (auto *label = qobject_cast<QLabel *>(widget))
            label->setIndent(label->indent());
    }
    // Layouts keep the sizes they last worked out; the window's own minimum is renewed only when
    // its layout runs again, so every layout is made to start afresh, and the window's at once.
    for (QWidget *widget : widgets)
        widget->updateGeometry();
    for (QLayout *layout : form->findChildren<QLayout *>())
        layout->invalidate();
    if (form->layout())
        form->layout()->activate();
}

ScreenFit::ScreenFit(QWidget *fitted, const QSize &designSize)
    : QObject(fitted)
    , window(fitted)
    , design(designSize)
{
}

bool ScreenFit::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == window && (event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
        const QRect frame = window->frameGeometry();
        const QRect inner = window->geometry();
        const QMargins margins(inner.left() - frame.left(), inner.top() - frame.top(),
                               frame.right() - inner.right(), frame.bottom() - inner.bottom());
        // Without a window manager there is never a frame, and the first fit stands.
        if (!margins.isNull()) {
            window->removeEventFilter(this);
            fitWithin(window, design, window->screen()->availableGeometry(), margins);
            deleteLater();
        }
    }
    return false;
}
