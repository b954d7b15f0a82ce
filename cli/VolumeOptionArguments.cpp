/*
 * Turns the text of each volume option into a field of imaging::VolumeOptions, then checks the
 * fields against each other. One table pairs every key with its reader; addVolumeOptions and
 * readVolumeOption both go through it and both keep the text as given, so that a later refusal can
 * quote it. A reader judges its value alone, because the options may come in any order.
 * volumeOptionsFrom must therefore run once everything is read: the checks that need two values,
 * or the kind of output, are made there.
 */
#include "VolumeOptionArguments.h"

#include "Error.h"
#include "FirmwareHeader.h"
#include "FormatLayout.h"
#include "VolumeLabel.h"

#include <cctype>

namespace cli {
namespace {

// The sector size that checkWholeSectors divides smallestVolumeBytes by, to turn that byte count
// into a count of sectors.
constexpr std::uint64_t defaultSectorSize = 512;

void readSize(const std::string &text, imaging::VolumeOptions &options)
{
    options.autoSize = text == "auto";
    // Cleared before the text is read, so 'auto' after an earlier size leaves no byte count
    // behind: autoSize and sizeBytes are not both set.
    options.sizeBytes.reset();
    if (!options.autoSize)
        options.sizeBytes = readBytes(text);
}

void readFree(const std::string &text, imaging::VolumeOptions &options)
{
    options.freeBytes = readBytes(text);
}

void readWidth(const std::string &text, imaging::VolumeOptions &options)
{
    for (const fat::FatType type : {fat::FatType::Fat12, fat::FatType::Fat16, fat::FatType::Fat32}) {
        // Drops the first three letters of a name such as FAT16 and compares the rest exactly, so
        // "16" matches while "016" and "fat16" are refused.
        if (text == std::string(fat::fatTypeName(type)).substr(3)) {
            options.type = type;
            return;
        }
    }
    refuseUsage("the FAT width is 12, 16 or 32");
}

void readClusterSize(const std::string &text, imaging::VolumeOptions &options)
{
    const std::uint64_t bytes = readBytes(text);
    // A power of two has a single bit set, so clearing its lowest bit leaves nothing: 4096 & 4095
    // is 0, but 3000 & 2999 is 2992. Zero passes this test too and is refused by the range below.
    if ((bytes & (bytes - 1)) != 0)
        refuseUsage("a cluster size is a power of two");
    if (bytes < 512 || bytes > 65536)
        refuseUsage("a cluster size is 512 to 65536 bytes");
    // At most 65536 by now, so the narrowing loses nothing.
    options.clusterBytes = static_cast<std::uint32_t>(bytes);
}

void readSectorSize(const std::string &text, imaging::VolumeOptions &options)
{
    options.sectorBytes = readOneOf(text, {512, 1024, 2048, 4096}, "the sector size is 512, 1024, 2048 or 4096 bytes");
}

void readFatCount(const std::string &text, imaging::VolumeOptions &options)
{
    options.fatCount = readOneOf(text, {1, 2}, "a volume has 1 FAT or 2");
}

void readLabel(const std::string &text, imaging::VolumeOptions &options)
{
    const std::string problem = fat::volumeLabelProblem(text);
    if (!problem.empty())
        refuseUsage(problem);
    options.label = text;
}

// As DOS shows it, 1234-ABCD, or eight hexadecimal digits with or without 0x.
void readVolumeId(const std::string &text, imaging::VolumeOptions &options)
{
    std::string digits = text;
    // rfind from position 0 can match only at the very start, which makes it a prefix test.
    if (digits.rfind("0x", 0) == 0 || digits.rfind("0X", 0) == 0)
        digits = digits.substr(2);
    // The dash is dropped only as the fifth of nine characters: 1234-ABCD becomes 1234ABCD, while
    // 123-ABCD keeps its dash and is refused below as not hexadecimal.
    if (digits.size() == 9 && digits[4] == '-')
        digits.erase(4, 1);
    if (digits.empty() || digits.size() > 8)
        refuseUsage("one to eight hexadecimal digits are needed, e.g. 1234ABCD or 1234-ABCD");
    if (digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        refuseUsage("not a hexadecimal number");
    // One to eight hexadecimal digits are certain here, so stoul reads them all and the value fits
    // 32 bits.
    options.volumeId = static_cast<std::uint32_t>(std::stoul(digits, nullptr, 16));
}

void readTemplate(const std::string &text, imaging::VolumeOptions &options)
{
    if (text.empty())
        refuseUsage("the template is a file: give its path");
    options.templatePath = text;
}

std::uint64_t largestVolume(VolumeOutput output)
{
    // For a volume image this is the largest 64-bit number, so no size compared with it is too
    // large.
    return output == VolumeOutput::FirmwareImage ? imaging::FirmwareHeader::largestPayload : ~std::uint64_t{0};
}

// Refuses the value given for `key` with `why`.
[[noreturn]] void refuseValue(const GivenVolumeOptions &given, const std::string &key, Spelling spelling,
                              const std::string &why)
{
    refuseUsage(spelled(spelling, key, given.text(key)) + ": " + why);
}

// Needs sizeBytes to be set; volumeOptionsFrom tests that before the call.
void checkWholeSectors(const GivenVolumeOptions &given, Spelling spelling)
{
    const std::uint64_t bytes = *given.options.sizeBytes;
    const std::uint64_t sectorSize = given.options.shape().bytesPerSector;
    if (bytes == 0 || bytes % sectorSize != 0)
        refuseValue(given, "size", spelling,
                    "a volume's size is a whole number of " + std::to_string(sectorSize) + "-byte sectors");
    // The lower limit is a number of sectors, not of bytes: it is counted in 512-byte sectors and
    // scaled to the sector size chosen, so with 4096-byte sectors it is eight times as many bytes.
    const std::uint64_t smallest = std::uint64_t{fat::smallestVolumeBytes} / defaultSectorSize * sectorSize;
    if (bytes < smallest)
        refuseValue(given, "size", spelling, "a device's FAT library mounts no volume smaller than "
                    + fat::sizeText(smallest) + " (" + std::to_string(smallest / sectorSize)
                    + " sectors), the smallest size there is");
}

// readClusterSize cannot make this check, since the sector size may be given after the cluster
// size. A cluster of 512 bytes passes there and is refused here when the sectors are 4096 bytes.
void checkClusterHoldsASector(const GivenVolumeOptions &given, Spelling spelling)
{
    const std::uint32_t sectorSize = given.options.shape().bytesPerSector;
    if (given.options.clusterBytes && *given.options.clusterBytes < sectorSize)
        refuseValue(given, "cluster-size", spelling,
                    "a cluster is at least one sector of " + std::to_string(sectorSize) + " bytes");
}

// Options that cannot go together, whatever their values.
void checkCombination(const GivenVolumeOptions &given, Spelling spelling)
{
    const imaging::VolumeOptions &options = given.options;
    // Asks whether the key was given, not what it holds, so even a free space of 0 is refused
    // without an automatic size.
    if (given.has("free") && !options.autoSize)
        refuseUsage(spelled(spelling, "free") + " goes with " + spelled(spelling, "size", "auto"));
    if (options.usesTemplateFile() && options.formats())
        refuseUsage("--template starts from your volume as it is; --size, --fat, --cluster-size, --sector-size, "
                    "--fats, --label and --volume-id format a new one and cannot go with it");
    if (options.formats() && !options.sizeBytes && !options.autoSize)
        refuseUsage("--fat, --cluster-size, --sector-size, --fats, --label and --volume-id format a new volume: "
                    "give its --size (or --size auto)");
}

// A size given: its layout depends on nothing in the folder, so a width or cluster size it
// cannot have is known before any work.
void checkGivenSize(const GivenVolumeOptions &given, VolumeOutput output, Spelling spelling)
{
    const imaging::VolumeOptions &options = given.options;
    if (*options.sizeBytes > largestVolume(output))
        refuseValue(given, "size", spelling, "a firmware image holds a volume of at most "
                    + std::to_string(imaging::FirmwareHeader::largestPayload) + " bytes");
    // The layout is planned only to learn whether there is one: the result is dropped, and the
    // planner's own words become the reason in the refusal.
    try {
        fat::planLayout(fat::FormatRequest{*options.sizeBytes, options.type, options.clusterBytes, options.shape()});
    } catch (const fat::Error &e) {
        refuseValue(given, "size", spelling, e.what());
    }
}

// Tries each width and cluster size the options leave open, clusters doubling from one sector to
// 65536 bytes, and stops at the first combination whose smallest volume fits the output. Free
// space is rounded up to whole clusters: 10000 bytes take 3 clusters of 4096 bytes, and 4 on FAT32
// with its root folder.
bool someVolumeHasTheFreeSpace(const imaging::VolumeOptions &options, VolumeOutput output)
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
                return true;
        }
    }
    return false;
}

