// A build's memory holds the volume's FAT, never anything as large as a file: a file of gigabytes
// costs no list of its millions of clusters, and sizing a volume for it builds no trial volume
// with a FAT of a gigabyte. Counted, not timed: the engine counts the bytes it holds.
#include "FatTestSupport.h"

#include "VolumeImageBuilder.h"
#include "WorkCounters.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using namespace fattest;

constexpr std::uint64_t MiB = 1024 * 1024;
constexpr std::uint64_t largestFatFile = 0xFFFFFFFF;

struct MemoryCase
{
    std::string name;
    std::uint64_t fileSize;
    bool sparse;   // a hole throughout, so a file of gigabytes costs the test no disk
    VolumeOptions options;
};

void PrintTo(const MemoryCase &row, std::ostream *out)
{
    *out << row.name;
}

VolumeOptions automatic(std::optional<fat::FatType> type)
{
    VolumeOptions options;
    options.autoSize = true;
    options.type = type;
    return options;
}

VolumeOptions fixed(std::uint64_t size, fat::FatType type, std::uint32_t clusterBytes)
{
    VolumeOptions options;
    options.sizeBytes = size;
    options.type = type;
    options.clusterBytes = clusterBytes;
    return options;
}

const std::vector<MemoryCase> &cases()
{
    static const std::vector<MemoryCase> all{
        {"AutoFat32FileJustUnder2GiB", 2147483646, true, automatic(fat::FatType::Fat32)},
        {"AutoFat32LargestFile", largestFatFile, true, automatic(fat::FatType::Fat32)},
        {"AutoAnyWidthFileOf3GiB", 3 * 1024 * MiB, true, automatic(std::nullopt)},
        // Eight million clusters: their list alone would take 32 MiB.
        {"FixedFat32LargestFileInSmallClusters", largestFatFile, true, fixed(5 * 1024 * MiB, fat::FatType::Fat32, 512)},
        {"AutoFat32WrittenFile", 48 * MiB + 1, false, automatic(fat::FatType::Fat32)},
        {"FixedFat16WrittenFile", 48 * MiB + 1, false, fixed(128 * MiB, fat::FatType::Fat16, 2048)},
    };
    return all;
}

class BuildMemory : public ::testing::TestWithParam<MemoryCase>
{
};

TEST_P(BuildMemory, HoldsTheFatAndLittleElse)
{
    const MemoryCase &row = GetParam();
    TempDir work;
    const fs::path file = work / "tree" / "f.bin";
    Bytes written;
    if (row.sparse) {
        fs::create_directories(file.parent_path());
        writeHostFile(file, {});
        fs::resize_file(file, row.fileSize);
    } else {
        written = patternBytes(row.fileSize, 7);
        writeHostFile(file, written);
    }
    const fs::path image = work / "image.bin";

    fat::workCounters = {};
    VolumeImageBuilder builder([] { return std::nullopt; }, BuildSink{[](const std::string &) {}}, row.options);
    ASSERT_TRUE(builder.build((work / "tree").string(), image.string()).complete);
    const std::uint64_t mostHeld = fat::workCounters.mostBytesHeld;

    const fat::Volume volume(image.string(), fat::Volume::Access::ReadOnly);
    const fat::VolumeSummary shape = volume.summary();
    const std::uint64_t fatBytes = std::uint64_t{shape.sectorsPerFat} * shape.bytesPerSector;
    // Sizing's trial volume has a FAT of 4 MiB, gone before the volume's own is read.
    EXPECT_LE(mostHeld, fatBytes + 6 * MiB) << "the volume's FAT is " << fatBytes << " bytes";
    EXPECT_EQ(volume.find(volume.root(), "f.bin").size, row.fileSize);
    if (row.sparse) {
        struct stat status {};
        ASSERT_EQ(::stat(image.c_str(), &status), 0);
        // The FATs and a few blocks of folders: the file's hole stays one in the image.
        EXPECT_LT(std::uint64_t(status.st_blocks) * 512, shape.fatCount * fatBytes + 8 * MiB)
            << "the file's hole was written out as zeros";
    } else {
        EXPECT_EQ(volume.readFile("./f.bin"), written);
    }
    // fsck.fat 4.2 sums a chain's bytes in 32 bits, so a chain of 4 GiB reads to it as 0 bytes
    // long (mended after that release): mtools judges the largest file instead.
    if (row.fileSize < largestFatFile)
        EXPECT_EQ(fsckProblems(image), "");
    else
        EXPECT_EQ(mtoolsTree(image), std::set<std::string>{"f.bin"});
}

INSTANTIATE_TEST_SUITE_P(FileSizes, BuildMemory, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<MemoryCase> &row) { return row.param.name; });

} // namespace
