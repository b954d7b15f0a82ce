#include "ImageThread.h"

#include "ConsoleLine.h"
#include "FirmwareImageBuilder.h"
#include "FlashAddress.h"
#include "VolumeImageBuilder.h"

#include <QFile>
#include <QMutexLocker>

#include <exception>

namespace {

const QString templateResource = QStringLiteral(":file/assets/disk_raw.bin");

std::string hostPath(const QString &path)
{
    return QFile::encodeName(path).toStdString();
}

QString fromHost(const std::string &path)
{
    return QFile::decodeName(QByteArray::fromStdString(path));
}

std::optional<std::vector<std::uint8_t>> embeddedTemplate()
{
    QFile file(templateResource);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray bytes = file.readAll();
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

QByteArray readBack(const std::string &path)
{
    QFile file(fromHost(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

ImageThread::ImageThread() = default;

ImageThread::~ImageThread()
{
    requestInterruption();
    wait();
}

void ImageThread::postCommand(const QString &command, const QString &folder, const QString &addr)
{
    QMutexLocker lock(&mailboxMutex);
    mailbox = Mailbox{command, folder, addr};
}

bool ImageThread::hasCommand() const
{
    QMutexLocker lock(&mailboxMutex);
    return mailbox.signal == QLatin1String("create_bin") || mailbox.signal == QLatin1String("create_img");
}

void ImageThread::run()
{
    while (!isInterruptionRequested()) {
        try {
            pollOnce();
        } catch (const std::exception &e) {
            console::printLine(console::errorLine(e));
            continue;
        } catch (...) {
            console::printLine(console::errorLine("unknown failure in the worker loop"));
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
    console::printLine(mail.signal.toStdString());
    std::string failure;
    try {
        if (mail.signal == QLatin1String("create_bin"))
            runCreateBin(mail.folder);
        else
            runCreateImg(mail.folder, mail.addr);
    } catch (const std::exception &e) {
        failure = console::errorLine(e);
    } catch (...) {
        failure = console::errorLine("unknown failure in the command");
    }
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

BuildSink ImageThread::sink()
{
    return BuildSink{[this](const std::string &line) { emit textEdit(QString::fromStdString(line)); },
                     [this](const std::string &path) { emit imagePath(fromHost(path)); }};
}

VolumeImageBuilder &ImageThread::startVolumeBuild()
{
    volumeBuild = std::make_unique<VolumeImageBuilder>(&embeddedTemplate, sink());
    return *volumeBuild;
}

std::optional<QString> ImageThread::create_image_bin(const QString &folder)
{
    const std::optional<std::string> path =
        startVolumeBuild().build(hostPath(folder), {}, FirmwareImageBuilder::defaultImgPath()).path;
    return path ? std::optional<QString>(fromHost(*path)) : std::nullopt;
}

bool ImageThread::copy_folder_to_fs(const QString &file, const QString &folder)
{
    return startVolumeBuild()
        .copy_folder_to_fs(hostPath(file), hostPath(folder), FirmwareImageBuilder::defaultImgPath())
        .complete;
}

void ImageThread::create_image_img(const QString &folder, const QString &addr)
{
    ::create_image_img(startVolumeBuild(), sink(), hostPath(folder), addr.toStdString());
}

std::optional<QByteArray> ImageThread::build_img(const std::optional<QString> &path, const QString &addr)
{
    const std::optional<std::string> payload = path ? std::optional<std::string>(hostPath(*path)) : std::nullopt;
    const FirmwareBuildResult result = FirmwareImageBuilder(sink()).build_img(payload, addr.toStdString());
    return result.written ? std::optional<QByteArray>(readBack(result.path)) : std::nullopt;
}

bool ImageThread::validate_address(const QString &input_string)
{
    return flashaddress::validate_address(input_string.toStdString());
}

QString ImageThread::bytesToHexString(const QByteArray &bs)
{
    return QString::fromStdString(FirmwareImageBuilder::bytesToHexString(
        reinterpret_cast<const std::uint8_t *>(bs.constData()), static_cast<std::size_t>(bs.size())));
}
