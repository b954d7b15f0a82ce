#pragma once

#include "PartitionTableDriver.h"

namespace disk {

// The GUID partition table: a protective MBR, a header and 128 entries at the disk's start and a
// backup of both at its end; partitions numbered by their entry, each with a type GUID, a GUID
// and a name of its own.
class GptDriver : public PartitionTableDriver
{
public:
    TableKind kind() const override { return TableKind::Gpt; }
    const char *name() const override { return "GPT"; }
    const char *identifierLabel() const override { return "Disk GUID: "; }
    std::size_t mostPartitions() const override;
    std::string tooManyPartitions() const override;
    bool namesPartitions() const override { return true; }
    unsigned partitionNumber(const DiskLayout &layout, std::size_t index) const override;
    std::uint64_t firstUsableSector(std::uint32_t sectorSize) const override;
    std::uint64_t trailingSectors(std::uint32_t sectorSize) const override;
    std::optional<std::size_t> firstLogical(std::size_t) const override { return std::nullopt; }
    void checkPartitionsReach(const DiskLayout &) const override {}
    void checkDiskReach(const DiskLayout &, std::uint64_t) const override {}
    PartitionType partitionType(const std::string &text, std::optional<fat::FatType> fatWidth) const override;
    std::vector<TableBytes> tableBytes(const DiskLayout &layout, const std::vector<PartitionMarks> &marks,
                                       const DiskIds &ids) const override;
    bool announcedBy(const std::vector<mbr::Entry> &entries) const override;
    PartitionTable read(const ReadAt &read, std::uint64_t diskBytes, const std::vector<std::uint8_t> &first,
                        std::optional<std::uint32_t> sectorSize) const override;
};

// GPT partition names hold 36 UTF-16 code units. Throws fat::Error (BadUsage) for a longer name
// or one that is not UTF-8.
std::vector<std::uint16_t> gptName(const std::string &utf8);

} // namespace disk
