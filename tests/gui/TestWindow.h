#pragma once

#include "MainWindow.h"

#include <QGuiApplication>
#include <QString>

// The main window with its two choosers answered by the test, and its form within reach.
class TestWindow : public MainWindow
{
public:
    using MainWindow::MainWindow;

    Ui_MainWindow &form() { return ui; }

    QString folderAnswer;    // what the folder chooser returns; empty means cancelled
    int folderAsked = 0;
    QString imageAnswer;     // what the image-file chooser returns; empty means cancelled
    QString imageStart;      // where the image-file chooser was asked to start
    int imageAsked = 0;
    bool cursorOverridden = false; // whether a chooser was asked under an application cursor

protected:
    QString chooseFolder() override
    {
        ++folderAsked;
        cursorOverridden = QGuiApplication::overrideCursor() != nullptr;
        return folderAnswer;
    }

    QString chooseImageFile(const QString &start) override
    {
        ++imageAsked;
        cursorOverridden = QGuiApplication::overrideCursor() != nullptr;
        imageStart = start;
        return imageAnswer;
    }
};
