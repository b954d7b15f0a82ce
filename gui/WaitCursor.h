#pragma once

#include <QApplication>

// The wait cursor over the whole application for as long as this lives. Made before work that
// holds the window's thread, so the cursor has changed by the time the window stops answering;
// it stacks with the cursor shown while the worker builds.
class WaitCursor
{
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor &) = delete;
    WaitCursor &operator=(const WaitCursor &) = delete;
};
