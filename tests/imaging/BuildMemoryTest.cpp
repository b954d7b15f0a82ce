// A build's memory holds the volume's FAT, never anything as large as a file: a file of gigabytes
// costs no list of its millions of clusters, and sizing a volume for it builds no trial volume
// with a FAT of a gigabyte. Counted, not timed: the engine counts the bytes it holds.
#include "FatTestSupport.h"

#include "VolumeImageBuilder.h"
#include "WorkCounters.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>

namespace {

using namespace fattest;

constexpr std::uint64_t MiB = 1024 * 1024;
constexpr std::uint64_t largestFatFile = 0xFFFFFFFF;

enum class Content
{
    Hole,      // a hole throughout, so a file of gigabytes costs the test no disk
    Written,   // bytes throughout
    Islands,   // bytes here and there, at odd offsets, holes between them
};

struct MemoryCase
{
    std::string name;
    std::uint64_t fileSize;
    Content content;
    imaging::VolumeOptions options;
};

void PrintTo(const MemoryCase &row, std::ostream *out)
{
    *out << row.name;
}

imaging::VolumeOptions automatic(std::optional<fat::FatType> type)
{
    imaging::VolumeOptions options;
    options.autoSize = true;
    options.type = type;
    return options;
}

imaging::VolumeOptions fixed(std::uint64_t size, fat::FatType type, std::uint32_t clusterBytes)
{
    imaging::VolumeOptions options;
    options.sizeBytes = size;
    options.type = type;
    options.clusterBytes = clusterBytes;
    return options;
}

const std::vector<MemoryCase> &cases()
{
    static const std::vector<MemoryCase> all{
        {"AutoFat32FileJustUnder2GiB", 2147483646, Content::Hole, automatic(fat::FatType::Fat32)},
        {"AutoFat32LargestFile", largestFatFile, Content::Hole, automatic(fat::FatType::Fat32)},
        {"AutoAnyWidthFileOf3GiB", 3 * 1024 * MiB, Content::Hole, automatic(std::nullopt)},
        // Eight million clusters: their list alone would take 32 MiB.
        {"FixedFat32LargestFileInSmallClusters", largestFatFile, Content::Hole, fixed(5 * 1024 * MiB, fat::FatType::Fat32, 512)},
        {"AutoFat32WrittenFile", 48 * MiB + 1, Content::Written, automatic(fat::FatType::Fat32)},
        {"FixedFat16WrittenFile", 48 * MiB + 1, Content::Written, fixed(128 * MiB, fat::FatType::Fat16, 2048)},
        {"AutoFat32IslandsOfBytes", 96 * MiB + 3, Content::Islands, automatic(fat::FatType::Fat32)},
        {"FixedFat16IslandsOfBytes", 96 * MiB + 3, Content::Islands, fixed(128 * MiB, fat::FatType::Fat16, 2048)},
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
    if (row.content == Content::Written) {
        written = patternBytes(row.fileSize, 7);
        writeHostFile(file, written);
    } else {
        writeHostFile(file, {});
        fs::resize_file(file, row.fileSize);
    }
    if (row.content == Content::Islands) {
        written.assign(row.fileSize, 0);
        for (const std::uint64_t at : {std::uint64_t{0}, 5 * MiB + 4097, row.fileSize / 2 - 1, row.fileSize - 700}) {
            const Bytes island = patternBytes(600, unsigned(at));
            std::copy(island.begin(), island.end(), written.begin() + static_cast<long>(at));
            std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
            out.seekp(static_cast<std::streamoff>(at));
            out.write(reinterpret_cast<const char *>(island.data()), static_cast<std::streamsize>(island.size()));
        }
    }
    const fs::path image = work / "image.bin";

    fat::workCounters = {};
    imaging::VolumeImageBuilder builder([] { return std::nullopt; }, imaging::BuildSink{[](const std::string &) {}}, row.options);
    ASSERT_TRUE(builder.build((work / "tree").string(), image.string()).complete);
    const std::uint64_t mostHeld = fat::workCounters.mostBytesHeld;

    const fat::Volume volume(image.string(), fat::Volume::Access::ReadOnly);
    const fat::VolumeSummary shape = volume.summary();
    const std::uint64_t fatBytes = std::uint64_t{shape.sectorsPerFat} * shape.bytesPerSector;
    // Sizing's trial volume has a FAT of 4 MiB, gone before the volume's own is read.
    EXPECT_LE(mostHeld, fatBytes + 6 * MiB) << "the volume's FAT is " << fatBytes << " bytes";
    EXPECT_EQ(volume.find(volume.root(), "f.bin").size, row.fileSize);
    if (row.content != Content::Written) {
        struct stat status {};
        ASSERT_EQ(::stat(image.c_str(), &status), 0);
        // The FATs and a few blocks of folders: the file's hole stays one in the image.
        EXPECT_LT(std::uint64_t(status.st_blocks) * 512, shape.fatCount * fatBytes + 8 * MiB)
            << "the file's hole was written out as zeros";
    }
    if (row.content != Content::Hole) {
        EXPECT_EQ(volume.readFile("./f.bin"), written);
    }
    // fsck.fat 4.2 sums a chain's bytes in 32 bits, so a chain of 4 GiB reads to it as 0 bytes
    // long (mended after that release): mtools judges the largest file instead.
    if (row.fileSize < largestFatFile) {
        EXPECT_EQ(fsckProblems(image), "");
    } else {
        EXPECT_EQ(mtoolsTree(image), std::set<std::string>{"f.bin"});
    }
}

INSTANTIATE_TEST_SUITE_P(FileSizes, BuildMemory, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<MemoryCase> &row) { return row.param.name; });

} // namespace
