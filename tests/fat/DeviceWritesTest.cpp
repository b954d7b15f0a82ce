// Devices write to the volumes they are given. After the device's FAT library has made a folder,
// created, appended to, deleted and renamed files in a built image, fsck.fat still finds it clean
// and every reader sees what the device did.
#include "FatTestSupport.h"
#include "TreeShapes.h"

#include <gtest/gtest.h>

namespace {

using namespace fattest;

void makeTree(const fs::path &root)
{
    writeHostFile(root / "notes.txt", patternBytes(3000, 1));
    writeHostFile(root / "old log.txt", patternBytes(5000, 2));
    writeHostFile(root / "ReportForJanuary.txt", patternBytes(100, 3));
    writeHostFile(root / "report~1.txt", patternBytes(101, 4));
    writeHostFile(root / "data/readings.csv", patternBytes(7000, 5));
    // The last cluster of this folder is nearly full, so the device has to grow it.
    for (int n = 0; n < 62; ++n)
        writeHostFile(root / "crowded" / ("entry " + std::to_string(100 + n) + " of a crowded folder"),
                      patternBytes(10, static_cast<unsigned>(n)));
}

TEST(DeviceWrites, LeaveAVolumeThatEveryReaderReadsAsChanged)
{
    if (!deviceJudgeBuiltIn())
        GTEST_SKIP() << "the device's FAT library is left out of this build";
    TempDir source, work;
    makeTree(source.path());
    const fs::path image = work / "fat16_image.bin";
    buildImage(source.path(), image);

    // The device's changes, and the same changes made to a copy of the folder, which the volume
    // must now match.
    const fs::path expected = makeDeviceChanges(image, source.path(), work.path(), "report~1.txt",
                                                "data/moved report.txt", patternBytes(20, 12));
    ASSERT_FALSE(HasFailure());
    std::set<std::string> tree = hostTree(expected);
    tree.insert(templateTree().begin(), templateTree().end());

    EXPECT_EQ(fsckProblems(image), "");
    EXPECT_EQ(deviceProblems(image, expected), "");
    EXPECT_EQ(mtoolsTree(image), tree);
    const fat::Volume volume(image.string(), fat::Volume::Access::ReadOnly);
    EXPECT_EQ(engineTree(volume), tree);
    for (const std::string &path : hostTree(expected)) {
        if (path.back() != '/') {
            EXPECT_EQ(volume.readFile("./" + path), readHostFile(expected / path)) << path;
        }
    }
}

} // namespace
