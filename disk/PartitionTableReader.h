#pragma once

#include "TableKind.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace disk {

// One partition as a table records it, numbered as sfdisk numbers it.
struct FoundPartition
{
    unsigned number = 0;
    std::uint64_t start = 0;     // in sectors
    std::uint64_t sectors = 0;
    std::string type;            // a GUID, or 0xNN
    std::string typeName;        // esp, linux ... or empty
    std::string name;            // GPT only, UTF-8
    std::string uuid;            // GPT only
    bool bootable = false;
    // The disk ends before the partition does: a disk image cut short, its partition only in part.
    bool cutShort = false;
};

struct PartitionTable
{
    TableKind kind = TableKind::Mbr;
    std::uint32_t sectorSize = 512;
    std::uint64_t diskBytes = 0;
    std::string identifier;      // the disk GUID, or the MBR signature as 0xNNNNNNNN
    std::vector<FoundPartition> partitions;
    // Lines worth telling the reader, such as a damaged primary GPT read from its backup.
    std::vector<std::string> notes;
};

// Reads up to `length` bytes at `offset` of the disk; fewer only at its end.
using ReadAt = std::function<std::size_t(std::uint64_t offset, void *buffer, std::size_t length)>;

// The partition table of a disk of `diskBytes`, or nothing when the bytes are not a partitioned
// disk (a FAT volume, whose boot sector also ends in 55 AA, or anything else). Throws fat::Error
// (DamagedTable) when they are one whose table cannot be trusted: entries past the disk's end or
// overlapping, a chain of extended boot records that loops, GPT headers with bad CRCs or sizes
// that lie. Work is
// bounded by the disk's size, never by what the table claims. A GPT disk whose primary header
// places its backup past the disk's end was cut short: its partitions are read, those the end
// cuts into marked cutShort. `sectorSize` (512 or 4096), when the user knows it, replaces the
// guess: an MBR records none, so it is taken from where the partitions' contents are found.
std::optional<PartitionTable> readPartitionTable(const ReadAt &read, std::uint64_t diskBytes,
                                                 std::optional<std::uint32_t> sectorSize = std::nullopt);
// The same for a file; throws std::runtime_error when it cannot be read.
std::optional<PartitionTable> readPartitionTable(const std::string &path,
                                                 std::optional<std::uint32_t> sectorSize = std::nullopt);

} // namespace disk
