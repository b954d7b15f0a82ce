// `info`: what a firmware image's header says and whether its checksums hold, or the shape of a
// FAT volume. The file is read in pieces, so memory stays flat whatever its size.
#include "Commands.h"
#include "OptionValues.h"

#include "ConsoleLine.h"
#include "CutShortImage.h"
#include "DiskReading.h"
#include "FailureStatus.h"
#include "FirmwareCheck.h"
#include "OpenImage.h"
#include "Volume.h"

#include <memory>
#include <optional>
#include <stdexcept>

namespace cli {
namespace {

std::string verdict(bool holds)
{
    return holds ? "matches" : "MISMATCH";
}

// Shows both values, so a mismatch can be read off the line; the verdict compares the numbers
// themselves, not their text.
std::string checkLine(const char *field, std::uint32_t stored, std::uint32_t computed)
{
    return std::string(field) + ": " + imaging::FirmwareHeader::hex32(stored) + " (computed "
        + imaging::FirmwareHeader::hex32(computed) + ", " + verdict(stored == computed) + ")";
}

// Prints the whole header even when it does not hold, so the mismatching field can be found. The
// exit status depends on the check alone, not on the payload's contents, which checkPayload looks
// at separately.
int describeFirmware(const imaging::FirmwareCheck &check)
{
    const imaging::FirmwareHeader &h = check.header;
    printOut("Firmware image");
    printOut("magic_no: " + imaging::FirmwareHeader::hex32(h.magic_no));
    printOut("img_attr: " + std::to_string(h.img_attr));
    printOut("img_addr: " + imaging::FirmwareHeader::hex32(h.img_addr));
    printOut("img_len: " + std::to_string(h.img_len) + " (payload " + std::to_string(check.payloadLength) + " bytes, "
             + verdict(check.lengthHolds()) + ")");
    printOut("img_header_addr: " + imaging::FirmwareHeader::hex32(h.img_header_addr));
    printOut("upgrade_img_addr: " + imaging::FirmwareHeader::hex32(h.upgrade_img_addr));
    printOut(checkLine("org_checksum", h.org_checksum, check.payloadCrc));
    printOut("upd_no: " + std::to_string(h.upd_no));
    printOut("ver1: " + std::to_string(h.ver1));
    printOut("ver2: " + std::to_string(h.ver2));
    printOut("ver3: " + std::to_string(h.ver3));
    printOut("ver4: " + std::to_string(h.ver4));
    printOut("_reserved0: " + std::to_string(h._reserved0));
    printOut("_reserved1: " + std::to_string(h._reserved1));
    printOut("next_addr: " + imaging::FirmwareHeader::hex32(h.next_addr));
    printOut(checkLine("hd_checksum", h.hd_checksum, check.headerCrc));
    // Goes to standard error after the table, leaving standard output with nothing but the fields.
    if (!check.holds())
        printError(console::errorLine("the firmware image's length or checksums do not match its header"));
    return check.holds() ? Success : Failure;
}

void describeVolume(const fat::VolumeSummary &s)
{
    const std::uint64_t clusterBytes = s.bytesPerCluster();
    // Takes 64 bits so that narrower fields and byte totals print through the same helper.
    const auto n = [](std::uint64_t value) { return std::to_string(value); };
    printOut(std::string(fat::fatTypeName(s.type)) + " volume");
    printOut("OEM name: " + s.oemName);
    printOut("Volume label: " + s.volumeLabel);
    printOut("Bytes per sector: " + n(s.bytesPerSector));
    printOut("Sectors per cluster: " + n(s.sectorsPerCluster) + " (" + n(clusterBytes) + " bytes per cluster)");
    printOut("Reserved sectors: " + n(s.reservedSectors));
    printOut("FATs: " + n(s.fatCount) + " of " + n(s.sectorsPerFat) + " sectors");
    printOut("Root directory entries: " + n(s.rootEntryCount));
    printOut("Total sectors: " + n(s.totalSectors) + " (" + n(s.sizeBytes()) + " bytes)");
    printOut("Hidden sectors: " + n(s.hiddenSectors));
    // The product is taken in 64 bits: 2000000 free clusters of 4096 bytes are 8192000000 bytes,
    // more than 32 bits hold.
    printOut("Clusters: " + n(s.clusterCount) + ", " + n(s.usedClusters) + " used, " + n(s.freeClusters)
             + " free (" + n(std::uint64_t{s.freeClusters} * clusterBytes) + " bytes free)");
}

// A volume whose file ends before its last used cluster is described all the same, then refused.
int refuseCutShort(const fat::Volume &volume)
{
    if (const std::optional<std::string> cutShort = trees::cutShortReason(volume)) {
        printError(console::errorLine(*cutShort));
        return Failure;
    }
    return Success;
}

// A payload that holds together with its header can still be a volume cut short before the
// firmware image was made; one that is no FAT volume at all is only the header's business.
int checkPayload(const std::string &path, const imaging::FirmwareCheck &firmware)
{
    // Declared outside the try so that the opened volume is still there for the check after it.
    std::optional<fat::Volume> payload;
    try {
        payload.emplace(path, firmware.payloadRange(), fat::Volume::Access::ReadOnly);
    } catch (const fat::Error &) {
        // Only the volume's own errors mean "no FAT volume here"; any other exception passes on to
        // the handler in declareInfo.
        return Success;
    }
    return refuseCutShort(*payload);
}

// Eight upper-case hex digits with a dash in the middle: 0x1A2B3C4D gives "1A2B-3C4D", and leading
// zeros are kept.
std::string volumeIdText(std::uint32_t id)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    // Takes four bits at a time from the top. Shift 16 yields the fourth digit, so the dash
    // follows it.
    for (int shift = 28; shift >= 0; shift -= 4) {
        text += digits[(id >> shift) & 0xF];
        if (shift == 16)
            text += '-';
    }
    return text;
}

// The volume id, and on FAT32 what the information sector claims beside what the FAT says: a
// tool that trusts the sector reports the wrong free space when they disagree.
void describeIdentity(const fat::VolumeSummary &s)
{
    const auto n = [](std::uint64_t value) { return std::to_string(value); };
    printOut("Volume id: " + volumeIdText(s.volumeId));
    if (s.type != fat::FatType::Fat32)
        return;
    // Both values must be present, since both are dereferenced below; one missing is reported as
    // no sector at all.
    if (!s.fsInfoFreeCount || !s.fsInfoNextFree) {
        printOut("FSInfo: none");
        return;
    }
    // FAT32 uses this value in either field for "not known". It is tested before the comparisons,
    // which would otherwise report it as a disagreement.
    constexpr std::uint32_t unknown = 0xFFFFFFFF;
    const std::uint32_t freeCount = *s.fsInfoFreeCount, nextFree = *s.fsInfoNextFree;
    std::string freeLine = "FSInfo free clusters: ";
    if (freeCount == unknown)
        freeLine += "unknown";
    else
        freeLine += n(freeCount) + (freeCount == s.freeClusters ? ", as the FAT says"
                                                                : ", DISAGREES with the FAT's " + n(s.freeClusters));
    printOut(freeLine);
    std::string nextLine = "FSInfo next free cluster: ";
    // A full volume has no free cluster to name, hence "none".
    const std::string firstFree = s.firstFreeCluster ? n(*s.firstFreeCluster) : std::string("none");
    // Cluster numbers start at 2, so the last is the count plus 1: 100 clusters are numbered 2 to
    // 101. Inside that range the value is only shown beside the FAT's first free cluster, not
    // called wrong when they differ, because it is a hint where to start looking.
    if (nextFree == unknown)
        nextLine += "unknown";
    else if (nextFree < 2 || nextFree > s.clusterCount + 1)
        nextLine += n(nextFree) + ", DISAGREES with the FAT: outside the volume's clusters 2 to "
            + n(std::uint64_t{s.clusterCount} + 1);
    else
        nextLine += n(nextFree) + " (the FAT's first free cluster is " + firstFree + ")";
    printOut(nextLine);
}

// Tries the kinds in order: firmware, then disk, and whatever is left must open as a FAT volume
// over the whole file. Each branch prints its description before its status is settled, so a
// damaged image is still described.
int describe(const std::string &path, std::optional<std::uint32_t> sectorSize)
{
    const images::OpenedImage image = images::openImage(path, {sectorSize});
    if (image.firmware) {
        const int header = describeFirmware(*image.firmware);
        const int payload = checkPayload(path, *image.firmware);
        // Both checks have run by now, so each has printed its complaint; the header's failure
        // takes precedence over the payload's result.
        return header == Success ? payload : header;
    }
    if (image.isDisk())
        return describeDisk(image);
    std::optional<fat::Volume> volume;
    try {
        volume.emplace(path, fat::Volume::Access::ReadOnly);
    } catch (const std::exception &e) {
        fat::rethrowTold(e, path + " is neither a firmware image (bad magic) nor a FAT volume: " + e.what());
    }
    // One summary feeds both descriptions, so the free clusters printed first are the same ones
    // the FSInfo count is compared with.
    const fat::VolumeSummary summary = volume->summary();
    describeVolume(summary);
    describeIdentity(summary);
    return refuseCutShort(*volume);
}

} // namespace

CommandRun declareInfo(CLI::App &command)
{
    struct Arguments
    {
        std::string file;
        std::optional<std::uint32_t> sectorSize;
    };
    // The options keep references to these fields and fill them during parsing, after this
    // function has returned. The returned function shares ownership, so it has to be kept until
    // parsing is done.
    auto arguments = std::make_shared<Arguments>();
    command.description("Describes a firmware image (header and checksums), a FAT volume image or a disk image's "
                        "partitions.");
    addReaderSectorSize(command, arguments->sectorSize);
    addArgument(command, "FILE", "The image to describe.", arguments->file);
    return [arguments] {
        try {
            return describe(arguments->file, arguments->sectorSize);
        } catch (const std::exception &e) {
            // Every failure in describe that throws ends here: one error line, and a status chosen
            // from the exception's kind.
            printError(console::errorLine(e));
            return failureStatus(e);
        }
    };
}

} // namespace cli
