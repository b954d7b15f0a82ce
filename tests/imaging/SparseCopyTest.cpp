// The copier that puts a volume into a disk image's partition and a template under a new volume:
// it hands over the bytes that hold data and nothing else, so holes and zeros stay holes.
#include "Error.h"
#include "SparseCopy.h"
#include "StagedImage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
constexpr std::uint64_t MiB = 1024 * 1024;

struct Piece
{
    std::uint64_t offset;
    std::uint64_t length;
    char byte;   // written as is, zeros too: zeros written are data to the system, not a hole
};

struct CopyCase
{
    const char *name;
    std::uint64_t size;
    std::vector<Piece> pieces;
    std::uint64_t atOffset;       // where the copy lands in its target
    std::uint64_t mostHandedOver; // what a copy that skips holes and zero blocks hands over at most
};

// A row is named by its name in test output, not by its bytes.
void PrintTo(const CopyCase &row, std::ostream *out)
{
    *out << row.name;
}

class SparseCopy : public testing::TestWithParam<CopyCase>
{
protected:
    void SetUp() override
    {
        folder = fs::temp_directory_path() / ("tarnwick-sparse-" + std::to_string(::getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    void TearDown() override { fs::remove_all(folder); }

    // The source file as the case has it, and the same bytes in memory.
    std::vector<std::uint8_t> makeSource(const CopyCase &c, const fs::path &path) const
    {
        std::vector<std::uint8_t> expected(c.size, 0);
        {
            std::ofstream out(path, std::ios::binary);
        }
        fs::resize_file(path, c.size);
        std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
        for (const Piece &piece : c.pieces) {
            const std::string bytes(piece.length, piece.byte);
            file.seekp(static_cast<std::streamoff>(piece.offset));
            file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            std::fill_n(expected.begin() + static_cast<std::ptrdiff_t>(piece.offset), piece.length,
                        static_cast<std::uint8_t>(piece.byte));
        }
        return expected;
    }

    fs::path folder;
};

TEST_P(SparseCopy, HandsOverTheSameBytesWithoutHolesOrZeroBlocks)
{
    const CopyCase &c = GetParam();
    const fs::path source = folder / "source.bin";
    const std::vector<std::uint8_t> expected = makeSource(c, source);

    std::vector<std::uint8_t> target(c.atOffset + c.size, 0);
    std::uint64_t handedOver = 0;
    imaging::InputFile input(source.string());
    const std::uint64_t written = imaging::copySparse(
        input, c.atOffset, [&](std::uint64_t at, const std::uint8_t *bytes, std::size_t length) {
            ASSERT_GE(at, c.atOffset);
            ASSERT_LE(at + length, target.size());
            EXPECT_FALSE(std::all_of(bytes, bytes + length, [](std::uint8_t b) { return b == 0; }))
                << "a block of zeros was handed over at " << at;
            std::copy(bytes, bytes + length, target.begin() + static_cast<std::ptrdiff_t>(at));
            handedOver += length;
        });
    EXPECT_EQ(written, handedOver);
    EXPECT_LE(written, c.mostHandedOver);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), target.begin() + static_cast<std::ptrdiff_t>(c.atOffset)));
}

// The template's copy under a new volume: the same bytes, and the file no larger on the disk than
// the data it holds (with a block of slack per piece).
TEST_P(SparseCopy, CopiedFileKeepsItsHoles)
{
    const CopyCase &c = GetParam();
    const fs::path source = folder / "source.bin", copy = folder / "copy.bin";
    const std::vector<std::uint8_t> expected = makeSource(c, source);
    imaging::copyKeepingHoles(source.string(), copy.string());

    std::ifstream in(copy, std::ios::binary);
    const std::vector<std::uint8_t> copied((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(copied, expected);
    struct stat st {};
    ASSERT_EQ(::stat(copy.c_str(), &st), 0);
    EXPECT_LE(static_cast<std::uint64_t>(st.st_blocks) * 512, c.mostHandedOver + (c.pieces.size() + 1) * 64 * 1024);
}

INSTANTIATE_TEST_SUITE_P(
    Sources, SparseCopy,
    testing::Values(
        CopyCase{"empty_file", 0, {}, 0, 0},
        CopyCase{"only_a_hole", 6 * MiB, {}, 0, 0},
        CopyCase{"data_between_holes", 9 * MiB, {{0, 4096, 'a'}, {5 * MiB, 4096, 'b'}}, 0, 2 * MiB},
        CopyCase{"written_zeros_inside_data", 3 * MiB, {{0, MiB, 'a'}, {MiB, MiB, 0}, {2 * MiB, MiB, 'c'}}, 0, 2 * MiB},
        CopyCase{"data_to_the_last_byte", 2 * MiB + 1, {{2 * MiB, 1, 'z'}}, 0, MiB},
        CopyCase{"at_an_offset_in_the_target", 3 * MiB, {{MiB + 7, 100, 'q'}}, 5 * MiB + 512, MiB}),
    [](const testing::TestParamInfo<CopyCase> &row) { return std::string(row.param.name); });

TEST(SparseCopyRefusal, ASourceThatCannotBeReadLeavesTheTargetAsItWas)
{
    const fs::path folder = fs::temp_directory_path() / ("tarnwick-sparse-refusal-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder / "a folder");
    const fs::path target = folder / "target.bin";
    std::ofstream(target) << "old";
    struct Refusal
    {
        fs::path source;
        fat::ErrorKind kind;
        std::string sentence;
    };
    const Refusal refusals[] = {
        {folder / "missing.bin", fat::ErrorKind::HostIo,
         "cannot read " + (folder / "missing.bin").string() + ": No such file or directory"},
        {folder / "a folder", fat::ErrorKind::WrongType, (folder / "a folder").string() + " is not a regular file"},
    };
    for (const Refusal &refusal : refusals) {
        try {
            imaging::copyKeepingHoles(refusal.source.string(), target.string());
            ADD_FAILURE() << refusal.source << " was copied";
        } catch (const fat::Error &e) {
            EXPECT_EQ(e.kind(), refusal.kind);
            EXPECT_EQ(std::string(e.what()), refusal.sentence);
        }
        std::ifstream in(target);
        std::string content;
        in >> content;
        EXPECT_EQ(content, "old");
    }
    fs::remove_all(folder);
}

} // namespace
