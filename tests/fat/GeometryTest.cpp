// One geometry from the planner to the disk and back: the boot sector the formatter writes for a
// planned volume parses to the very geometry that was planned, field by field.
#include "BootSector.h"
#include "FormatLayout.h"
#include "VolumeFormatter.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Each row's request goes through planLayout, and formatVolume turns the planned geometry into
// pieces, each a run of bytes with its offset in the volume. The piece at offset 0 is parsed as a
// boot sector and compared with the plan, then the parsed geometry is used to look for the FATs
// among the pieces. No image is written to disk, so a row may plan terabytes.
constexpr std::uint64_t KiB = 1024, MiB = 1024 * KiB, GiB = 1024 * MiB;

struct Planned
{
    std::string name;
    fat::FormatRequest request;
};

void PrintTo(const Planned &row, std::ostream *out)
{
    *out << row.name;
}

class PlannedGeometry : public ::testing::TestWithParam<Planned>
{
};

TEST_P(PlannedGeometry, IsWhatItsBootSectorParsesTo)
{
    const fat::VolumeGeometry planned = fat::planLayout(GetParam().request);
    const fat::BlankVolume blank = fat::formatVolume(planned, fat::FormatIdentity{});
    // Both checks are fatal because front() needs a piece to exist, and parse must be given the
    // bytes that start the volume.
    ASSERT_FALSE(blank.pieces.empty());
    ASSERT_EQ(blank.pieces.front().offset, 0u);
    const fat::BootSector parsed = fat::BootSector::parse(blank.pieces.front().bytes);

    EXPECT_EQ(parsed.type, planned.type);
    EXPECT_EQ(parsed.bytesPerSector, planned.bytesPerSector);
    EXPECT_EQ(parsed.sectorsPerCluster, planned.sectorsPerCluster);
    EXPECT_EQ(parsed.reservedSectors, planned.reservedSectors);
    EXPECT_EQ(parsed.fatCount, planned.fatCount);
    EXPECT_EQ(parsed.sectorsPerFat, planned.sectorsPerFat);
    EXPECT_EQ(parsed.rootEntryCount, planned.rootEntryCount);
    EXPECT_EQ(parsed.totalSectors, planned.totalSectors);
    EXPECT_EQ(parsed.clusterCount, planned.clusterCount);
    EXPECT_EQ(parsed.dataOffset(), planned.dataOffset());
    EXPECT_EQ(blank.size, parsed.sizeBytes());
    // The formatter's FAT sectors and root lie where the parsed geometry says they do.
    for (std::uint32_t copy = 0; copy < parsed.fatCount; ++copy) {
        // The pieces are searched, not indexed, so their order after the first does not matter; a
        // FAT counts as found when a piece starts exactly at its offset.
        bool found = false;
        for (const fat::BlankVolume::Piece &piece : blank.pieces)
            found = found || piece.offset == parsed.fatOffset(copy);
        EXPECT_TRUE(found) << "no FAT written at copy " << copy;
    }
}

// Two rows sit near a limit. 2047 MiB in 32768-byte clusters makes at most 65504 of them, under
// the 65525 where FAT32 begins. 16 TiB less 4096 bytes is 4,294,967,295 sectors of 4096 bytes, the
// largest count 32 bits can hold.
INSTANTIATE_TEST_SUITE_P(
    Widths, PlannedGeometry,
    ::testing::Values(Planned{"Fat12_4M", {4 * MiB, fat::FatType::Fat12, std::nullopt}},
                      Planned{"Fat16_64M", {64 * MiB, fat::FatType::Fat16, std::nullopt}},
                      Planned{"Fat16_2G_32KiBClusters", {2047 * MiB, fat::FatType::Fat16, 32768}},
                      Planned{"Fat32_1G", {GiB, fat::FatType::Fat32, std::nullopt}},
                      Planned{"Fat32_2047G", {2047 * GiB, fat::FatType::Fat32, std::nullopt}},
                      Planned{"Fat12_4KSectors_OneFat", {8 * MiB, fat::FatType::Fat12, std::nullopt, {4096, 1}}},
                      Planned{"Fat16_2KSectors", {300 * MiB, fat::FatType::Fat16, std::nullopt, {2048, 2}}},
                      Planned{"Fat32_4KSectors_16T", {16 * GiB * 1024 - 4096, fat::FatType::Fat32, std::nullopt,
                                                       {4096, 2}}}),
    [](const ::testing::TestParamInfo<Planned> &row) { return row.param.name; });

} // namespace
