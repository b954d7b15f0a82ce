#pragma once

#include <QMargins>
#include <QObject>
#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

// Where and how big a window starts on a screen: the design size wherever the screen's
// available area holds it with the window's frame; else shrunk to that area in whichever
// direction it does not fit, with the frame placed inside the area.
struct StartGeometry
{
    QSize size;                 // the window's own size, frame excluded
    bool shrunk = false;        // false: the design size fits, and the window manager places it
    QPoint framePosition;       // where the frame's top-left corner goes when shrunk
};

StartGeometry startGeometry(const QSize &design, const QRect &available, const QMargins &frame);

// Starts a top-level window within the available area of the screen it opens on. Called before
// show(): the frame is then still unknown, so the fit is made again, once, when the window
// manager has framed the window.
class ScreenFit : public QObject
{
public:
    static void apply(QWidget *window);

    // The fit itself, for a given area. Where the window's layout would not let it shrink that
    // far, the minimum heights in it give way first.
    static void fitWithin(QWidget *window, const QSize &design, const QRect &available, const QMargins &frame);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    ScreenFit(QWidget *window, const QSize &design);

    static void relaxMinimumHeights(QWidget *window);

    QWidget *window;
    QSize design;
};
