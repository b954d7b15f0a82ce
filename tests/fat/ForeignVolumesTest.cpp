// Volumes made elsewhere (mkfs.fat, filled by mcopy) list and read correctly through the engine,
// whatever their FAT width, and take new folders and files at every width.
#include "FatTestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace fattest;

// Every parameter pairs an mkfs.fat command line with the FAT width it should yield. SetUp formats
// an image with it, writes a host tree, copies that in with mcopy and deletes one file; the tests
// then open the image through fat::Volume and hold what they find against mtools and the host
// folder. The image is built anew for each test, so the one test that writes cannot disturb those
// that read.
struct ForeignFormat
{
    std::string name;
    std::string mkfsOptions;
    std::string kibibytes;
    fat::FatType type;
};

// GoogleTest finds this by the argument's namespace, so it stays beside the type; without it a
// failing row would be printed as raw bytes.
void PrintTo(const ForeignFormat &format, std::ostream *out)
{
    *out << format.name;
}

class ForeignVolumes : public ::testing::TestWithParam<ForeignFormat>
{
protected:
    // A fatal failure in here or in copyIn keeps the test body from running, so no test judges a
    // half-filled image.
    void SetUp() override
    {
        image = work / "foreign.img";
        // With -C mkfs.fat creates the file itself and takes the size in blocks of 1024 bytes:
        // "1440" gives 1,474,560 bytes.
        const ToolResult made = runTool(std::string(MKFS_FAT_PROGRAM) + " " + GetParam().mkfsOptions + " -C "
                                        + quoted(image.string()) + " " + GetParam().kibibytes);
        ASSERT_EQ(made.exitCode, 0) << made.output;

        writeHostFile(source / "Long Name Folder/inner file with a long name.txt", patternBytes(5000, 1));
        writeHostFile(source / "Long Name Folder/Sub/deeper.bin", patternBytes(700, 2));
        writeHostFile(source / "Long Name Folder/Sub/Ünïcödé.txt", patternBytes(10, 3));
        writeHostFile(source / "gap.bin", patternBytes(9000, 4));
        writeHostFile(source / "after.bin", patternBytes(300, 5));
        writeHostFile(source / "fragmented.bin", patternBytes(40000, 6));
        fs::create_directories(source / "Empty");
        copyIn("Long Name Folder", "::/");
        copyIn("Empty", "::/");
        // Deleting the file before "after.bin" leaves a gap, so the next large file is fragmented
        // and its directory slots include deleted ones.
        copyIn("gap.bin", "::/");
        copyIn("after.bin", "::/");
        ASSERT_EQ(runTool("mdel -i " + quoted(image.string()) + " ::/gap.bin").exitCode, 0);
        // On the FAT32 image, with clusters of one 512-byte sector, the gap is 18 clusters and
        // this file needs 79, so it cannot fit in there whole.
        copyIn("fragmented.bin", "::/");
        ASSERT_EQ(fsckProblems(image), "");
    }

    void copyIn(const std::string &hostName, const std::string &destination)
    {
        const ToolResult copied = runTool("mcopy -s -i " + quoted(image.string()) + " "
                                          + quoted((source / hostName).string()) + " " + destination);
        ASSERT_EQ(copied.exitCode, 0) << copied.output;
    }

    // Two folders, so that the image never shows up in the host tree it is compared with.
    TempDir work;
    TempDir source;
    fs::path image;
};

TEST_P(ForeignVolumes, TypeIsRecognised)
{
    const fat::Volume volume(image.string(), fat::Volume::Access::ReadOnly);
    const fat::VolumeSummary summary = volume.summary();
    EXPECT_EQ(summary.type, GetParam().type);
    EXPECT_EQ(summary.usedClusters + summary.freeClusters, summary.clusterCount);
}

TEST_P(ForeignVolumes, TreeListsAsMtoolsSeesIt)
{
    const fat::Volume volume(image.string(), fat::Volume::Access::ReadOnly);
    EXPECT_EQ(engineTree(volume), mtoolsTree(image));
    std::set<std::string> expected = hostTree(source.path());
    // Still in the host folder, but deleted from the volume by SetUp.
    expected.erase("gap.bin");
    EXPECT_EQ(engineTree(volume), expected);
}

TEST_P(ForeignVolumes, FilesReadBackIdentical)
{
    const fat::Volume volume(image.string(), fat::Volume::Access::ReadOnly);
    for (const std::string &path : engineTree(volume)) {
        if (path.back() != '/') {
            EXPECT_EQ(volume.readFile("./" + path), readHostFile(source / path)) << path;
        }
    }
}

// Written into like the template: a folder in the root, a file in a folder mcopy made, the FATs
// (12-bit entries across sector ends included) and on FAT32 the FSInfo figures left right.
TEST_P(ForeignVolumes, TakeNewFoldersAndFiles)
{
    {
        // The block closes the volume before fsck.fat and the second fat::Volume read the image.
        fat::Volume volume(image.string(), fat::Volume::Access::ReadWrite);
        EXPECT_TRUE(volume.makeDirectory("./", "made by the engine", fat::FatTimestamp{}).created);
        volume.writeFile("./made by the engine", "inside.bin", patternBytes(70000, 8), fat::FatTimestamp{});
        volume.writeFile("./Long Name Folder/Sub", "added.txt", patternBytes(3000, 9), fat::FatTimestamp{});
        volume.close();
    }
    EXPECT_EQ(fsckProblems(image), "");
    const fat::Volume reopened(image.string(), fat::Volume::Access::ReadOnly);
    // Folders and file are spelled in another case than they were written, so this also shows that
    // lookup ignores case at each step.
    EXPECT_EQ(reopened.readFile("./long name folder/sub/ADDED.TXT"), patternBytes(3000, 9));
    EXPECT_EQ(mcopyOut(image, "made by the engine/inside.bin"), patternBytes(70000, 8));
    const fat::VolumeSummary summary = reopened.summary();
    if (GetParam().type == fat::FatType::Fat32) {
        EXPECT_EQ(summary.fsInfoFreeCount, summary.freeClusters);
        EXPECT_EQ(summary.fsInfoNextFree, summary.firstFreeCluster);
    }
}

// The sizes force the widths: 1440 KiB is 2880 sectors, below the 4085 clusters where FAT16
// begins; 20000 KiB in 2 KiB clusters stays under 10000; 40000 KiB in 512-byte clusters leaves
// over 78000, above FAT32's 65525.
INSTANTIATE_TEST_SUITE_P(MadeByMkfs, ForeignVolumes,
                         ::testing::Values(ForeignFormat{"Fat12", "-F 12 -n FLOPPY", "1440", fat::FatType::Fat12},
                                           ForeignFormat{"Fat16", "-F 16 -s 4", "20000", fat::FatType::Fat16},
                                           ForeignFormat{"Fat32", "-F 32 -s 1", "40000", fat::FatType::Fat32}),
                         [](const ::testing::TestParamInfo<ForeignFormat> &row) { return row.param.name; });

} // namespace
