#include "VolumeOptionArguments.h"

#include "Error.h"
#include "FirmwareHeader.h"
#include "FormatLayout.h"
#include "VolumeLabel.h"

#include <cctype>

namespace cli {

namespace {

constexpr std::uint64_t defaultSectorSize = 512;

[[noreturn]] void refuse(const std::string &option, const std::string &text, const std::string &why)
{
    throw BadOptionValue("--" + option + " " + text + ": " + why);
}

std::uint64_t parseNumber(const std::string &option, const std::string &text, std::size_t end)
{
    if (end == 0)
        refuse(option, text, "a number is needed");
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < end; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i])))
            refuse(option, text, "not a number");
        if (value > (~std::uint64_t{0} - 9) / 10)
            refuse(option, text, "too large");
        value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
    }
    return value;
}

std::uint32_t parseVolumeId(const std::string &text)
{
    std::string digits = text;
    if (digits.rfind("0x", 0) == 0 || digits.rfind("0X", 0) == 0)
        digits = digits.substr(2);
    // As DOS shows it: 1234-ABCD.
    if (digits.size() == 9 && digits[4] == '-')
        digits.erase(4, 1);
    if (digits.empty() || digits.size() > 8)
        refuse("volume-id", text, "one to eight hexadecimal digits are needed, e.g. 1234ABCD or 1234-ABCD");
    std::uint32_t value = 0;
    for (char c : digits) {
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            refuse("volume-id", text, "not a hexadecimal number");
        value = value * 16 + static_cast<std::uint32_t>(std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                                                                               : std::toupper(c) - 'A' + 10);
    }
    return value;
}

fat::FatType parseWidth(const std::string &text)
{
    if (text == "12")
        return fat::FatType::Fat12;
    if (text == "16")
        return fat::FatType::Fat16;
    if (text == "32")
        return fat::FatType::Fat32;
    refuse("fat", text, "the FAT width is 12, 16 or 32");
}

std::uint32_t parseClusterSize(const std::string &text)
{
    const std::uint64_t bytes = parseSize("cluster-size", text);
    if ((bytes & (bytes - 1)) != 0)
        refuse("cluster-size", text, "a cluster size is a power of two");
    if (bytes < 512 || bytes > 65536)
        refuse("cluster-size", text, "a cluster size is 512 to 65536 bytes");
    return static_cast<std::uint32_t>(bytes);
}

std::uint32_t parseSectorSize(const std::string &text)
{
    for (const char *allowed : {"512", "1024", "2048", "4096"}) {
        if (text == allowed)
            return static_cast<std::uint32_t>(std::stoul(text));
    }
    refuse("sector-size", text, "the sector size is 512, 1024, 2048 or 4096 bytes");
}

std::uint32_t parseFatCount(const std::string &text)
{
    if (text == "1" || text == "2")
        return static_cast<std::uint32_t>(text[0] - '0');
    refuse("fats", text, "a volume has 1 FAT or 2");
}

std::uint64_t largestVolume(VolumeOutput output)
{
    return output == VolumeOutput::FirmwareImage ? imaging::FirmwareHeader::largestPayload : ~std::uint64_t{0};
}

const std::string firmwareLimit
    = "a firmware image holds a volume of at most " + std::to_string(imaging::FirmwareHeader::largestPayload) + " bytes";

void checkWholeSectors(std::uint64_t bytes, const std::string &text, std::uint64_t sectorSize)
{
    if (bytes == 0 || bytes % sectorSize != 0)
        refuse("size", text, "a volume's size is a whole number of " + std::to_string(sectorSize) + "-byte sectors");
    const std::uint64_t smallest = std::uint64_t{fat::smallestVolumeBytes} / defaultSectorSize * sectorSize;
    if (bytes < smallest)
        refuse("size", text, "a device's FAT library mounts no volume smaller than " + fat::sizeText(smallest) + " ("
               + std::to_string(smallest / sectorSize) + " sectors), the smallest size there is");
}

// A size given: its layout depends on nothing in the folder, so a width or cluster size it
// cannot have is known before any work.
void checkGivenSize(const imaging::VolumeOptions &options, const std::string &text, VolumeOutput output)
{
    if (*options.sizeBytes > largestVolume(output))
        refuse("size", text, firmwareLimit);
    try {
        fat::planLayout(fat::FormatRequest{*options.sizeBytes, options.type, options.clusterBytes, options.shape()});
    } catch (const fat::Error &e) {
        refuse("size", text, e.what());
    }
}

