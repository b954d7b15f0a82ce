// Every refusal of the copy, and every entry it skips, leaves a volume fsck.fat finds clean; and
// the check that runs before a build's copy finds each refusal first, in the copy's own words,
// without writing anything.
#include "FatTestSupport.h"
#include "TreeCheck.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace fattest;

class Refusals : public ::testing::Test
{
protected:
    // Copies the source into a fresh template; the volume goes out of scope (and closes) on
    // every way out, as it does in the product.
    template <typename Check>
    void copyExpectingFailure(Check check)
    {
        writeTemplate(image);
        const std::vector<trees::TreeProblem> found = problemsFoundBeforeTheCopy();
        fat::Volume volume(image.string(), fat::Volume::Access::ReadWrite);
        try {
            trees::copyTree(source.path(), volume);
            ADD_FAILURE() << "the copy did not fail";
        } catch (const fat::Error &e) {
            check(e);
            expectFoundFirst(found, e);
        }
    }

    // The check of the whole tree, on the volume the copy then gets; it must leave it untouched.
    std::vector<trees::TreeProblem> problemsFoundBeforeTheCopy()
    {
        std::vector<trees::TreeProblem> found;
        {
            fat::Volume volume(image.string(), fat::Volume::Access::ReadWrite);
            found = trees::checkTree(source.path(), volume);
        }
        EXPECT_EQ(readHostFile(image), templateBytes());
        return found;
    }

    static void expectFoundFirst(const std::vector<trees::TreeProblem> &found, const fat::Error &copyFailure)
    {
        ASSERT_FALSE(found.empty()) << "the check missed: " << copyFailure.what();
        if (const auto *exists = dynamic_cast<const fat::DestinationExistsError *>(&copyFailure)) {
            EXPECT_EQ(found.front().kind, trees::TreeProblem::Kind::NameTaken);
            EXPECT_EQ(found.front().destination, exists->destination());
        } else {
            EXPECT_EQ(found.front().kind, trees::TreeProblem::Kind::CannotHold);
            EXPECT_EQ(found.front().reason, copyFailure.what());
        }
        EXPECT_EQ(found.front().errorKind, copyFailure.kind()) << copyFailure.what();
    }

    trees::CopyReport copy()
    {
        return buildImage(source.path(), image);
    }

    static bool mentions(const std::exception &e, const std::string &text)
    {
        return std::string(e.what()).find(text) != std::string::npos;
    }

    TempDir source;
    TempDir work;
    fs::path image = work / "fat16_image.bin";
};

TEST_F(Refusals, RootDirectoryFull)
{
    // The template takes 3 of the root's 512 slots; plain 8.3 names take one slot each.
    for (int n = 0; n < 600; ++n)
        writeHostFile(source / ("F" + std::to_string(1000 + n) + ".TXT"), patternBytes(10, static_cast<unsigned>(n)));
    copyExpectingFailure([](const fat::Error &e) { EXPECT_EQ(e.kind(), fat::ErrorKind::NoSpace) << e.what(); });
    EXPECT_EQ(fsckProblems(image), "");
    const fat::Volume volume(image.string(), fat::Volume::Access::ReadOnly);
    EXPECT_EQ(volume.list("./").size(), 510u);   // the template's folder and 509 files
    EXPECT_EQ(volume.readFile("./F1508.TXT"), patternBytes(10, 508));
}

// The device looks "café.txt" up as CAFE.TXT too (code page 437), so "CAFE.TXT" beside it takes a
// long name as well as its short entry: two slots, and the root's last free one is then missing.
TEST_F(Refusals, RootDirectoryFullOnceAnUpperCaseNameTakesALongName)
{
    writeHostFile(source / "CAFE.TXT", patternBytes(10, 1));
    writeHostFile(source / "caf\u00e9.txt", patternBytes(10, 2));
    for (int n = 0; n < 506; ++n)
        writeHostFile(source / ("F" + std::to_string(1000 + n) + ".TXT"), patternBytes(10, static_cast<unsigned>(n)));
    copyExpectingFailure([](const fat::Error &e) {
        EXPECT_EQ(std::string(e.what()), "root directory full: no room for ./caf\u00e9.txt among its 512 entries; long "
                                         "names take several entries each, one for every 13 characters and one more");
    });
    EXPECT_EQ(fsckProblems(image), "");
}

