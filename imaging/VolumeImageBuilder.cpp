#include "ImageThread.h"

#include "ConsoleLine.h"
#include "ImageFileLock.h"
#include "SizeLine.h"
#include "TreeCopy.h"
#include "Volume.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>

namespace {

const QString templateResource = QStringLiteral(":file/assets/disk_raw.bin");
const QString binFileName = QStringLiteral("fat16_image.bin");
// The size line always names the file this way, wherever it really is.
const QString binDisplayName = QStringLiteral("./fat16_image.bin");
constexpr mode_t imagePermissions = 0744;

std::string hostPath(const QString &path)
{
    return QFile::encodeName(path).toStdString();
}

QString fromHost(const std::string &path)
{
    return QFile::decodeName(QByteArray::fromStdString(path));
}

QString errnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// The working directory as plain text; a directory that cannot be read ends the build.
QString workingDirectory()
{
    return fromHost(std::filesystem::current_path().native());
}

// Closes a volume whose copy failed; the copy's failure is the one reported, so a failing close
// only gets its own diagnostic line.
void closeAfterFailure(fat::Volume &volume)
{
    try {
        volume.close();
    } catch (const std::exception &e) {
        console::printLine(QStringLiteral("Error: ") + QString::fromUtf8(e.what()));
    }
}

// The firmware image, when it lies inside the folder being copied: an output of this program,
// never content for the next volume, or each build would carry the last one.
std::vector<fat::HostFileToSkip> firmwareImageToSkip(const QString &imgPath)
{
    struct stat st {};
    if (::stat(QFile::encodeName(imgPath).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    return {{fat::HostFileId{st.st_dev, st.st_ino}, "the firmware image file this program writes"}};
}

} // namespace

void ImageThread::setOutputFiles(const QString &binPath, const QString &imgPath)
{
    binOverride = binPath;
    imgOverride = imgPath;
}

QString ImageThread::binPath() const
{
    return binOverride.isEmpty() ? workingDirectory() + QLatin1Char('/') + binFileName : binOverride;
}

std::optional<QString> ImageThread::create_image_bin(const QString &folder)
{
    return buildVolumeImage(folder).path;
}

ImageThread::VolumeBuild ImageThread::buildVolumeImage(const QString &folder)
{
    if (folder.isEmpty() || !QFileInfo::exists(folder)) {
        emit textEdit(QStringLiteral("The folder address does not exist"));
        return {};
    }
    QFile templateFile(templateResource);
    if (!templateFile.open(QIODevice::ReadOnly)) {
        console::printLine(QStringLiteral("无法打开文件"));
        return {};
    }
    const QString path = binPath();
    console::printLine(path);
    const QByteArray blankVolume = templateFile.readAll();

    // An existing image is locked before it is cut to nothing, so a scan in another process
    // never sees it half-written; a new one is locked as soon as it exists.
    if (QFileInfo::exists(path))
        holdImage(path);
    writeTemplate(path, blankVolume);
    if (!QFileInfo::exists(path)) {
        emit textEdit(QStringLiteral("Image created  Failed!"));
        return {};
    }
    if (!heldImage)
        holdImage(path);

    emit textEdit(QStringLiteral("Image created successfully."));
    emit imagePath(path);
    const bool complete = copy_folder_to_fs(path, folder);
    return {path, complete};
}

void ImageThread::holdImage(const QString &path)
{
    auto lock = std::make_unique<ImageFileLock>(path, ImageFileLock::Mode::Exclusive);
    if (lock->inUse())
        throw std::runtime_error(lock->reason().toStdString());
    if (lock->isHeld())
        heldImage = std::move(lock);
}

void ImageThread::writeTemplate(const QString &path, const QByteArray &blankVolume)
{
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error(QStringLiteral("cannot write %1: %2").arg(path, out.errorString()).toStdString());
    if (out.write(blankVolume) != blankVolume.size() || !out.flush())
        throw std::runtime_error(QStringLiteral("cannot write %1: %2").arg(path, out.errorString()).toStdString());
    out.close();
}

bool ImageThread::copy_folder_to_fs(const QString &file, const QString &folder)
{
    if (::chmod(QFile::encodeName(file).constData(), imagePermissions) == 0)
        console::printLine(QStringLiteral("Permissions modified for ") + file);
    else
        console::printLine(QStringLiteral("Error: ") + errnoText());

    const std::filesystem::path source(hostPath(folder));
    std::error_code error;
    if (!std::filesystem::is_directory(source, error))
        throw std::runtime_error(QStringLiteral("cannot open %1 as a folder: %2")
                                     .arg(folder, error ? QString::fromLocal8Bit(error.message().c_str())
                                                        : QStringLiteral("not a directory"))
                                     .toStdString());

    fat::CopyReport report;
    try {
        fat::Volume volume(hostPath(file), fat::Volume::Access::ReadWrite);
        try {
            report = fat::copyTree(source, volume, firmwareImageToSkip(imgPath()));
        } catch (...) {
            closeAfterFailure(volume);
            throw;
        }
        volume.close();
    } catch (const fat::DestinationExistsError &e) {
        emit textEdit(QStringLiteral("The destination %1 already exists.").arg(QString::fromStdString(e.destination())));
        return false;
    }

    for (const fat::SkippedEntry &skipped : report.skipped)
        emit textEdit(QStringLiteral("Skipped %1: %2").arg(fromHost(skipped.hostPath), QString::fromStdString(skipped.reason)));
    emit textEdit(sizeLine(binDisplayName, QFileInfo(file).size()));
    return true;
}
