#include "PartitionType.h"

#include <cctype>
#include <stdexcept>
#include <vector>

namespace disk {
namespace {

struct NamedType
{
    const char *name;
    const char *gpt;
    std::uint8_t mbr;   // 0: by the FAT width inside
};

const std::vector<NamedType> &namedTypes()
{
    static const std::vector<NamedType> types{
        {"esp", "C12A7328-F81F-11D2-BA4B-00A0C93EC93B", 0xEF},
        {"fat", "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7", 0},
        {"linux", "0FC63DAF-8483-4772-8E79-3D69D8477DE4", 0x83},
        {"swap", "0657FD6D-A4AB-43C4-84E5-0933C84B4F4F", 0x82},
        {"home", "933AC7E1-2EB4-4F13-B844-0E14E2AEF915", 0x83},
        {"xbootldr", "BC13C2FF-59E6-4262-A352-B275FD6F7172", 0xEA},
        {"msdata", "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7", 0x07},
    };
    return types;
}

// FAT12, FAT16 and FAT32 with LBA addressing; a partition of unknown width is taken as FAT32.
std::uint8_t mbrFatByte(std::optional<fat::FatType> width)
{
    if (width == fat::FatType::Fat12)
        return 0x01;
    if (width == fat::FatType::Fat16)
        return 0x0E;
    return 0x0C;
}

std::string lower(std::string text)
{
    for (char &c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::optional<std::uint8_t> mbrByte(const std::string &text)
{
    if (text.size() != 4 || lower(text.substr(0, 2)) != "0x")
        return std::nullopt;
    int value = 0;
    for (char c : text.substr(2)) {
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return std::nullopt;
        value = value * 16 + (std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10);
    }
    return static_cast<std::uint8_t>(value);
}

} // namespace

PartitionType partitionType(const std::string &text, TableKind table, std::optional<fat::FatType> fatWidth)
{
    for (const NamedType &named : namedTypes()) {
        if (lower(text) != named.name)
            continue;
        return {*Guid::parse(named.gpt), named.mbr != 0 ? named.mbr : mbrFatByte(fatWidth), named.name};
    }
    if (table == TableKind::Gpt) {
        if (const std::optional<Guid> guid = Guid::parse(text)) {
            if (guid->isZero())
                throw std::invalid_argument("type=" + text + ": a GPT type of all zeros marks an empty slot, "
                                            "which every reader passes over");
            return {*guid, 0, guid->text()};
        }
        throw std::invalid_argument("type=" + text + ": a GPT partition type is esp, fat, linux, swap, home, "
                                    "xbootldr, msdata or a GUID such as 0FC63DAF-8483-4772-8E79-3D69D8477DE4");
    }
    const std::optional<std::uint8_t> byte = mbrByte(text);
    if (!byte || *byte == 0 || *byte == mbrExtended || *byte == mbrExtendedChs || *byte == 0x85
        || *byte == mbrProtective)
        throw std::invalid_argument("type=" + text + ": an MBR partition type is esp, fat, linux, swap, home, "
                                    "xbootldr, msdata or a byte such as 0x83 (not 0x00, an extended partition's "
                                    "0x05, 0x0F or 0x85, nor GPT's 0xEE)");
    return {Guid{}, *byte, text};
}

std::string gptTypeName(const Guid &type)
{
    for (const NamedType &named : namedTypes())
        if (type == *Guid::parse(named.gpt))
            return named.name;
    return "";
}

std::string mbrTypeName(std::uint8_t type)
{
    switch (type) {
    case 0x01: case 0x04: case 0x06: case 0x0B: case 0x0C: case 0x0E: return "fat";
    case 0x07: return "msdata";
    case 0x82: return "swap";
    case 0x83: return "linux";
    case 0xEA: return "xbootldr";
    case 0xEF: return "esp";
    default: return "";
    }
}

} // namespace disk