TEST_F(Refusals, FolderWithMoreEntriesThanADirectoryHolds)
{
    // Each name takes its short entry and three long-name pieces: 16,384 of them fill the 65,536
    // slots of a directory but for "." and "..", so the 16,384th finds no room.
    for (int n = 0; n < 16384; ++n)
        writeHostFile(source / "crowded" / ("a name of thirty characters " + std::to_string(10000 + n)), {});
    copyExpectingFailure([](const fat::Error &e) {
        EXPECT_EQ(std::string(e.what()), "directory full: no room for ./crowded/a name of thirty characters 26383 "
                                         "in a directory of 65536 entries");
    });
    EXPECT_EQ(fsckProblems(image), "");
}

TEST_F(Refusals, FileLargerThanTheFreeSpaceTakesNoCluster)
{
    writeHostFile(source / "larger than the volume.bin", {});
    fs::resize_file(source / "larger than the volume.bin", 121 * 1024 * 1024);   // sparse: nothing is read
    copyExpectingFailure([](const fat::Error &e) { EXPECT_EQ(e.kind(), fat::ErrorKind::NoSpace) << e.what(); });
    EXPECT_EQ(fsckProblems(image), "");
    EXPECT_EQ(fs::file_size(image), templateBytes().size());
    const fat::Volume volume(image.string(), fat::Volume::Access::ReadOnly);
    EXPECT_EQ(volume.summary().freeClusters, 58745u);
}

TEST_F(Refusals, VolumeFullPartWay)
{
    writeHostFile(source / "a first large file.bin", {});
    fs::resize_file(source / "a first large file.bin", 110 * 1024 * 1024);
    writeHostFile(source / "b small one.txt", patternBytes(100, 1));
    writeHostFile(source / "c does not fit.bin", {});
    fs::resize_file(source / "c does not fit.bin", 10 * 1024 * 1024);
    copyExpectingFailure([](const fat::Error &e) {
        EXPECT_EQ(e.kind(), fat::ErrorKind::NoSpace) << e.what();
        EXPECT_TRUE(mentions(e, "c does not fit.bin")) << e.what();   // the file that did not fit
    });
    EXPECT_EQ(fsckProblems(image), "");
    const fat::Volume volume(image.string(), fat::Volume::Access::ReadOnly);
    EXPECT_EQ(volume.readFile("./b small one.txt"), patternBytes(100, 1));
    EXPECT_EQ(volume.readFile("./a first large file.bin").size(), 110u * 1024 * 1024);
    EXPECT_EQ(volume.list("./").size(), 3u);
}

TEST_F(Refusals, CaseInsensitiveClashIsDestinationExists)
{
    writeHostFile(source / "docs/README.TXT", patternBytes(10, 1));
    writeHostFile(source / "docs/Readme.txt", patternBytes(11, 2));
    copyExpectingFailure([](const fat::Error &e) {
        const auto *exists = dynamic_cast<const fat::DestinationExistsError *>(&e);
        ASSERT_NE(exists, nullptr) << e.what();
        EXPECT_EQ(exists->destination(), "./docs/Readme.txt");
    });
    EXPECT_EQ(fsckProblems(image), "");
    const fat::Volume volume(image.string(), fat::Volume::Access::ReadOnly);
    EXPECT_EQ(volume.readFile("./docs/readme.txt"), patternBytes(10, 1));
}

TEST_F(Refusals, FileOverTemplateFolderIsDestinationExists)
{
    writeHostFile(source / "system volume information", patternBytes(10, 1));
    copyExpectingFailure([](const fat::Error &e) {
        const auto *exists = dynamic_cast<const fat::DestinationExistsError *>(&e);
        ASSERT_NE(exists, nullptr) << e.what();
        EXPECT_EQ(exists->destination(), "./system volume information");
    });
    EXPECT_EQ(fsckProblems(image), "");
}

