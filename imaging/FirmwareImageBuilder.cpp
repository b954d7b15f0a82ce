#include "ImageThread.h"

#include "ConsoleLine.h"
#include "FirmwareHeader.h"
#include "SizeLine.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#include <stdexcept>

namespace {

const QString imgFileName = QStringLiteral("fat16_image.img");
const QString imgDisplayName = QStringLiteral("./fat16_image.img");
const QString rejection = QStringLiteral("---> Invalid address > 0x0800E000!");
constexpr uint32_t lowestAddress = 0x0800E000;

std::runtime_error failure(const QString &reason)
{
    return std::runtime_error(reason.toStdString());
}

// The address as a number: the eight digits alone or behind one leading "0x". Texts that pass
// the address test with "0x" elsewhere ("0x0x08200000") end the build here.
uint32_t readAddress(const QString &addr)
{
    const QString digits = addr.startsWith(QLatin1String("0x")) ? addr.mid(2) : addr;
    static const QRegularExpression hexDigits(QStringLiteral("\\A[0-9a-fA-F]+\\z"));
    bool ok = false;
    const uint value = hexDigits.match(digits).hasMatch() ? digits.toUInt(&ok, 16) : 0;
    if (!ok)
        throw failure(QStringLiteral("the address \"%1\" cannot be read as a hexadecimal number").arg(addr));
    return value;
}

QByteArray readPayload(const std::optional<QString> &path)
{
    if (!path)
        throw failure(QStringLiteral("there is no volume image to put into the firmware image"));
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly))
        throw failure(QStringLiteral("cannot read %1: %2").arg(*path, file.errorString()));
    QByteArray payload = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw failure(QStringLiteral("cannot read %1: %2").arg(*path, file.errorString()));
    return payload;
}

// Written beside the old image and renamed over it, so a failed write leaves the old one whole.
void writeAtomically(const QString &path, const QByteArray &image)
{
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(image) != image.size() || !out.commit())
        throw failure(QStringLiteral("cannot write %1: %2").arg(path, out.errorString()));
}

} // namespace

QString ImageThread::imgPath() const
{
    return imgOverride.isEmpty() ? QDir::currentPath() + QLatin1Char('/') + imgFileName : imgOverride;
}

void ImageThread::create_image_img(const QString &folder, const QString &addr)
{
    buildFirmwareImage(folder, addr);
}

bool ImageThread::buildFirmwareImage(const QString &folder, const QString &addr)
{
    const VolumeBuild volume = buildVolumeImage(folder);
    if (volume.path && !volume.complete) {
        // The copy stopped part-way: a device flashed with that volume would miss files.
        emit textEdit(QStringLiteral("No firmware image was written: the folder was not copied whole."));
        return false;
    }
    return build_img(volume.path, addr).has_value();
}

std::optional<QByteArray> ImageThread::build_img(const std::optional<QString> &path, const QString &addr)
{
    if (!validate_address(addr)) {
        emit textEdit(rejection);
        console::printLine(QStringLiteral("except: ") + rejection);
        console::printLine(QString());
        return std::nullopt;
    }
    const uint32_t address = readAddress(addr);
    QByteArray payload = readPayload(path);
    console::printLine(QStringLiteral("len %1").arg(payload.size()));

    const FirmwareHeader header = FirmwareHeader::forPayload(address, payload);
    const QByteArray headerBytes = header.toBytes();
    console::printLine(bytesToHexString(headerBytes.mid(FirmwareHeader::checkedSize)));
    console::printLine(QStringLiteral("img_header %1").arg(headerBytes.size()));
    console::printLine(bytesToHexString(headerBytes));

    QByteArray image = headerBytes + payload;
    payload.clear(); // the volume may be 115 MiB; keep one copy, not two
    console::printLine(QStringLiteral("img %1").arg(image.size()));

    const QString target = imgPath();
    writeAtomically(target, image);
    const QString sizedPath = imgOverride.isEmpty() ? imgDisplayName : target;
    emit textEdit(sizeLine(imgDisplayName, QFileInfo(sizedPath).size()));
    return image;
}

bool ImageThread::validate_address(const QString &input_string)
{
    // One left-to-right pass: "00x8200000" becomes "08200000", and the result is not scanned again.
    const QString remainder = QString(input_string).remove(QStringLiteral("0x"));
    static const QRegularExpression pattern(QStringLiteral("\\A08[0-9a-fA-F]{6}\\z"));
    const QRegularExpressionMatch match = pattern.match(remainder);
    console::printLine(match.hasMatch() ? QStringLiteral("address match: ") + match.captured(0)
                                        : QStringLiteral("address match: none"));
    return match.hasMatch() && remainder.toUInt(nullptr, 16) >= lowestAddress;
}

QString ImageThread::bytesToHexString(const QByteArray &bs)
{
    QString text;
    text.reserve(bs.size() * 3);
    for (char byte : bs)
        text += QStringLiteral("%1 ").arg(static_cast<uint8_t>(byte), 2, 16, QLatin1Char('0')).toUpper();
    return text;
}
