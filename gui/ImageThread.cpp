/*
 * Runs image builds on a worker thread fed by a one-slot mailbox under a mutex. A post overwrites
 * the slot; the poll loop copies it out, runs the command with the lock released, then empties the
 * slot. Text and paths flow back as signals through the sink handed to the builders. The volume
 * builder made for a command is kept in a member and released before the command is reported
 * finished.
 */
#include "ImageThread.h"

#include "ConsoleLine.h"
#include "FirmwareImageBuilder.h"
#include "HostPath.h"
#include "VolumeImageBuilder.h"

#include <QFile>
#include <QMutexLocker>

#include <exception>

namespace {

const QString templateResource = QStringLiteral(":file/assets/disk_raw.bin");

std::optional<std::vector<std::uint8_t>> embeddedTemplate()
{
    QFile file(templateResource);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

} // namespace

ImageThread::ImageThread() = default;

ImageThread::~ImageThread()
{
    // The flag is read only between polls, so the wait lasts until a running command ends, plus at
    // most one pause.
    requestInterruption();
    wait();
}

bool ImageThread::postCommand(const QString &command, const QString &folder, const QString &addr)
{
    QMutexLocker lock(&mailboxMutex);
    mailbox = Mailbox{command, folder, addr};
    // Also true when this post replaced one not yet taken up: of two clicks within one 100 ms
    // pause, only the second runs.
    return !commandRunning;
}

bool ImageThread::hasCommand() const
{
    QMutexLocker lock(&mailboxMutex);
    // The signal stays set during the run, so this covers waiting and running commands alike.
    return mailbox.signal == createBinCommand || mailbox.signal == createImgCommand;
}

void ImageThread::run()
{
    while (!isInterruptionRequested()) {
        try {
            pollOnce();
        } catch (const std::exception &e) {
            console::printLine(console::errorLine(e));
        } catch (...) {
            console::printLine(console::errorLine("unknown failure in the worker loop"));
        }
        // After a failure too: one that repeats must not spin the loop.
        msleep(pollIntervalMs);
    }
}

void ImageThread::pollOnce()
{
    Mailbox mail;
    {
        QMutexLocker lock(&mailboxMutex);
        mail = mailbox;
        // Set under the same lock as the copy, so a post either lands before it and is taken up,
        // or after it and gets false.
        commandRunning = mail.signal == createBinCommand || mail.signal == createImgCommand;
        if (!commandRunning)
            return;
    }

    // Emitted unlocked: a slot called directly could post or query, and the mutex is not
    // recursive.
    emit commandStarted();
    runCommand(mail);

    {
        // Whatever was posted while the command ran is dropped: clicks are not queued.
        QMutexLocker lock(&mailboxMutex);
        mailbox.signal.clear();
        commandRunning = false;
    }
    emit commandFinished();
}

void ImageThread::runCommand(const Mailbox &mail)
{
    console::printLine(mail.signal.toStdString());
    std::string failure;
    try {
        if (mail.signal == createBinCommand)
            runCreateBin(mail.folder);
        else
            runCreateImg(mail.folder, mail.addr);
    } catch (const std::exception &e) {
        failure = console::errorLine(e);
    } catch (...) {
        failure = console::errorLine("unknown failure in the command");
    }
    // Reached after success and failure alike, and before commandFinished, so a scan started on
    // that signal finds the image released.
    volumeBuild.reset();
    if (!failure.empty()) {
        console::printLine(failure);
        // The window has no console: without this line the user's last word about a failed
        // build would be "Image created successfully.".
        emit textEdit(QString::fromStdString(failure));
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

imaging::BuildSink ImageThread::sink()
{
    return imaging::BuildSink{[this](const std::string &line) { emit textEdit(QString::fromStdString(line)); },
                     [this](const std::string &path) { emit imagePath(fromHost(path)); }};
}

imaging::VolumeImageBuilder &ImageThread::startVolumeBuild()
{
    // The returned reference is valid until runCommand resets the member.
    volumeBuild = std::make_unique<imaging::VolumeImageBuilder>(&embeddedTemplate, sink());
    return *volumeBuild;
}

std::optional<QString> ImageThread::create_image_bin(const QString &folder)
{
    const std::optional<std::string> path =
        startVolumeBuild().build(hostPath(folder), {}, imaging::FirmwareImageBuilder::defaultImgPath()).path;
    return path ? std::optional<QString>(fromHost(*path)) : std::nullopt;
}

void ImageThread::create_image_img(const QString &folder, const QString &addr)
{
    imaging::create_image_img(startVolumeBuild(), sink(), hostPath(folder), addr.toStdString());
}