TEST_F(Refusals, FolderOverTemplateFileIsDestinationExists)
{
    writeHostFile(source / "System Volume Information/wpsettings.DAT/inside.txt", patternBytes(10, 1));
    copyExpectingFailure([](const fat::Error &e) {
        const auto *exists = dynamic_cast<const fat::DestinationExistsError *>(&e);
        ASSERT_NE(exists, nullptr) << e.what();
        EXPECT_EQ(exists->destination(), "./System Volume Information/wpsettings.DAT");
    });
    EXPECT_EQ(fsckProblems(image), "");
}

struct TakenName
{
    std::string label;
    std::vector<std::string> hostFiles;   // written into the source tree
    std::string destination;   // the volume path reported as already there
};

void PrintTo(const TakenName &name, std::ostream *out)
{
    *out << name.label;
}

class TakenNames : public Refusals, public ::testing::WithParamInterface<TakenName>
{
};

// A folder is merged only into one spelled exactly like it; anything else that matches in the
// volume, by another case or by its short name alone, is taken, as it is for files.
TEST_P(TakenNames, AreDestinationsThatExist)
{
    writeHostFile(source / "a first file.txt", patternBytes(10, 1));
    for (const std::string &file : GetParam().hostFiles)
        writeHostFile(source / file, patternBytes(11, 2));
    copyExpectingFailure([](const fat::Error &e) {
        const auto *exists = dynamic_cast<const fat::DestinationExistsError *>(&e);
        ASSERT_NE(exists, nullptr) << e.what();
        EXPECT_EQ(exists->destination(), GetParam().destination);
    });
    EXPECT_EQ(fsckProblems(image), "");
    const fat::Volume volume(image.string(), fat::Volume::Access::ReadOnly);
    EXPECT_EQ(engineTree(volume, "./System Volume Information"),
              (std::set<std::string>{"System Volume Information/IndexerVolumeGuid",
                                     "System Volume Information/WPSettings.dat"}));
}

INSTANTIATE_TEST_SUITE_P(
    Names, TakenNames,
    ::testing::Values(TakenName{"FoldersDifferingInCase", {"Docs/a.txt", "docs/b.txt"}, "./docs"},
                      TakenName{"FolderOverTheTemplateFoldersShortName", {"SYSTEM~1/mine.txt"}, "./SYSTEM~1"},
                      TakenName{"FileOverTheTemplateFoldersShortName", {"system~1"}, "./system~1"},
                      TakenName{"FolderOverTheTemplateFolderInAnotherCase", {"system volume information/mine.txt"},
                                "./system volume information"},
                      TakenName{"FolderOverATemplateFilesShortName", {"System Volume Information/WPSETT~1.DAT/x"},
                                "./System Volume Information/WPSETT~1.DAT"}),
    [](const ::testing::TestParamInfo<TakenName> &row) { return row.param.label; });

struct BadName
{
    std::string label;
    std::string name;            // written below "sub/"; may reach into a folder
    std::string refusedEntry {};   // the part of `name` that is refused, when not all of it
};

void PrintTo(const BadName &name, std::ostream *out)
{
    *out << name.label;
}

class BadNames : public Refusals, public ::testing::WithParamInterface<BadName>
{
};

TEST_P(BadNames, AreRefusedNamingTheHostPath)
{
    writeHostFile(source / "a fine file.txt", patternBytes(10, 1));
    writeHostFile(source / "sub" / GetParam().name, patternBytes(10, 2));
    const std::string refused = GetParam().refusedEntry.empty() ? GetParam().name : GetParam().refusedEntry;
    const std::string hostPath = (source / "sub" / refused).string();
    copyExpectingFailure([&](const fat::Error &e) {
        EXPECT_EQ(e.kind(), fat::ErrorKind::NameRefused) << e.what();
        EXPECT_TRUE(mentions(e, hostPath + ": ")) << e.what();
    });
    EXPECT_EQ(fsckProblems(image), "");
    const fat::Volume volume(image.string(), fat::Volume::Access::ReadOnly);
    EXPECT_EQ(volume.readFile("./a fine file.txt"), patternBytes(10, 1));
    EXPECT_TRUE(volume.list("./sub").empty());
}

