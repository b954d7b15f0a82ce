// The host tree a build reads once: what each of its entries costs, and the loops that links
// make, which the build, the check before it and the window's preview all leave alone alike.
#include "FatTestSupport.h"

#include "HostFolder.h"
#include "HostTree.h"
#include "TreeCheck.h"
#include "TreeCopy.h"
#include "TreeListing.h"
#include "Volume.h"

#include <gtest/gtest.h>

#include <malloc.h>
#include <unistd.h>

namespace {

using namespace fattest;

// What the process holds from the allocator, as the allocator counts it.
std::size_t heldBytes()
{
    const struct mallinfo2 info = ::mallinfo2();
    return info.uordblks + info.hblkhd;
}

// A tree of thousands of files is held whole while it is copied: each entry keeps only what the
// build uses of it, not the host's whole status.
TEST(HostTreeMemory, AnEntryHoldsLittleBesideItsName)
{
    constexpr std::size_t folders = 20, filesPerFolder = 100, entries = folders * (filesPerFolder + 1);
    TempDir work;
    const fs::path source = work / "many";
    for (std::size_t folder = 0; folder < folders; ++folder) {
        for (std::size_t file = 0; file < filesPerFolder; ++file)   // names short enough to live in their strings
            writeHostFile(source / ("folder" + std::to_string(folder)) / ("file" + std::to_string(file) + ".txt"), {'x'});
    }
    const std::size_t before = heldBytes();
    const trees::host::HostTree tree(source.string());
    const std::size_t held = heldBytes() - before;
    // Beside the name's own string: its status, its kind and how it was listed, where it leads.
    constexpr std::size_t bytesBesideTheName = 96;
    const std::size_t bound = entries * (sizeof(std::string) + bytesBesideTheName) + folders * 256;
    EXPECT_LE(held, bound) << held / entries << " bytes an entry";
    EXPECT_EQ(tree.root().listing().size(), folders);
}

struct LoopCase
{
    std::string name;
    std::string link;     // made in the tree, relative to it
    std::string target;   // what the link holds
    std::string reason;   // the reason of the copy's "Skipped" line
    // The preview's lines: the link's own, and below it only when the listing, which keeps the
    // host's order, meets the link before the folder it leads to.
    std::size_t previewLines;
};

void PrintTo(const LoopCase &row, std::ostream *out)
{
    *out << row.name;
}

const std::string leadsBack = "symbolic link loop: it leads back to a folder that contains it";

class LinkLoops : public ::testing::TestWithParam<LoopCase>
{
protected:
    // tree/a/file.txt, tree/c/, tree/file.txt, and the link; the image lies beside the tree.
    void SetUp() override
    {
        writeHostFile(tree / "a" / "file.txt", {'a'});
        fs::create_directories(tree / "c");
        writeHostFile(tree / "file.txt", {'f'});
        ASSERT_EQ(::symlink(GetParam().target.c_str(), (tree / GetParam().link).c_str()), 0);
        writeTemplate(image);
    }

    TempDir work;
    const fs::path tree = work / "tree";
    const fs::path image = work / "image.bin";
};

TEST_P(LinkLoops, AreSkippedByTheBuildAndNotListedBelowByThePreview)
{
    const LoopCase &row = GetParam();
    const std::string linkPath = (tree / row.link).string();
    const trees::host::HostTree hostTree(tree.string());
    trees::CopyReport report;
    {
        fat::Volume volume(image.string(), fat::Volume::Access::ReadWrite);
        EXPECT_TRUE(trees::checkTree(hostTree, volume).empty());
        report = trees::copyTree(tree, volume, {}, {}, nullptr, &hostTree);
        volume.close();
    }
    ASSERT_EQ(report.skipped.size(), 1u);
    EXPECT_EQ(report.skipped[0].hostPath, linkPath);
    EXPECT_EQ(report.skipped[0].reason, row.reason);
    std::set<std::string> copied = mtoolsTree(image);
    copied.erase(copied.begin(), copied.lower_bound("a"));   // the template's own
    EXPECT_EQ(copied, (std::set<std::string>{"a/", "a/file.txt", "c/", "file.txt"}));

    // The copy meets the loop alike without the tree read before.
    writeTemplate(image);
    fat::Volume volume(image.string(), fat::Volume::Access::ReadWrite);
    const trees::CopyReport alone = trees::copyTree(tree, volume);
    ASSERT_EQ(alone.skipped.size(), 1u);
    EXPECT_EQ(alone.skipped[0].reason, row.reason);

    std::vector<std::string> lines;
    const trees::TreeListing preview(&trees::HostFolder::entries, [&lines](const std::string &line) { lines.push_back(line); });
    const std::string root = trees::HostFolder::canonicalPath(tree.string());
    EXPECT_EQ(preview.list(root, {}, root), 0u);
    EXPECT_EQ(lines.size(), row.previewLines);
}

INSTANTIATE_TEST_SUITE_P(
    Links, LinkLoops,
    ::testing::Values(LoopCase{"ToTheFolderHoldingTheTree", "c/up", "../..", leadsBack, 5},
                      LoopCase{"ToAFolderCopiedAlready", "b", "a",
                               "symbolic link loop: it leads to a folder already copied by another path", 6}),
    [](const ::testing::TestParamInfo<LoopCase> &param) { return param.param.name; });

} // namespace
