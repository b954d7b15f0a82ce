/*
 * Reads one --part SPEC into a partition request. Each key=value pair goes to the partition's own
 * reader for that key or, failing that, to the volume option reader, and all of them write into
 * one PartitionReading. Rules that involve several keys wait until every pair is read, so the keys
 * may come in any order. The outermost function adds the partition's number and SPEC to any usage
 * refusal raised on the way.
 */
#include "DiskArguments.h"

#include "Error.h"
#include "GptDriver.h"
#include "PartitionTableDriver.h"
#include "PartitionType.h"
#include "SpecPairs.h"
#include "VolumeOptionArguments.h"

#include <set>
#include <stdexcept>

namespace cli {
namespace {

using disk::PartitionRequest;

// A partition's SPEC as read so far.
struct PartitionReading
{
    disk::TableKind table;
    std::uint32_t sectorSize;
    PartitionRequest request;
    // Keys met so far, so that readKey() can refuse a repeated one.
    std::set<std::string> keys;
    // A folder's volume options, read by the same rules as `bin`'s.
    GivenVolumeOptions volume;
    // Kept as text because a folder's volume reads the size again by its own rules.
    std::string sizeText = "auto";
};

void readContent(PartitionRequest::Content content, const std::string &key, const std::string &value,
                 PartitionReading &reading)
{
    // Content stays Empty until folder= or file= is read. A repeat of the same key is already
    // refused in readKey(), so this catches one of each.
    if (reading.request.content != PartitionRequest::Content::Empty)
        refuseUsage("a partition holds a folder= or a file=, not both");
    if (value.empty())
        refuseUsage(key + "= needs a path");
    reading.request.content = content;
    reading.request.path = value;
}

void readFolder(const std::string &value, PartitionReading &reading)
{
    readContent(PartitionRequest::Content::Folder, "folder", value, reading);
}

void readFile(const std::string &value, PartitionReading &reading)
{
    readContent(PartitionRequest::Content::File, "file", value, reading);
}

void readType(const std::string &value, PartitionReading &reading)
{
    disk::tableDriver(reading.table).partitionType(value, std::nullopt);   // refuses a type the table has not
    reading.request.type = value;
}

void readSize(const std::string &value, PartitionReading &reading)
{
    reading.sizeText = value;
    // sizeBytes stays unset for "auto"; finished() refuses that for an empty partition.
    if (value == "auto")
        return;
    std::uint64_t bytes = 0;
    try {
        bytes = readBytes(value);
    } catch (const fat::Error &e) {
        // Puts the key and value in front of the message, which otherwise would not say which key
        // it is about.
        refuseUsage(spelled(Spelling::SpecKey, "size", value) + ": " + e.what());
    }
    if (bytes == 0)
        refuseUsage(spelled(Spelling::SpecKey, "size", value) + ": a partition's size is more than zero");
    // A size of 6144 bytes is twelve 512-byte sectors, but leaves 2048 over with 4096-byte sectors
    // and is refused.
    if (bytes % reading.sectorSize != 0)
        refuseUsage(spelled(Spelling::SpecKey, "size", value) + ": a partition is a whole number of "
                    + std::to_string(reading.sectorSize) + "-byte sectors");
    reading.request.sizeBytes = bytes;
}

void refuseOnMbr(const PartitionReading &reading)
{
    if (!disk::tableDriver(reading.table).namesPartitions())
        refuseUsage("name= and uuid= are a GPT partition's; an MBR partition has neither");
}

void readName(const std::string &value, PartitionReading &reading)
{
    refuseOnMbr(reading);
    disk::gptName(value);   // refuses a name the table cannot hold
    reading.request.name = value;
}

void readUuid(const std::string &value, PartitionReading &reading)
{
    refuseOnMbr(reading);
    reading.request.uuid = disk::Guid::parse(value);
    // An unset result means the text did not parse as a GUID; it is tested first, as isZero()
    // needs a value.
    if (!reading.request.uuid || reading.request.uuid->isZero())
        refuseUsage(spelled(Spelling::SpecKey, "uuid", value)
                    + ": a GUID such as 2E9C1F3A-5B7D-4E60-8A1B-3C5D7E9F0A2B, not all zeros");
}

void readBootable(const std::string &value, PartitionReading &reading)
{
    if (!value.empty())
        refuseUsage("bootable is a switch and takes no value");
    reading.request.bootable = true;
}

// The keys of a partition of its own; a folder's also takes the volume options that say so.
struct PartitionKey
{
    const char *key;
    bool isSwitch;
    void (*read)(const std::string &value, PartitionReading &reading);
};

// Serves both the lookup in readKey() and the list in its refusal, so a key added here appears in
// both. isSwitch only decides whether the list shows "="; refusing a value is the reader's own
// task.
const PartitionKey partitionKeys[] = {
    {"folder", false, readFolder}, {"file", false, readFile}, {"type", false, readType},
    {"size", false, readSize},     {"name", false, readName}, {"uuid", false, readUuid},
    {"bootable", true, readBootable},
};

// "folder=, file=, ..., bootable, and for a folder free=, fat=, ...": every key there is.
std::string keyList()
{
    std::string own;
    for (const PartitionKey &key : partitionKeys)
        own += std::string(key.key) + (key.isSwitch ? "" : "=") + ", ";
    return own + "and for a folder " + folderVolumeKeys();
}

void readKey(const std::string &key, const std::string &value, PartitionReading &reading)
{
    if (!reading.keys.insert(key).second)
        refuseUsage(key + " is given twice");
    // The partition's own keys come first: "size" is also a volume option, and must reach
    // readSize() so that the partition's size is checked and stored.
    for (const PartitionKey &known : partitionKeys)
        if (key == known.key)
            return known.read(value, reading);
    // A volume option not marked for folder partitions is refused just like an unknown key.
    const VolumeOptionKey *volumeKey = findVolumeOptionKey(key);
    if (!volumeKey || !volumeKey->folderPartitionKey)
        refuseUsage("unknown key \"" + key + "\"; a partition takes " + keyList());
    readVolumeOption(*volumeKey, value, reading.volume, Spelling::SpecKey);
}

// A folder's volume has the partition's size and, unless its own sector-size= says otherwise,
// the disk's sectors.
imaging::VolumeOptions folderVolume(PartitionReading &reading)
{
    GivenVolumeOptions &volume = reading.volume;
    // readKey() sent size= to the partition's reader, so the volume has not seen it yet. The
    // dereference relies on "size" being in the volume option table.
    readVolumeOption(*findVolumeOptionKey("size"), reading.sizeText, volume, Spelling::SpecKey);
    // Must come before volumeOptionsFrom(), and only fills a gap, so a sector-size= in the SPEC
    // wins.
    if (!volume.options.sectorBytes)
        volume.options.sectorBytes = reading.sectorSize;
    return volumeOptionsFrom(volume, VolumeOutput::VolumeImage, Spelling::SpecKey);
}

PartitionRequest finished(PartitionReading &reading)
{
    PartitionRequest &request = reading.request;
    if (request.content == PartitionRequest::Content::Folder) {
        request.volume = folderVolume(reading);
        return request;
    }
    // Any text left here belongs to a volume option without a folder: "file=a.img,fat=32" is
    // refused for its fat=. This can only be judged now, since folder= may follow fat= in the
    // SPEC.
    if (!reading.volume.texts.empty())
        refuseUsage(reading.volume.texts.begin()->first + "= formats a folder's volume: it goes with folder=");
    // A file may leave its size out; with no content there is nothing to take a size from.
    if (request.content == PartitionRequest::Content::Empty && !request.sizeBytes)
        refuseUsage("an empty partition needs its size=");
    return request;
}

} // namespace

// Built from the volume option table, for both the unknown-key refusal and the help of `disk`.
std::string folderVolumeKeys()
{
    std::string keys;
    for (const VolumeOptionKey &key : volumeOptionKeys())
        if (key.folderPartitionKey)
            keys += (keys.empty() ? "" : ", ") + spelled(Spelling::SpecKey, key.key);
    return keys;
}

disk::PartitionRequest partitionRequest(const std::string &spec, unsigned number, disk::TableKind table,
                                        std::uint32_t sectorSize)
{
    try {
        // sizeText has no initializer here and so keeps its default, "auto".
        PartitionReading reading{table, sectorSize, {}, {}, {}};
        for (const auto &[key, value] : disk::specPairs(spec))
            readKey(key, value, reading);
        return finished(reading);
    } catch (const fat::Error &e) {
        // Only usage errors get the --part prefix; an error of another kind passes on unchanged,
        // with its kind intact.
        if (e.kind() != fat::ErrorKind::BadUsage)
            throw;
        refuseUsage("--part " + std::to_string(number) + " (" + spec + "): " + e.what());
    }
}

} // namespace cli
