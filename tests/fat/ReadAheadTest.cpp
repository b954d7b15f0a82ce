// The second thread that reads a tree's small files before the copy comes to them: it must hand
// each file to the copy exactly as the copy would have read it, and leave every file it did not
// read to the copy, whatever the copy asks for and in whatever the tree holds.
#include "FatTestSupport.h"

#include "TreeReadAhead.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using namespace fattest;

constexpr std::uint64_t largest = 64 * 1024;

std::optional<Bytes> bytesOf(std::optional<trees::host::ReadAheadFile> file)
{
    if (!file)
        return std::nullopt;
    Bytes bytes(file->size());
    EXPECT_EQ(file->read(bytes.data(), bytes.size()), bytes.size());
    return bytes;
}

// "a b" sorts after the folder "a" but before "a/x" would as a plain text (' ' < '/'): the copy
// visits the whole folder "a" first, and so must the reader.
class ReadAhead : public ::testing::Test
{
protected:
    void SetUp() override
    {
        writeHostFile(root / "a" / "x", patternBytes(100, 1));
        writeHostFile(root / "a b", patternBytes(200, 2));
        writeHostFile(root / "big", patternBytes(largest + 1, 3));
        writeHostFile(root / "c" / "d" / "e", Bytes{});
        fs::create_directory_symlink("c", root / "link");
        writeHostFile(root / "z", patternBytes(300, 4));
    }
    std::string path(const std::string &relative) const { return root.string() + "/" + relative; }

    TempDir work;
    const fs::path root = work / "tree";
};

TEST_F(ReadAhead, HandsOutEachSmallFileInTheCopysOrderAndNothingElse)
{
    struct Ask
    {
        const char *path;
        std::optional<Bytes> expected;
    };
    const Ask asks[] = {
        {"a/x", patternBytes(100, 1)},
        {"a b", patternBytes(200, 2)},
        {"big", std::nullopt},           // the copy has the system copy it
        {"c/d/e", Bytes{}},
        {"link/d/e", std::nullopt},      // below a link to a folder: the reader stays out
        {"z", patternBytes(300, 4)},
        {"zz", std::nullopt},            // not in the tree
    };
    trees::host::TreeReadAhead readAhead(root.string(), largest);
    for (const Ask &ask : asks)
        EXPECT_EQ(bytesOf(readAhead.take(path(ask.path))), ask.expected) << ask.path;
}

TEST_F(ReadAhead, FilesTheCopyPassesByAreDroppedAndTheRestStillHandedOut)
{
    trees::host::TreeReadAhead readAhead(root.string(), largest);
    EXPECT_EQ(bytesOf(readAhead.take(path("a b"))), patternBytes(200, 2)) << "after the whole folder a";
    EXPECT_FALSE(readAhead.take(path("a/x"))) << "dropped once the copy was past it";
    const std::optional<trees::host::ReadAheadFile> e = readAhead.take(path("c/d/e"));
    ASSERT_TRUE(e);
    EXPECT_EQ(e->status().size, 0u);
    EXPECT_EQ(bytesOf(readAhead.take(path("z"))), patternBytes(300, 4));
}

// The reader holds only a few MiB: here it waits for room after the first file, and an end of
// the build (a failure, say) that never takes a file must still stop it.
TEST(ReadAheadRoom, AReaderWaitingForRoomStopsWithTheBuild)
{
    TempDir work;
    constexpr std::size_t fileSize = 5 * 1024 * 1024;
    for (const char *name : {"1", "2", "3"})
        writeHostFile(work / "tree" / name, patternBytes(fileSize, 7));
    {
        trees::host::TreeReadAhead untouched((work / "tree").string(), fileSize);
    }
    trees::host::TreeReadAhead readAhead((work / "tree").string(), fileSize);
    for (const char *name : {"1", "2", "3"})
        EXPECT_EQ(bytesOf(readAhead.take((work / "tree").string() + "/" + name)), patternBytes(fileSize, 7)) << name;
}

} // namespace
