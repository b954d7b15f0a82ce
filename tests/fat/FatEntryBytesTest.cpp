// How FAT entries sit in the table's bytes, for the three widths: the table and the formatter
// both write through these, so a slip here shows in every volume.
#include "FatEntryBytes.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

using fat::FatType;
namespace fatentry = fat::fatentry;

struct PackCase
{
    const char *name;
    FatType type;
    std::uint32_t index;
    std::uint32_t value;
    std::array<std::uint8_t, 4> before;   // the bytes the entry touches (2 or 4 of them)
    std::array<std::uint8_t, 4> after;
    std::uint32_t readBack;
    std::uint64_t offset;
};

// A row is named by its name in test output, not by its bytes.
void PrintTo(const PackCase &row, std::ostream *out)
{
    *out << row.name;
}

class PackEntry : public testing::TestWithParam<PackCase>
{
};

TEST_P(PackEntry, WritesOnlyItsOwnBitsAndReadsThemBack)
{
    const PackCase &c = GetParam();
    std::array<std::uint8_t, 4> bytes = c.before;
    fatentry::pack(c.type, c.index, c.value, bytes.data());
    EXPECT_EQ(bytes, c.after);
    EXPECT_EQ(fatentry::unpack(c.type, c.index, bytes.data()), c.readBack);
    EXPECT_EQ(fatentry::offsetOf(c.type, c.index), c.offset);
}

INSTANTIATE_TEST_SUITE_P(
    Widths, PackEntry,
    testing::Values(
        PackCase{"fat12_even_keeps_its_odd_neighbours_half_byte", FatType::Fat12, 2, 0x123,
                 {0x00, 0xF0, 0, 0}, {0x23, 0xF1, 0, 0}, 0x123, 3},
        PackCase{"fat12_odd_keeps_its_even_neighbours_half_byte", FatType::Fat12, 3, 0x456,
                 {0xFF, 0x00, 0, 0}, {0x6F, 0x45, 0, 0}, 0x456, 4},
        PackCase{"fat12_media_entry_is_cut_to_twelve_bits", FatType::Fat12, 0, 0x0FFFFFF8,
                 {0, 0, 0, 0}, {0xF8, 0x0F, 0, 0}, 0xFF8, 0},
        PackCase{"fat16_takes_two_whole_bytes", FatType::Fat16, 5, 0xFFF7,
                 {0, 0, 0xAA, 0xAA}, {0xF7, 0xFF, 0xAA, 0xAA}, 0xFFF7, 10},
        PackCase{"fat32_keeps_the_reserved_top_bits", FatType::Fat32, 2, 0x12345678,
                 {0, 0, 0, 0xA0}, {0x78, 0x56, 0x34, 0xA2}, 0x02345678, 8},
        PackCase{"fat32_end_of_chain_on_a_blank_table", FatType::Fat32, 1, 0x0FFFFFFF,
                 {0, 0, 0, 0}, {0xFF, 0xFF, 0xFF, 0x0F}, 0x0FFFFFFF, 4}),
    [](const testing::TestParamInfo<PackCase> &row) { return std::string(row.param.name); });

// Every entry of a table written in turn, then read: a pack that spills into a neighbour shows as
// a wrong value there, whichever order the entries were written in.
TEST(FatEntryBytes, AWholeTableReadsBackWhatWasWritten)
{
    for (const FatType type : {FatType::Fat12, FatType::Fat16, FatType::Fat32}) {
        constexpr std::uint32_t entries = 301;
        const std::uint32_t widest = type == FatType::Fat12 ? 0xFFF : type == FatType::Fat16 ? 0xFFFF : 0x0FFFFFFF;
        const auto valueOf = [widest](std::uint32_t index) { return (index * 2654435761u) & widest; };
        std::vector<std::uint8_t> table(fatentry::offsetOf(type, entries) + fatentry::bytesTouched(type), 0xFF);
        for (std::uint32_t i = 0; i < entries; i += 2)
            fatentry::pack(type, i, valueOf(i), &table[fatentry::offsetOf(type, i)]);
        for (std::uint32_t i = 1; i < entries; i += 2)
            fatentry::pack(type, i, valueOf(i), &table[fatentry::offsetOf(type, i)]);
        for (std::uint32_t i = 0; i < entries; ++i)
            ASSERT_EQ(fatentry::unpack(type, i, &table[fatentry::offsetOf(type, i)]), valueOf(i))
                << fat::fatTypeName(type) << " entry " << i;
    }
}

} // namespace
