/*
 * Encodes and decodes the boot record that the MBR and the extended boot records share, and tests
 * whether a sector holds one. record() writes LBA and CHS forms of each entry, while entriesOf()
 * reads back only the LBA fields, leaving the absolute sectors 0. Readers should call
 * hasBootSignature() before entriesOf(), which indexes up to byte 509 without checking the size.
 */
#include "MbrRecord.h"

#include "OnDisk.h"

namespace disk::mbr {

namespace boot = fat::ondisk::boot;

void putChs(std::uint8_t *at, std::uint64_t lba)
{
    constexpr std::uint64_t heads = boot::headsCount, sectorsPerTrack = boot::sectorsPerTrackCount;
    const std::uint64_t cylinder = lba / (heads * sectorsPerTrack);
    if (cylinder > 1023) {
        // Head 254, sector 63, cylinder 1023: the largest address, as the cylinder has only 10
        // bits.
        at[0] = 0xFE;
        at[1] = 0xFF;
        at[2] = 0xFF;
        return;
    }
    const std::uint64_t head = lba / sectorsPerTrack % heads;
    const std::uint64_t sector = lba % sectorsPerTrack + 1;
    at[0] = static_cast<std::uint8_t>(head);
    at[1] = static_cast<std::uint8_t>(sector | ((cylinder >> 2) & 0xC0));
    // The cylinder's low eight bits go here and its top two into bits 6 and 7 of the sector byte.
    // LBA 2048 is cylinder 0, head 32, sector 33, stored as 20 21 00.
    at[2] = static_cast<std::uint8_t>(cylinder & 0xFF);
}

std::vector<std::uint8_t> record(std::uint32_t sectorSize, const std::vector<Entry> &entries)
{
    std::vector<std::uint8_t> bytes(sectorSize, 0);
    for (std::size_t i = 0; i < entries.size() && i < primarySlots; ++i) {
        const Entry &entry = entries[i];
        std::uint8_t *at = &bytes[entriesOffset + i * entrySize];
        at[0] = entry.status;
        putChs(at + 1, entry.absoluteStart);
        at[4] = entry.type;
        putChs(at + 5, entry.absoluteLast);
        // The cast drops bits past 32, so callers must bound the values first.
        fat::ondisk::put32(at + 8, static_cast<std::uint32_t>(entry.start));
        fat::ondisk::put32(at + 12, static_cast<std::uint32_t>(entry.sectors));
    }
    bytes[boot::signature] = boot::signatureByte0;
    bytes[boot::signature + 1] = boot::signatureByte1;
    return bytes;
}

std::vector<Entry> entriesOf(const std::vector<std::uint8_t> &sector)
{
    std::vector<Entry> entries;
    for (std::size_t i = 0; i < primarySlots; ++i) {
        const std::uint8_t *at = &sector[entriesOffset + i * entrySize];
        Entry entry;
        entry.status = at[0];
        entry.type = at[4];
        entry.start = fat::ondisk::get32(at + 8);
        entry.sectors = fat::ondisk::get32(at + 12);
        entries.push_back(entry);
    }
    return entries;
}

bool hasBootSignature(const std::vector<std::uint8_t> &sector)
{
    return sector.size() >= 512 && sector[boot::signature] == boot::signatureByte0
        && sector[boot::signature + 1] == boot::signatureByte1;
}

bool inUse(const Entry &entry)
{
    return entry.type != 0 && entry.sectors != 0;
}

bool looksLikeMbr(const std::vector<Entry> &entries)
{
    bool used = false;
    for (const Entry &entry : entries) {
        // Checked before inUse, so a stray status byte rejects the sector even in an empty slot.
        if (entry.status != 0 && entry.status != activeFlag)
            return false;
        if (!inUse(entry))
            continue;
        if (entry.start == 0)
            return false;
        used = true;
    }
    return used;
}

} // namespace disk::mbr
