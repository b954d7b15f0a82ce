// The FAT is held a few windows at a time, never whole: a volume of terabytes, whose FAT is
// hundreds of MiB, is counted, changed and written back in the same few MiB as a small one, and
// its copies end identical. Counted, not timed: the engine counts the bytes it holds.
#include "FatTestSupport.h"

#include "BootSector.h"
#include "FatTable.h"
#include "ImageFile.h"
#include "Volume.h"
#include "WorkCounters.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using namespace fattest;

constexpr std::uint64_t MiB = 1024 * 1024;
constexpr std::uint64_t GiB = 1024 * MiB;
// Whatever the size of the FAT: a few windows of it, and a piece or two compared or copied.
constexpr std::uint64_t fatBytesHeldBound = 4 * MiB;

struct FatMemoryCase
{
    std::string name;
    fat::FormatRequest request;
    std::uint32_t clustersTaken;   // one chain, linked across many windows of the FAT
    bool copiesDifferAtOpen;       // the second copy damaged before the table is opened
};

void PrintTo(const FatMemoryCase &row, std::ostream *out)
{
    *out << row.name;
}

const std::vector<FatMemoryCase> &cases()
{
    static const std::vector<FatMemoryCase> all{
        // 64 million clusters of 32 KiB: a FAT of 256 MiB per copy.
        {"Fat32Of2TiB", {2047 * GiB, fat::FatType::Fat32, {}}, 3000000, false},
        {"Fat32Of2TiBCopiesDiffer", {2047 * GiB, fat::FatType::Fat32, {}}, 3000000, true},
        {"Fat16", {1 * GiB, fat::FatType::Fat16, 32768}, 30000, true},
        {"Fat12", {100 * MiB, fat::FatType::Fat12, 32768}, 3000, true},
    };
    return all;
}

fat::BootSector bootOf(const fat::ImageFile &file)
{
    std::vector<std::uint8_t> sector(512);
    file.read(0, sector.data(), sector.size());
    return fat::BootSector::parse(sector);
}

std::uint64_t fatBytes(const fat::BootSector &boot)
{
    return std::uint64_t{boot.sectorsPerFat} * boot.bytesPerSector;
}

// Changes the last byte of the second copy's last entry, in its last window.
void damageSecondCopy(const fs::path &image, const fat::BootSector &boot)
{
    const std::uint64_t entriesEnd = (std::uint64_t{boot.clusterCount} + 2) * fat::entryBits(boot.type) / 8;
    std::fstream out(image, std::ios::in | std::ios::out | std::ios::binary);
    out.seekp(static_cast<std::streamoff>(boot.fatOffset(1) + entriesEnd - 1));
    out.put('\x5A');
}

// Whether the copies of the FAT hold the same bytes, read a MiB at a time.
bool copiesAlike(const fs::path &image, const fat::BootSector &boot)
{
    const fat::ImageFile file(image.string(), false);
    std::vector<std::uint8_t> first(MiB), other(MiB);
    for (std::uint64_t at = 0; at < fatBytes(boot); at += MiB) {
        const std::size_t length = static_cast<std::size_t>(std::min(MiB, fatBytes(boot) - at));
        file.read(boot.fatOffset(0) + at, first.data(), length);
        for (std::uint32_t copy = 1; copy < boot.fatCount; ++copy) {
            file.read(boot.fatOffset(copy) + at, other.data(), length);
            if (!std::equal(first.begin(), first.begin() + static_cast<long>(length), other.begin()))
                return false;
        }
    }
    return true;
}

class FatMemory : public ::testing::TestWithParam<FatMemoryCase>
{
};

TEST_P(FatMemory, HoldsAFewWindowsOfTheFatWhateverItsSize)
{
    const FatMemoryCase &row = GetParam();
    TempDir work;
    const fs::path image = work / "image.bin";
    writeFormatted(image, row.request);
    const fat::BootSector boot = bootOf(fat::ImageFile(image.string(), false));
    if (row.copiesDifferAtOpen)
        damageSecondCopy(image, boot);
    std::uint32_t first = 0, freeBefore = 0;
    fat::workCounters = {};
    {
        fat::ImageFile file(image.string(), true);
        fat::FatTable table(boot, file);
        freeBefore = table.freeClusters();
        table.allocate(1);   // a cluster taken alone, then a chain behind it
        first = table.allocateChain(row.clustersTaken);
        table.writeBack(file);
        file.close();
    }
    EXPECT_LE(fat::workCounters.mostBytesHeld, fatBytesHeldBound) << "while building";

    fat::workCounters = {};
    const fat::ImageFile file(image.string(), false);
    const fat::FatTable table(boot, file);
    EXPECT_EQ(table.freeClusters(), freeBefore - 1 - row.clustersTaken);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> runs;
    table.forEachRunOf(first, [&](std::uint32_t start, std::uint32_t length) { runs.emplace_back(start, length); });
    EXPECT_EQ(runs, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{first, row.clustersTaken}}));
    EXPECT_EQ(table.lastUsedCluster(), first + row.clustersTaken - 1);
    EXPECT_EQ(table.firstFreeCluster().value_or(0), first + row.clustersTaken);
    EXPECT_LE(fat::workCounters.mostBytesHeld, fatBytesHeldBound) << "while reading";
    EXPECT_TRUE(copiesAlike(image, boot));
}

INSTANTIATE_TEST_SUITE_P(Volumes, FatMemory, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<FatMemoryCase> &row) { return row.param.name; });

// Opened to be written, a volume found as it is has its FAT copies compared, all of them read, to
// learn whether they differ, and its free clusters counted; one formatted a moment ago is known
// to have them alike and its free clusters are those formatting leaves, so opening it and asking
// what is free reads neither copy, and gives the count a reading would.
class FatOfAVolumeJustFormatted : public ::testing::TestWithParam<fat::FormatRequest>
{
};

TEST_P(FatOfAVolumeJustFormatted, IsNotReadToBeComparedOrCounted)
{
    TempDir work;
    const fs::path image = work / "image.bin";
    writeFormatted(image, GetParam());
    const std::uint64_t tableBytes = fatBytes(bootOf(fat::ImageFile(image.string(), false)));

    fat::workCounters = {};
    fat::Volume formatted(image.string(), fat::Volume::JustFormatted{});
    const std::uint32_t freeSaid = formatted.summary().freeClusters;
    formatted.close();
    const std::uint64_t readJustFormatted = fat::workCounters.imageBytesRead;

    fat::workCounters = {};
    fat::Volume found(image.string(), fat::Volume::Access::ReadWrite);
    EXPECT_EQ(found.summary().freeClusters, freeSaid);
    found.close();
    // Both copies read to be compared, and the windows the count reads.
    EXPECT_GE(fat::workCounters.imageBytesRead, readJustFormatted + 2 * tableBytes);
}

INSTANTIATE_TEST_SUITE_P(Widths, FatOfAVolumeJustFormatted,
                         ::testing::Values(fat::FormatRequest{256 * MiB, fat::FatType::Fat16, {}},
                                           fat::FormatRequest{512 * MiB, fat::FatType::Fat32, {}}),
                         [](const ::testing::TestParamInfo<fat::FormatRequest> &row) {
                             return std::string(fat::fatTypeName(row.param.type.value_or(fat::FatType::Fat16)));
                         });

} // namespace