INSTANTIATE_TEST_SUITE_P(
    HostNames, BadNames,
    ::testing::Values(BadName{"Quote", "say \"hi\".txt"}, BadName{"Star", "a*b"},
                      BadName{"Colon", "c:d"}, BadName{"Less", "a<b"}, BadName{"Greater", "a>b"},
                      BadName{"Question", "what?"}, BadName{"Backslash", "back\\slash"},
                      BadName{"Bar", "a|b"}, BadName{"ControlCharacter", "tab\there"},
                      BadName{"NotUtf8", "latin1 \xE9t\xE9"},
                      // A reader drops trailing dots and blanks when it looks a name up.
                      BadName{"TrailingDot", "notes."},
                      BadName{"TwoTrailingDots", "x.."},
                      BadName{"OnlyDots", "..."},
                      BadName{"TrailingBlank", "notes "},
                      BadName{"OneBlank", " "},
                      BadName{"FolderEndingInADot", "folder./inside.txt", "folder."},
                      BadName{"FolderEndingInABlank", "folder /inside.txt", "folder "}),
    [](const ::testing::TestParamInfo<BadName> &row) { return row.param.label; });

// Host file systems cannot hold these names, so the volume's own check is what refuses them.
TEST_F(Refusals, EmptyAndOverlongNamesAreRefusedByTheVolume)
{
    writeTemplate(image);
    {
        fat::Volume volume(image.string(), fat::Volume::Access::ReadWrite);
        EXPECT_EQ(errorKindOf([&] { volume.writeFile("./", "", Bytes{1, 2}, fat::FatTimestamp{}); }),
                  fat::ErrorKind::NameRefused);
        EXPECT_EQ(errorKindOf([&] { volume.makeDirectory("./", "", fat::FatTimestamp{}); }),
                  fat::ErrorKind::NameRefused);
        try {
            volume.writeFile("./", std::string(256, 'n'), Bytes{1, 2}, fat::FatTimestamp{});
            ADD_FAILURE() << "a 256-unit name was accepted";
        } catch (const fat::Error &e) {
            EXPECT_EQ(e.kind(), fat::ErrorKind::NameRefused) << e.what();
        }
        volume.writeFile("./", std::string(255, 'n'), Bytes{1, 2}, fat::FatTimestamp{});
    }
    EXPECT_EQ(fsckProblems(image), "");
}

// A source that shrinks while it is copied: the file is given up and its clusters go back.
class ShrinkingSource : public fat::ByteSource
{
public:
    std::uint64_t size() const override { return 100000; }
    std::size_t read(std::uint8_t *buffer, std::size_t length) override
    {
        const std::size_t n = std::min<std::size_t>(length, 5000 - given);
        std::fill_n(buffer, n, 0x77);
        given += n;
        return n;
    }
    std::string description() const override { return "the shrinking file"; }

private:
    std::size_t given = 0;
};

TEST_F(Refusals, SourceThatShrinksWhileCopiedLeavesNoTrace)
{
    writeTemplate(image);
    {
        fat::Volume volume(image.string(), fat::Volume::Access::ReadWrite);
        ShrinkingSource shrinking;
        try {
            volume.writeFile("./", "shrinks.bin", shrinking, fat::FatTimestamp{});
            ADD_FAILURE() << "the short source was accepted";
        } catch (const fat::Error &e) {
            EXPECT_EQ(e.kind(), fat::ErrorKind::HostIo) << e.what();
        }
        EXPECT_EQ(volume.summary().freeClusters, 58745u);
        EXPECT_EQ(volume.list("./").size(), 1u);
        volume.writeFile("./", "after.bin", patternBytes(3000, 1), fat::FatTimestamp{});
    }
    EXPECT_EQ(fsckProblems(image), "");
}

class Skips : public Refusals
{
protected:
    void SetUp() override
    {
        writeHostFile(source / "kept.txt", patternBytes(10, 1));
        writeHostFile(source / "folder/inner.txt", patternBytes(11, 2));
    }

