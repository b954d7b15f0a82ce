#pragma once

#include "DiskLayout.h"
#include "FatType.h"
#include "MbrRecord.h"
#include "PartitionMarks.h"
#include "PartitionTableReader.h"
#include "TableBytes.h"
#include "TableKind.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace disk {

class DiskIds;

// Everything one kind of partition table is, in one place: its limits and numbering, the sectors
// it keeps for itself, its type names, and the reading and writing of its bytes. Callers hold
// this interface and never ask which kind it is; tableDriver() gives the one for a kind.
class PartitionTableDriver
{
public:
    virtual ~PartitionTableDriver() = default;

    virtual TableKind kind() const = 0;
    // "GPT", "MBR".
    virtual const char *name() const = 0;
    // What a listing puts before the disk's identifier: "Disk GUID: ", "Disk signature: ".
    virtual const char *identifierLabel() const = 0;

    // The most partitions a disk of this table is given, and the sentence refusing more.
    virtual std::size_t mostPartitions() const = 0;
    virtual std::string tooManyPartitions() const = 0;
    // Whether a partition has a name and a GUID of its own (name=, uuid=).
    virtual bool namesPartitions() const = 0;
    // The number sfdisk and the kernel give the partition at `index` of the layout.
    virtual unsigned partitionNumber(const DiskLayout &layout, std::size_t index) const = 0;

    // The first sector a partition may take, and the sectors the table keeps at the disk's end.
    virtual std::uint64_t firstUsableSector(std::uint32_t sectorSize) const = 0;
    virtual std::uint64_t trailingSectors(std::uint32_t sectorSize) const = 0;
    // Of `count` partitions, the index of the first that lies behind an extended boot record
    // (a logical partition); nothing when every one has a slot in the table.
    virtual std::optional<std::size_t> firstLogical(std::size_t count) const = 0;
    // Throw fat::Error (BadUsage) when the table cannot address the partitions placed, or a disk
    // of `diskBytes`.
    virtual void checkPartitionsReach(const DiskLayout &layout) const = 0;
    virtual void checkDiskReach(const DiskLayout &layout, std::uint64_t diskBytes) const = 0;

    // `text` is a name (esp, fat, linux, swap, home, xbootldr, msdata) or the table's own form of
    // a type (a GUID, 0xNN). `fatWidth` is the width of the volume inside, for names whose byte
    // depends on it. Throws fat::Error (BadUsage) with a sentence when the table has no such type.
    virtual PartitionType partitionType(const std::string &text, std::optional<fat::FatType> fatWidth) const = 0;

    // The table's bytes for `layout`, each block with its offset; `marks` has one entry per
    // partition, `ids` gives the disk's identifier.
    virtual std::vector<TableBytes> tableBytes(const DiskLayout &layout, const std::vector<PartitionMarks> &marks,
                                               const DiskIds &ids) const = 0;
    // Whether the entries of a disk's first sector, an MBR's, announce this table.
    virtual bool announcedBy(const std::vector<mbr::Entry> &entries) const = 0;
    // The table of a disk whose first sector is `first`; see readPartitionTable. Throws
    // fat::Error (DamagedTable) for one that cannot be trusted.
    virtual PartitionTable read(const ReadAt &read, std::uint64_t diskBytes, const std::vector<std::uint8_t> &first,
                                std::optional<std::uint32_t> sectorSize) const = 0;
};

const PartitionTableDriver &tableDriver(TableKind kind);

// Every driver, in the order a reader asks which one a disk's first sector announces.
std::vector<const PartitionTableDriver *> tableDrivers();

} // namespace disk