// With --size auto, free space that no volume of the widths and cluster sizes allowed has, even
// of an empty folder, is the option's fault rather than the folder's.
void checkFreeSpace(const GivenVolumeOptions &given, VolumeOutput output, Spelling spelling)
{
    const imaging::VolumeOptions &options = given.options;
    if (someVolumeHasTheFreeSpace(options, output))
        return;
    // The refusal names only the limits in force, for example "no FAT16 volume with 4096-byte
    // clusters", so the user sees which of the options leave too little room.
    std::string volumes = options.type ? std::string(fat::fatTypeName(*options.type)) + " volume" : "FAT volume";
    if (options.clusterBytes)
        volumes += " with " + std::to_string(*options.clusterBytes) + "-byte clusters";
    if (output == VolumeOutput::FirmwareImage)
        volumes += " of at most " + std::to_string(imaging::FirmwareHeader::largestPayload)
            + " bytes (as much as a firmware image holds)";
    // The check runs without a free key as well, since a width and cluster size may have no volume
    // for the output at all; the refusal then quotes the default, 0.
    refuseUsage(spelled(spelling, "free", given.has("free") ? given.text("free") : "0") + ": no " + volumes
                + " has that much free space");
}

} // namespace

const std::vector<VolumeOptionKey> &volumeOptionKeys()
{
    // Built once and not changed afterwards: findVolumeOptionKey hands out pointers to the
    // elements and the callbacks of addVolumeOptions hold references to them.
    static const std::vector<VolumeOptionKey> keys{
        {"size", "SIZE", "Formats a volume of SIZE bytes (K, M, G, T: powers of 1024), or of the smallest size that "
                         "holds FOLDER with 'auto'.", false, readSize},
        {"free", "SIZE", "With --size auto: this much room left free (default 0).", true, readFree},
        {"fat", "12|16|32", "FAT width (default: mkfs.fat's choice for the size).", true, readWidth},
        {"cluster-size", "BYTES", "Cluster size, a power of two from 512 to 65536 (default: mkfs.fat's choice for "
                                  "the size and width).", true, readClusterSize},
        {"sector-size", "BYTES", "Sector size: 512, 1024, 2048 or 4096 (default 512).", true, readSectorSize},
        {"fats", "1|2", "Number of FATs (default 2).", true, readFatCount},
        {"label", "NAME", "Volume label, up to 11 characters (default NO NAME).", true, readLabel},
        {"volume-id", "HEX", "Volume id, e.g. 1234-ABCD (default: from SOURCE_DATE_EPOCH when set, else from the "
                             "time).", true, readVolumeId},
        {"template", "FILE", "Starts from a copy of FILE, your own blank FAT12/16/32 volume, instead of the built-in "
                             "one.", false, readTemplate},
    };
    return keys;
}