    // Copies, expects exactly one skip of `hostPath` whose reason mentions `reason`, and a clean
    // volume that holds the rest.
    void expectOneSkip(const fs::path &hostPath, const std::string &reason)
    {
        const trees::CopyReport report = copy();
        ASSERT_EQ(report.skipped.size(), 1u);
        EXPECT_EQ(report.skipped[0].hostPath, hostPath.string());
        EXPECT_NE(report.skipped[0].reason.find(reason), std::string::npos) << report.skipped[0].reason;
        EXPECT_EQ(fsckProblems(image), "");
        const fat::Volume volume(image.string(), fat::Volume::Access::ReadOnly);
        EXPECT_EQ(volume.readFile("./kept.txt"), patternBytes(10, 1));
        EXPECT_EQ(volume.readFile("./folder/inner.txt"), patternBytes(11, 2));
    }
};

TEST_F(Skips, FifoIsNeverOpened)
{
    ASSERT_EQ(::mkfifo((source / "folder/pipe").c_str(), 0644), 0);
    expectOneSkip(source / "folder/pipe", "FIFO");
}

TEST_F(Skips, LinkToADeviceIsNotCopied)
{
    fs::create_symlink("/dev/null", source / "null device");
    expectOneSkip(source / "null device", "character device");
}

TEST_F(Skips, BrokenLink)
{
    fs::create_symlink(source / "nowhere", source / "folder/broken");
    expectOneSkip(source / "folder/broken", "broken symbolic link");
}

TEST_F(Skips, LinkBackToAnAncestor)
{
    fs::create_symlink("..", source / "folder/up");
    expectOneSkip(source / "folder/up", "loop");
}

TEST_F(Skips, LinksToFilesAndFoldersAreFollowed)
{
    TempDir elsewhere;
    writeHostFile(elsewhere / "outside.txt", patternBytes(12, 3));
    fs::create_symlink(elsewhere / "outside.txt", source / "linked file.txt");
    fs::create_symlink(elsewhere.path(), source / "linked folder");
    const trees::CopyReport report = copy();
    EXPECT_TRUE(report.skipped.empty());
    EXPECT_EQ(fsckProblems(image), "");
    const fat::Volume volume(image.string(), fat::Volume::Access::ReadOnly);
    EXPECT_EQ(volume.readFile("./linked file.txt"), patternBytes(12, 3));
    EXPECT_EQ(volume.readFile("./linked folder/outside.txt"), patternBytes(12, 3));
}

// Outputs of the build inside the folder are known by device and inode, so a second name for
// the same file is skipped too.
TEST_F(Skips, FilesTheCallerNamesAreSkippedUnderEveryName)
{
    writeHostFile(source / "folder/fat16_image.img", patternBytes(64, 3));
    fs::create_hard_link(source / "folder/fat16_image.img", source / "another name.img");
    struct stat st {};
    ASSERT_EQ(::stat((source / "folder/fat16_image.img").c_str(), &st), 0);
    writeTemplate(image);
    trees::CopyReport report;
    {
        fat::Volume volume(image.string(), fat::Volume::Access::ReadWrite);
        report = trees::copyTree(source.path(), volume, {{fat::HostFileId{st.st_dev, st.st_ino}, "an output"}});
    }
    ASSERT_EQ(report.skipped.size(), 2u);
    EXPECT_EQ(report.skipped[0].hostPath, (source / "another name.img").string());
    EXPECT_EQ(report.skipped[1].hostPath, (source / "folder/fat16_image.img").string());
    EXPECT_EQ(report.skipped[1].reason, "an output");
    EXPECT_EQ(fsckProblems(image), "");
    const fat::Volume volume(image.string(), fat::Volume::Access::ReadOnly);
    EXPECT_EQ(engineTree(volume), (std::set<std::string>{"System Volume Information/",
                                                         "System Volume Information/IndexerVolumeGuid",
                                                         "System Volume Information/WPSettings.dat", "folder/",
                                                         "folder/inner.txt", "kept.txt"}));
}

TEST_F(Skips, ImageInsideTheSourceIsNotCopiedIntoItself)
{
    image = source / "fat16_image.bin";   // the product writes the image where the chooser starts
    expectOneSkip(image, "image file being written");
}

} // namespace
