// What a whole build costs in work on the host and in the image, counted, not timed: each host
// folder is read once however many passes the build makes over the tree (sizing, check, reading
// ahead, copy), each file is looked at once and read with one call when small, the small files
// reach the copy's thread in batches,
// and sizing a volume writes little beyond what a build of that size writes anyway.
#include "FatTestSupport.h"

#include "DiskTemplate.h"
#include "TreeReadAhead.h"
#include "VolumeImageBuilder.h"
#include "WorkCounters.h"

#include <gtest/gtest.h>

namespace {

using namespace fattest;

constexpr std::uint64_t smallFiles = 300, largeFiles = 2;
// The root, five folders below it and one below the first of those.
constexpr std::uint64_t folders = 7;

// Small files spread over nested folders, and two files too large to be read ahead.
void writeTree(const fs::path &root)
{
    for (std::uint64_t n = 0; n < smallFiles; ++n) {
        const std::uint64_t at = n % (folders - 1);
        const fs::path folder = at == 0 ? root : at == 1 ? root / "f1" / "deeper" : root / ("f" + std::to_string(at));
        writeHostFile(folder / ("page " + std::to_string(n) + ".html"), patternBytes(1 + n * 13, unsigned(n)));
    }
    writeHostFile(root / "f1" / "large one.bin", patternBytes(300 * 1024, 1));
    writeHostFile(root / "f2" / "large two.bin", patternBytes(200 * 1024, 2));
}

imaging::VolumeOptions automatic(std::optional<fat::FatType> type)
{
    imaging::VolumeOptions options;
    options.autoSize = true;
    options.type = type;
    return options;
}

imaging::VolumeOptions fixed(std::uint64_t size, std::optional<fat::FatType> type, std::optional<std::uint32_t> clusterBytes)
{
    imaging::VolumeOptions options;
    options.sizeBytes = size;
    options.type = type;
    options.clusterBytes = clusterBytes;
    return options;
}

struct BuildCase
{
    std::string name;
    imaging::VolumeOptions options;   // the defaults: the built-in template
};

void PrintTo(const BuildCase &row, std::ostream *out)
{
    *out << row.name;
}

const std::vector<BuildCase> &cases()
{
    static const std::vector<BuildCase> all{
        {"BuiltInTemplate", {}},
        {"FixedFat16", fixed(64 * 1024 * 1024, fat::FatType::Fat16, 2048)},
        {"AutoAnyWidth", automatic(std::nullopt)},
        {"AutoFat32", automatic(fat::FatType::Fat32)},
    };
    return all;
}

struct Built
{
    bool complete = false;
    fat::WorkCounters work;
};

Built build(const fs::path &tree, const fs::path &image, const imaging::VolumeOptions &options)
{
    fat::workCounters = {};
    imaging::VolumeImageBuilder builder([] { return std::optional<std::vector<std::uint8_t>>(blankVolumeTemplate()); },
                               imaging::BuildSink{[](const std::string &) {}}, options);
    const bool complete = builder.build(tree.string(), image.string()).complete;
    return Built{complete, fat::workCounters};
}

class BuildCost : public ::testing::TestWithParam<BuildCase>
{
protected:
    void SetUp() override { writeTree(tree); }

    TempDir work;
    const fs::path tree = work / "tree";
    const fs::path image = work / "image.bin";
};

TEST_P(BuildCost, ReadsEachFolderOnceAndLooksAtEachFileOnce)
{
    const Built built = build(tree, image, GetParam().options);
    ASSERT_TRUE(built.complete);
    EXPECT_EQ(built.work.hostFolderListings, folders);
    // One look per file; a folder costs a few (the tree's, the copy's look before it goes in),
    // a large file the copy opens itself one more.
    EXPECT_LE(built.work.hostExaminations, smallFiles + 2 * largeFiles + 3 * folders);
    // A small file's one read sees its end too (fewer bytes than asked); a large one, if the
    // kernel cannot copy it, takes a few.
    EXPECT_LE(built.work.hostFileReads, smallFiles + 4 * largeFiles);
    EXPECT_EQ(fsckProblems(image), "");
    const fat::Volume volume(image.string(), fat::Volume::Access::ReadOnly);
    EXPECT_EQ(volume.readFile("./f1/deeper/page 295.html"), patternBytes(1 + 295 * 13, 295));
    EXPECT_EQ(volume.readFile("./f2/large two.bin"), patternBytes(200 * 1024, 2));
}

TEST_P(BuildCost, HandsTheSmallFilesToTheCopyInBatches)
{
    const Built built = build(tree, image, GetParam().options);
    ASSERT_TRUE(built.complete);
    EXPECT_GE(built.work.readAheadHandoffs, 1u) << "nothing was read ahead";
    EXPECT_LE(built.work.readAheadHandoffs * 16, smallFiles);
}

INSTANTIATE_TEST_SUITE_P(Builds, BuildCost, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<BuildCase> &row) { return row.param.name; });

// Sizing counts the tree's clusters in trial volumes without its files' bytes: the automatic
// size writes not much more into images than a build told that same size from the start.
TEST(AutomaticSize, WritesLittleMoreThanTheSameSizeGivenOutright)
{
    for (const std::optional<fat::FatType> type : {std::optional<fat::FatType>{}, std::optional<fat::FatType>{fat::FatType::Fat32}}) {
        TempDir work;
        writeTree(work / "tree");
        const Built automaticBuild = build(work / "tree", work / "auto.bin", automatic(type));
        ASSERT_TRUE(automaticBuild.complete);
        const fat::Volume sized((work / "auto.bin").string(), fat::Volume::Access::ReadOnly);
        const fat::VolumeSummary shape = sized.summary();
        const Built fixedBuild
            = build(work / "tree", work / "fixed.bin",
                    fixed(std::uint64_t{shape.totalSectors} * shape.bytesPerSector, shape.type,
                          shape.bytesPerSector * shape.sectorsPerCluster));
        ASSERT_TRUE(fixedBuild.complete);
        EXPECT_LE(automaticBuild.work.imageBytesWritten * 10, fixedBuild.work.imageBytesWritten * 13)
            << fat::fatTypeName(shape.type) << ": " << automaticBuild.work.imageBytesWritten << " bytes written against "
            << fixedBuild.work.imageBytesWritten;
    }
}

} // namespace
