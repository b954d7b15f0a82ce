#include "MbrRecord.h"

#include "TableBytes.h"

namespace disk::mbr {

void putChs(std::uint8_t *at, std::uint64_t lba)
{
    constexpr std::uint64_t heads = 255, sectorsPerTrack = 63;
    const std::uint64_t cylinder = lba / (heads * sectorsPerTrack);
    if (cylinder > 1023) {
        at[0] = 0xFE;
        at[1] = 0xFF;
        at[2] = 0xFF;
        return;
    }
    const std::uint64_t head = lba / sectorsPerTrack % heads;
    const std::uint64_t sector = lba % sectorsPerTrack + 1;
    at[0] = static_cast<std::uint8_t>(head);
    at[1] = static_cast<std::uint8_t>(sector | ((cylinder >> 2) & 0xC0));
    at[2] = static_cast<std::uint8_t>(cylinder & 0xFF);
}

std::vector<std::uint8_t> record(std::uint32_t sectorSize, const std::vector<Entry> &entries)
{
    std::vector<std::uint8_t> bytes(sectorSize, 0);
    for (std::size_t i = 0; i < entries.size() && i < 4; ++i) {
        const Entry &entry = entries[i];
        const std::size_t at = entriesOffset + i * entrySize;
        bytes[at] = entry.status;
        putChs(&bytes[at + 1], entry.absoluteStart);
        bytes[at + 4] = entry.type;
        putChs(&bytes[at + 5], entry.absoluteLast);
        putLe(bytes, at + 8, entry.start, 4);
        putLe(bytes, at + 12, entry.sectors, 4);
    }
    bytes[bootSignatureOffset] = 0x55;
    bytes[bootSignatureOffset + 1] = 0xAA;
    return bytes;
}

} // namespace disk::mbr
