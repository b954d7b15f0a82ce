#include "DiskArguments.h"

#include "CommandOptions.h"
#include "Error.h"
#include "GptDriver.h"
#include "PartitionTableDriver.h"
#include "PartitionType.h"
#include "SpecPairs.h"
#include "VolumeOptionArguments.h"

#include <map>
#include <set>
#include <stdexcept>

namespace cli {
namespace {

using disk::PartitionRequest;

// The keys of `bin`'s volume options a folder partition takes, as its own options name them.
const std::set<std::string> volumeKeys{"fat", "cluster-size", "label", "free", "volume-id", "fats", "sector-size"};

// "--fat 13: the FAT width is 12, 16 or 32" -> "fat=13: ...": the partition's own spelling.
std::string asKeys(std::string reason)
{
    for (const std::string &key : volumeKeys) {
        const std::string option = "--" + key + " ";
        if (reason.rfind(option, 0) == 0)
            return key + "=" + reason.substr(option.size());
    }
    const std::string sizeOption = "--size ";
    if (reason.rfind(sizeOption, 0) == 0)
        return "size=" + reason.substr(sizeOption.size());
    for (const auto &[from, to] : std::map<std::string, std::string>{{"--free", "free="}, {"--size auto", "size=auto"}})
        for (std::size_t at; (at = reason.find(from)) != std::string::npos;)
            reason.replace(at, from.size(), to);
    return reason;
}

// The folder's volume options, checked by the same rules as `bin`'s.
imaging::VolumeOptions volumeOptions(const std::map<std::string, std::string> &given, const std::string &size,
                                     std::uint32_t diskSectorSize)
{
    std::vector<std::string> arguments{"part", "--size=" + size};
    // A folder's volume has the disk's sectors unless its own sector-size= says otherwise.
    if (!given.count("sector-size"))
        arguments.push_back("--sector-size=" + std::to_string(diskSectorSize));
    for (const auto &[key, value] : given)
        if (volumeKeys.count(key))
            arguments.push_back("--" + key + "=" + value);
    std::vector<char *> argv;
    for (std::string &argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    CommandOptions command("part", "", volumeOptionSpecs(), {});
    if (command.parse(static_cast<int>(arguments.size()), argv.data()))
        throw BadOptionValue("the volume options cannot be read");
    try {
        return volumeOptionsFrom(command, VolumeOutput::VolumeImage);
    } catch (const BadOptionValue &e) {
        throw BadOptionValue(asKeys(e.what()));
    }
}

void checkOnlyKnownKeys(const std::map<std::string, std::string> &given)
{
    static const std::set<std::string> known{"folder", "file", "type", "size", "name", "uuid", "bootable",
                                             "fat", "cluster-size", "label", "free", "fats", "volume-id",
                                             "sector-size"};
    for (const auto &pair : given)
        if (!known.count(pair.first))
            throw BadOptionValue("unknown key \"" + pair.first + "\"; a partition takes folder=, file=, type=, "
                                 "size=, name=, uuid=, bootable, and for a folder fat=, cluster-size=, label=, "
                                 "free=, fats=, volume-id=, sector-size=");
}

void readContent(PartitionRequest &request, const std::map<std::string, std::string> &given)
{
    if (given.count("folder") && given.count("file"))
        throw BadOptionValue("a partition holds a folder= or a file=, not both");
    if (given.count("folder")) {
        request.content = PartitionRequest::Content::Folder;
        request.path = given.at("folder");
    } else if (given.count("file")) {
        request.content = PartitionRequest::Content::File;
        request.path = given.at("file");
    }
    if (request.path.empty() && request.content != PartitionRequest::Content::Empty)
        throw BadOptionValue(std::string(given.count("folder") ? "folder=" : "file=") + " needs a path");
    for (const std::string &key : volumeKeys)
        if (given.count(key) && request.content != PartitionRequest::Content::Folder)
            throw BadOptionValue(key + "= formats a folder's volume: it goes with folder=");
}

std::optional<std::uint64_t> readSize(const std::map<std::string, std::string> &given, std::uint32_t sectorSize)
{
    const auto size = given.find("size");
    if (size == given.end() || size->second == "auto")
        return std::nullopt;
    std::uint64_t bytes = 0;
    try {
        bytes = parseSize("size", size->second);
    } catch (const BadOptionValue &e) {
        throw BadOptionValue(asKeys(e.what()));
    }
    if (bytes == 0)
        throw BadOptionValue("size=" + size->second + ": a partition's size is more than zero");
    if (bytes % sectorSize != 0)
        throw BadOptionValue("size=" + size->second + ": a partition is a whole number of "
                             + std::to_string(sectorSize) + "-byte sectors");
    return bytes;
}

void readMarks(PartitionRequest &request, const std::map<std::string, std::string> &given, disk::TableKind table)
{
    const disk::PartitionTableDriver &driver = disk::tableDriver(table);
    if (given.count("type")) {
        request.type = given.at("type");
        try {
            driver.partitionType(request.type, std::nullopt);
        } catch (const fat::Error &e) {
            throw BadOptionValue(e.what());
        }
    }
    if (given.count("bootable")) {
        if (!given.at("bootable").empty())
            throw BadOptionValue("bootable is a switch and takes no value");
        request.bootable = true;
    }
    if (!driver.namesPartitions() && (given.count("name") || given.count("uuid")))
        throw BadOptionValue("name= and uuid= are a GPT partition's; an MBR partition has neither");
    if (given.count("name")) {
        request.name = given.at("name");
        try {
            disk::gptName(request.name);
        } catch (const fat::Error &e) {
            throw BadOptionValue(e.what());
        }
    }
    if (given.count("uuid")) {
        request.uuid = disk::Guid::parse(given.at("uuid"));
        if (!request.uuid || request.uuid->isZero())
            throw BadOptionValue("uuid=" + given.at("uuid") + ": a GUID such as 2E9C1F3A-5B7D-4E60-8A1B-3C5D7E9F0A2B, "
                                 "not all zeros");
    }
}

} // namespace

disk::PartitionRequest partitionRequest(const std::string &spec, unsigned number, disk::TableKind table,
                                        std::uint32_t sectorSize)
{
    try {
        std::map<std::string, std::string> given;
        std::vector<std::pair<std::string, std::string>> pairs;
        try {
            pairs = disk::specPairs(spec);
        } catch (const fat::Error &e) {
            throw BadOptionValue(e.what());
        }
        for (auto &[key, value] : pairs)
            if (!given.emplace(key, value).second)
                throw BadOptionValue(key + " is given twice");
        checkOnlyKnownKeys(given);
        PartitionRequest request;
        readContent(request, given);
        request.sizeBytes = readSize(given, sectorSize);
        if (request.content == PartitionRequest::Content::Empty && !request.sizeBytes)
            throw BadOptionValue("an empty partition needs its size=");
        if (request.content == PartitionRequest::Content::Folder) {
            const auto size = given.find("size");
            request.volume = volumeOptions(given, size == given.end() ? "auto" : size->second, sectorSize);
        }
        readMarks(request, given, table);
        return request;
    } catch (const BadOptionValue &e) {
        throw BadOptionValue("--part " + std::to_string(number) + " (" + spec + "): " + e.what());
    }
}

} // namespace cli
