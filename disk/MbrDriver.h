#pragma once

#include "PartitionTableDriver.h"

namespace disk {

// The master boot record: four slots in the disk's first sector; a disk of more than four
// partitions gives its fourth slot to an extended partition, where a chain of extended boot
// records holds the logical ones, numbered from 5 as sfdisk numbers them. Sectors count in 32 bits.
class MbrDriver : public PartitionTableDriver
{
public:
    TableKind kind() const override { return TableKind::Mbr; }
    const char *name() const override { return "MBR"; }
    const char *identifierLabel() const override { return "Disk signature: "; }
    std::size_t mostPartitions() const override;
    std::string tooManyPartitions() const override;
    bool namesPartitions() const override { return false; }
    unsigned partitionNumber(const DiskLayout &layout, std::size_t index) const override;
    std::uint64_t firstUsableSector(std::uint32_t) const override { return 1; }
    std::uint64_t trailingSectors(std::uint32_t) const override { return 0; }
    std::optional<std::size_t> firstLogical(std::size_t count) const override;
    void checkPartitionsReach(const DiskLayout &layout) const override;
    void checkDiskReach(const DiskLayout &layout, std::uint64_t diskBytes) const override;
    PartitionType partitionType(const std::string &text, std::optional<fat::FatType> fatWidth) const override;
    std::vector<TableBytes> tableBytes(const DiskLayout &layout, const std::vector<PartitionMarks> &marks,
                                       const DiskIds &ids) const override;
    bool announcedBy(const std::vector<mbr::Entry> &entries) const override;
    PartitionTable read(const ReadAt &read, std::uint64_t diskBytes, const std::vector<std::uint8_t> &first,
                        std::optional<std::uint32_t> sectorSize) const override;
};

} // namespace disk
