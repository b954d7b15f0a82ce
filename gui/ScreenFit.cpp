#include "ScreenFit.h"

#include <QEvent>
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
    window->resize(start.size);
    window->move(start.framePosition); // a top-level's position is its frame's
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
