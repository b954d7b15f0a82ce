/*
 * Runs image builds on a worker thread, one command at a time. Another thread overwrites a mailbox
 * under a mutex; the loop copies it out, runs the builder it names between two signals, then
 * clears it. An exception from a builder becomes a line of text on the console and in a signal, so
 * the loop goes on. Stopping sets an atomic flag that the loop checks between polls.
 */
#include "ImageThread.h"

#include "ConsoleLine.h"
#include "ImageFileLock.h"

#include <QMutexLocker>

#include <exception>

namespace {

// The text a caught failure is reported with.
QString reasonOf(const std::exception &e)
{
    return QString::fromUtf8(e.what());
}

} // namespace

ImageThread::ImageThread() = default;

ImageThread::~ImageThread()
{
    // The loop uses this object's members, so it has to end before they are destroyed.
    requestStop();
    wait();
}

void ImageThread::postCommand(const QString &command, const QString &folder, const QString &addr)
{
    QMutexLocker lock(&mailboxMutex);
    mailbox = Mailbox{command, folder, addr};
}

void ImageThread::requestStop()
{
    stopRequested = true;
}

bool ImageThread::hasCommand() const
{
    // The signal stays in the mailbox while its command runs, so a running command counts too; an
    // unknown signal does not.
    QMutexLocker lock(&mailboxMutex);
    return mailbox.signal == QLatin1String("create_bin")
        || mailbox.signal == QLatin1String("create_img");
}

void ImageThread::run()
{
    while (!stopRequested) {
        try {
            pollOnce();
        } catch (const std::exception &e) {
            console::printLine(QStringLiteral("Error: ") + reasonOf(e));
            continue;
        } catch (...) {
            console::printLine(QStringLiteral("Error: unknown failure in the worker loop"));
            continue;
        }
        msleep(pollIntervalMs);
    }
}

void ImageThread::pollOnce()
{
    Mailbox mail;
    {
        QMutexLocker lock(&mailboxMutex);
        // Copied so that the build runs without the mutex; otherwise postCommand() and
        // hasCommand() would block until it ended.
        mail = mailbox;
    }
    if (mail.signal != QLatin1String("create_bin") && mail.signal != QLatin1String("create_img"))
        return;

    emit commandStarted();
    runCommand(mail);

    {
        // Whatever was posted while the command ran is dropped: clicks are not queued.
        QMutexLocker lock(&mailboxMutex);
        mailbox.signal.clear();
    }
    emit commandFinished();
}

void ImageThread::runCommand(const Mailbox &mail)
{
    console::printLine(mail.signal);
    QString failure;
    try {
        // pollOnce() lets two signals through, so the other branch can only be "create_img".
        if (mail.signal == QLatin1String("create_bin"))
            runCreateBin(mail.folder);
        else
            runCreateImg(mail.folder, mail.addr);
    } catch (const std::exception &e) {
        failure = QStringLiteral("Error: ") + reasonOf(e);
    } catch (...) {
        failure = QStringLiteral("Error: unknown failure in the command");
    }
    // Reached after success and failure alike, as both handlers fall through; the lock is gone
    // before commandFinished is sent.
    heldImage.reset();
    if (!failure.isEmpty()) {
        console::printLine(failure);
        // The window has no console: without this line the user's last word about a failed
        // build would be "Image created successfully.".
        emit textEdit(failure);
    }
}

void ImageThread::runCreateBin(const QString &folder)
{
    create_image_bin(folder);
}

void ImageThread::runCreateImg(const QString &folder, const QString &addr)
{
    create_image_img(folder, addr);
}
