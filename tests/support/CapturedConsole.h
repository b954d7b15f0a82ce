#pragma once

#include "ConsoleLine.h"

#include <QString>
#include <QStringList>

// The console lines printed while it lives, as Qt texts for the QtTest suites.
class CapturedConsole
{
public:
    QStringList lines() const
    {
        QStringList out;
        for (const std::string &line : capture.lines())
            out << QString::fromStdString(line);
        return out;
    }

private:
    console::Capture capture;
};