const VolumeOptionKey *findVolumeOptionKey(const std::string &key)
{
    for (const VolumeOptionKey &known : volumeOptionKeys())
        if (known.key == key)
            return &known;
    return nullptr;
}

void readVolumeOption(const VolumeOptionKey &key, const std::string &text, GivenVolumeOptions &given,
                      Spelling spelling)
{
    try {
        // A reader knows neither its key nor the spelling in use, so its refusal is caught here
        // and thrown again with both in front.
        key.read(text, given.options);
    } catch (const fat::Error &e) {
        refuseUsage(spelled(spelling, key.key, text) + ": " + e.what());
    }
    // Recorded only after the value was read. A key given twice keeps its last text, in step with
    // the field it set.
    given.texts[key.key] = text;
}

void addVolumeOptions(CLI::App &command, GivenVolumeOptions &given)
{
    // The callbacks run during parsing, after this function has returned. `key` refers to the
    // static table and stays valid; the caller must keep `given` alive until parsing is over.
    for (const VolumeOptionKey &key : volumeOptionKeys())
        addReadOption(command, "--" + key.key, key.valueName, key.description, [&key, &given](const std::string &text) {
            key.read(text, given.options);
            given.texts[key.key] = text;
        });
}

imaging::VolumeOptions volumeOptionsFrom(const GivenVolumeOptions &given, VolumeOutput output, Spelling spelling)
{
    // The order matters: checkGivenSize plans a layout, and by then the size is a whole,
    // sufficient number of sectors and a cluster holds at least one.
    if (given.options.sizeBytes)
        checkWholeSectors(given, spelling);
    checkCombination(given, spelling);
    checkClusterHoldsASector(given, spelling);
    if (given.options.sizeBytes)
        checkGivenSize(given, output, spelling);
    // Must follow checkClusterHoldsASector: the search starts at one sector per cluster, so a
    // smaller cluster size would match nothing and be blamed on the free space.
    if (given.options.autoSize)
        checkFreeSpace(given, output, spelling);
    return given.options;
}

} // namespace cli