// With --size auto, free space that no volume of the widths and cluster sizes allowed has, even
// of an empty folder, is the option's fault rather than the folder's.
void checkFreeSpace(const imaging::VolumeOptions &options, const std::string &text, VolumeOutput output)
{
    const std::vector<fat::FatType> widths
        = options.type ? std::vector<fat::FatType>{*options.type}
                       : std::vector<fat::FatType>{fat::FatType::Fat12, fat::FatType::Fat16, fat::FatType::Fat32};
    for (const fat::FatType type : widths) {
        for (std::uint32_t clusterBytes = options.shape().bytesPerSector; clusterBytes <= 65536; clusterBytes *= 2) {
            if (options.clusterBytes && clusterBytes != *options.clusterBytes)
                continue;
            // FAT32 keeps its root folder in a cluster of its own.
            const std::uint64_t clusters
                = (options.freeBytes + clusterBytes - 1) / clusterBytes + (type == fat::FatType::Fat32 ? 1 : 0);
            const std::optional<std::uint64_t> size = fat::smallestSizeFor(type, clusterBytes, clusters, options.shape());
            if (size && *size <= largestVolume(output))
                return;
        }
    }
    std::string volumes = options.type ? std::string(fat::fatTypeName(*options.type)) + " volume" : "FAT volume";
    if (options.clusterBytes)
        volumes += " with " + std::to_string(*options.clusterBytes) + "-byte clusters";
    if (output == VolumeOutput::FirmwareImage)
        volumes += " of at most " + std::to_string(imaging::FirmwareHeader::largestPayload)
            + " bytes (as much as a firmware image holds)";
    refuse("free", text, "no " + volumes + " has that much free space");
}

} // namespace

std::uint64_t parseSize(const std::string &option, const std::string &text)
{
    std::size_t end = text.size();
    unsigned shift = 0;
    if (end > 0) {
        switch (std::toupper(static_cast<unsigned char>(text.back()))) {
        case 'K': shift = 10; break;
        case 'M': shift = 20; break;
        case 'G': shift = 30; break;
        case 'T': shift = 40; break;
        default: break;
        }
        if (shift != 0)
            --end;
    }
    const std::uint64_t number = parseNumber(option, text, end);
    if (number > (~std::uint64_t{0} >> shift))
        refuse(option, text, "too large");
    return number << shift;
}

std::vector<OptionSpec> volumeOptionSpecs()
{
    return {
        {0, "size", "SIZE", "Formats a volume of SIZE bytes (K, M, G, T: powers of 1024), or of the smallest "
                            "size that holds FOLDER with 'auto'.", ""},
        {0, "free", "SIZE", "With --size auto: this much room left free (default 0).", "0"},
        {0, "fat", "12|16|32", "FAT width (default: mkfs.fat's choice for the size).", ""},
        {0, "cluster-size", "BYTES", "Cluster size, a power of two from 512 to 65536 (default: mkfs.fat's choice "
                                     "for the size and width).", ""},
        {0, "sector-size", "BYTES", "Sector size: 512, 1024, 2048 or 4096 (default 512).", ""},
        {0, "fats", "1|2", "Number of FATs (default 2).", ""},
        {0, "label", "NAME", "Volume label, up to 11 characters (default NO NAME).", ""},
        {0, "volume-id", "HEX", "Volume id, e.g. 1234-ABCD (default: from SOURCE_DATE_EPOCH when set, else "
                                "from the time).", ""},
        {0, "template", "FILE", "Starts from a copy of FILE, your own blank FAT12/16/32 volume, instead of the "
                                "built-in one.", ""},
    };
}

imaging::VolumeOptions volumeOptionsFrom(const CommandOptions &command, VolumeOutput output)
{
    imaging::VolumeOptions options;
    if (command.isSet("size")) {
        const std::string &size = command.value("size");
        if (size == "auto") {
            options.autoSize = true;
        } else {
            options.sizeBytes = parseSize("size", size);
        }
    }
    if (command.isSet("sector-size"))
        options.sectorBytes = parseSectorSize(command.value("sector-size"));
    if (command.isSet("fats"))
        options.fatCount = parseFatCount(command.value("fats"));
    if (options.sizeBytes)
        checkWholeSectors(*options.sizeBytes, command.value("size"), options.shape().bytesPerSector);
    if (command.isSet("free")) {
        if (!options.autoSize)
            throw BadOptionValue("--free goes with --size auto");
        options.freeBytes = parseSize("free", command.value("free"));
    }
    if (command.isSet("fat"))
        options.type = parseWidth(command.value("fat"));
    if (command.isSet("cluster-size")) {
        options.clusterBytes = parseClusterSize(command.value("cluster-size"));
        if (*options.clusterBytes < options.shape().bytesPerSector)
            refuse("cluster-size", command.value("cluster-size"), "a cluster is at least one sector of "
                   + std::to_string(options.shape().bytesPerSector) + " bytes");
    }
    if (command.isSet("label")) {
        const std::string problem = fat::volumeLabelProblem(command.value("label"));
        if (!problem.empty())
            refuse("label", "\"" + command.value("label") + "\"", problem);
        options.label = command.value("label");
    }
    if (command.isSet("volume-id"))
        options.volumeId = parseVolumeId(command.value("volume-id"));
    if (command.isSet("template")) {
        options.templatePath = command.value("template");
        if (options.templatePath.empty())
            throw BadOptionValue("--template needs a file");
        if (options.formats())
            throw BadOptionValue("--template starts from your volume as it is; --size, --fat, --cluster-size, "
                                 "--sector-size, --fats, --label and --volume-id format a new one and cannot go "
                                 "with it");
    }
    if (options.formats() && !options.sizeBytes && !options.autoSize)
        throw BadOptionValue("--fat, --cluster-size, --sector-size, --fats, --label and --volume-id format a new "
                             "volume: give its --size (or --size auto)");
    if (options.sizeBytes)
        checkGivenSize(options, command.value("size"), output);
    if (options.autoSize)
        checkFreeSpace(options, command.value("free"), output);
    return options;
}

} // namespace cli
