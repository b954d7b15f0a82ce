#pragma once

#include "CapturedConsole.h"
#include "ImageThread.h"
#include "TestWindow.h"

#include <QCoreApplication>
#include <QPushButton>
#include <QString>
#include <QStringList>
#include <QtTest>

#include <memory>

// The window over the real worker and builders, building in `folder`, which becomes the working
// directory; the console is captured from the moment the window stands.
class RealWorkerWindow
{
public:
    // Sanitizer builds copy slowly; nothing here is timed.
    static constexpr int generous = 300000;

    explicit RealWorkerWindow(const QString &workFolder)
        : folder(workFolder)
    {
        QDir::setCurrent(folder);
        window = std::make_unique<TestWindow>([this] {
            auto made = std::make_unique<ImageThread>();
            worker = made.get();
            return std::unique_ptr<ImageThread>(std::move(made));
        });
        printed = std::make_unique<CapturedConsole>();
    }

    Ui_MainWindow &form() { return window->form(); }

    // Clicks `button` with the folder-path and address fields set, and returns once the command
    // has ended and its log lines have reached the pane.
    void build(QPushButton *button, const QString &source, const QString &addr = QStringLiteral("0x08200000"))
    {
        form().lineEdit_folderPath->setText(source);
        form().lineEdit_addr->setText(addr);
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!worker->hasCommand(), generous);
        QCoreApplication::processEvents(); // deliver the queued log lines
    }

    QStringList logLines() const
    {
        const QString text = window->form().textEdit_log->toPlainText();
        return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
    }

    QStringList printedLines() const { return printed->lines(); }
    QString binPath() const { return folder + QStringLiteral("/fat16_image.bin"); }
    QString imgPath() const { return folder + QStringLiteral("/fat16_image.img"); }

    ImageThread *worker = nullptr;

private:
    QString folder;
    std::unique_ptr<TestWindow> window;
    std::unique_ptr<CapturedConsole> printed;
};
