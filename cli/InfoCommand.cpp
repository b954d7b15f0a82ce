// `info`: what a firmware image's header says and whether its checksums hold, or the shape of a
// FAT volume.
#include "Commands.h"
#include "SubcommandParser.h"

#include "FirmwareHeader.h"
#include "Volume.h"

#include <QFile>

namespace cli {
namespace {

QString hex32(uint32_t value)
{
    return QStringLiteral("0x%1").arg(value, 8, 16, QLatin1Char('0')).toUpper().replace(QLatin1String("0X"), QLatin1String("0x"));
}

QString checkLine(const char *field, uint32_t stored, uint32_t computed)
{
    return QStringLiteral("%1: %2 (computed %3, %4)")
        .arg(QLatin1String(field), hex32(stored), hex32(computed),
             stored == computed ? QStringLiteral("matches") : QStringLiteral("MISMATCH"));
}

int describeFirmware(const FirmwareHeader &h, const QByteArray &file)
{
    const QByteArray payload = file.mid(FirmwareHeader::size);
    const uint32_t payloadCrc = crc32Of(payload);
    const uint32_t headerCrc = crc32Of(h.checkedBytes());
    const bool lengthHolds = h.img_len == static_cast<uint32_t>(payload.size());

    printOut(QStringLiteral("Firmware image"));
    printOut(QStringLiteral("magic_no: %1").arg(hex32(h.magic_no)));
    printOut(QStringLiteral("img_attr: %1").arg(h.img_attr));
    printOut(QStringLiteral("img_addr: %1").arg(hex32(h.img_addr)));
    printOut(QStringLiteral("img_len: %1 (payload %2 bytes, %3)")
                 .arg(h.img_len).arg(payload.size())
                 .arg(lengthHolds ? QStringLiteral("matches") : QStringLiteral("MISMATCH")));
    printOut(QStringLiteral("img_header_addr: %1").arg(hex32(h.img_header_addr)));
    printOut(QStringLiteral("upgrade_img_addr: %1").arg(hex32(h.upgrade_img_addr)));
    printOut(checkLine("org_checksum", h.org_checksum, payloadCrc));
    printOut(QStringLiteral("upd_no: %1").arg(h.upd_no));
    printOut(QStringLiteral("ver1: %1").arg(h.ver1));
    printOut(QStringLiteral("ver2: %1").arg(h.ver2));
    printOut(QStringLiteral("ver3: %1").arg(h.ver3));
    printOut(QStringLiteral("ver4: %1").arg(h.ver4));
    printOut(QStringLiteral("_reserved0: %1").arg(h._reserved0));
    printOut(QStringLiteral("_reserved1: %1").arg(h._reserved1));
    printOut(QStringLiteral("next_addr: %1").arg(hex32(h.next_addr)));
    printOut(checkLine("hd_checksum", h.hd_checksum, headerCrc));
    return lengthHolds && payloadCrc == h.org_checksum && headerCrc == h.hd_checksum ? Success : Failure;
}

void describeVolume(const fat::VolumeSummary &s)
{
    const quint64 clusterBytes = quint64(s.bytesPerSector) * s.sectorsPerCluster;
    printOut(QStringLiteral("%1 volume").arg(QLatin1String(fat::fatTypeName(s.type))));
    printOut(QStringLiteral("OEM name: %1").arg(QString::fromStdString(s.oemName)));
    printOut(QStringLiteral("Volume label: %1").arg(QString::fromStdString(s.volumeLabel)));
    printOut(QStringLiteral("Bytes per sector: %1").arg(s.bytesPerSector));
    printOut(QStringLiteral("Sectors per cluster: %1 (%2 bytes per cluster)").arg(s.sectorsPerCluster).arg(clusterBytes));
    printOut(QStringLiteral("Reserved sectors: %1").arg(s.reservedSectors));
    printOut(QStringLiteral("FATs: %1 of %2 sectors").arg(s.fatCount).arg(s.sectorsPerFat));
    printOut(QStringLiteral("Root directory entries: %1").arg(s.rootEntryCount));
    printOut(QStringLiteral("Total sectors: %1 (%2 bytes)").arg(s.totalSectors).arg(quint64(s.totalSectors) * s.bytesPerSector));
    printOut(QStringLiteral("Hidden sectors: %1").arg(s.hiddenSectors));
    printOut(QStringLiteral("Clusters: %1, %2 used, %3 free (%4 bytes free)")
                 .arg(s.clusterCount).arg(s.usedClusters).arg(s.freeClusters).arg(quint64(s.freeClusters) * clusterBytes));
}

} // namespace

int runInfo(const QStringList &arguments)
{
    SubcommandParser command(QStringLiteral("info"),
                             QStringLiteral("Describes a firmware image (header and checksums) or a FAT volume image."));
    command.parser().addPositionalArgument(QStringLiteral("FILE"), QStringLiteral("The image to describe."));
    if (const auto status = command.parse(arguments, 1))
        return *status;
    const QString path = command.parser().positionalArguments().at(0);

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        printError(QStringLiteral("Error: cannot read %1: %2").arg(path, file.errorString()));
        return Failure;
    }
    const QByteArray start = file.read(FirmwareHeader::size);
    const std::optional<FirmwareHeader> header = FirmwareHeader::parse(start);
    if (header && header->magic_no == FirmwareHeader::magic) {
        file.seek(0);
        return describeFirmware(*header, file.readAll());
    }
    file.close();

    try {
        fat::Volume volume(QFile::encodeName(path).toStdString(), fat::Volume::Access::ReadOnly);
        describeVolume(volume.summary());
        return Success;
    } catch (const std::exception &e) {
        printError(QStringLiteral("Error: %1 is neither a firmware image (bad magic) nor a FAT volume: %2")
                       .arg(path, QString::fromUtf8(e.what())));
    }
    return Failure;
}

} // namespace cli
