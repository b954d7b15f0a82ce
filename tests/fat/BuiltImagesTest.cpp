// Trees of every shape that matters are built into the template and judged by real readers:
// fsck.fat finds nothing wrong, mtools, 7-Zip and the device's FAT library see the host's tree,
// and every file comes out byte for byte as it went in.
#include "FatTestSupport.h"
#include "TreeCopy.h"
#include "TreeShapes.h"

#include <gtest/gtest.h>

namespace {

using namespace fattest;

class BuiltImages : public ::testing::TestWithParam<TreeShape>
{
protected:
    void SetUp() override
    {
        GetParam().make(source.path());
        image = work / "fat16_image.bin";
        report = buildImage(source.path(), image);
        expected = hostTree(source.path());
        expected.insert(templateTree().begin(), templateTree().end());
    }

    TempDir source;
    TempDir work;
    fs::path image;
    trees::CopyReport report;
    std::set<std::string> expected;
};

TEST_P(BuiltImages, FsckFindsNothingWrong)
{
    EXPECT_EQ(fsckProblems(image), "");
}

TEST_P(BuiltImages, MtoolsSeesTheHostTree)
{
    if (!GetParam().mtoolsReadsNames)
        GTEST_SKIP() << "mtools cannot show these names";
    EXPECT_EQ(mtoolsTree(image), expected);
}

TEST_P(BuiltImages, SevenZipSeesTheHostTree)
{
    EXPECT_EQ(sevenZipTree(image), expected);
}

TEST_P(BuiltImages, DeviceLibraryReadsTheHostTree)
{
    EXPECT_EQ(deviceProblems(image, source.path()), "");
}

TEST_P(BuiltImages, EngineListsTheHostTree)
{
    const fat::Volume volume(image.string(), fat::Volume::Access::ReadOnly);
    EXPECT_EQ(engineTree(volume), expected);
}

TEST_P(BuiltImages, FilesCopiedOutByMtoolsAreIdentical)
{
    if (!GetParam().mtoolsReadsNames)
        GTEST_SKIP() << "mtools cannot show these names";
    TempDir out;
    const fs::path padded = paddedCopy(image);
    const ToolResult copied = runTool("mcopy -s -n -i " + quoted(padded.string()) + " ::/ " + quoted(out.path().string()));
    ASSERT_EQ(copied.exitCode, 0) << copied.output;
    for (const std::string &path : hostTree(source.path())) {
        if (path.back() == '/')
            continue;
        ASSERT_TRUE(fs::exists(out / path)) << path;
        EXPECT_EQ(readHostFile(out / path), readHostFile(source / path)) << path;
    }
}

TEST_P(BuiltImages, EngineReadsEveryFileBack)
{
    const fat::Volume volume(image.string(), fat::Volume::Access::ReadOnly);
    for (const std::string &path : hostTree(source.path())) {
        if (path.back() != '/') {
            EXPECT_EQ(volume.readFile("./" + path), readHostFile(source / path)) << path;
        }
    }
}

TEST_P(BuiltImages, ReportCountsWhatWasCopied)
{
    std::uint64_t files = 0, folders = 0, bytes = 0;
    for (auto it = fs::recursive_directory_iterator(source.path()); it != fs::recursive_directory_iterator(); ++it) {
        if (it->is_directory()) {
            ++folders;
        } else {
            ++files;
            bytes += it->file_size();
        }
    }
    if (fs::exists(source / "System Volume Information"))
        --folders;   // merged into the template's, not created
    EXPECT_EQ(report.filesCopied, files);
    EXPECT_EQ(report.directoriesCreated, folders);
    EXPECT_EQ(report.bytesCopied, bytes);
    EXPECT_TRUE(report.skipped.empty());
}

// Sizing a volume copies only the outline of the tree (files made empty, their clusters counted):
// what it counts is what the whole copy took.
TEST_P(BuiltImages, AnOutlineCountsTheClustersTheCopyTook)
{
    const fs::path outlineImage = work / "outline.bin";
    writeTemplate(outlineImage);
    fat::Volume outline(outlineImage.string(), fat::Volume::Access::ReadWrite);
    const trees::CopyReport counted = trees::copyTreeOutline(source.path(), outline);
    const fat::Volume built(image.string(), fat::Volume::Access::ReadOnly);
    EXPECT_EQ(outline.summary().usedClusters + counted.dataClustersLeftOut, built.summary().usedClusters);
    EXPECT_EQ(counted.filesCopied, report.filesCopied);
    EXPECT_EQ(counted.bytesCopied, report.bytesCopied);
}

INSTANTIATE_TEST_SUITE_P(Trees, BuiltImages, ::testing::ValuesIn(treeShapes()),
                         [](const ::testing::TestParamInfo<TreeShape> &row) { return row.param.name; });

} // namespace
