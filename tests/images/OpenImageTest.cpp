// Every kind of image the readers take, opened once: what it is, its sector size, and the regions
// its volumes lie in; and the FAT partition of a disk that a --partition name picks.
#include "FatTestSupport.h"
#include "OpenImage.h"
#include "PartitionChoice.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

using namespace fattest;

// 64 bits wide, so offsets and sizes multiplied by it are computed in 64 bits.
constexpr std::uint64_t MiB = 1024 * 1024;

// Takes SOURCE_DATE_EPOCH out of the environment so that a value set outside the tests does not
// reach the tool. The arguments are appended as they are, so callers quote paths themselves. A
// failed ASSERT returns from this helper only; its caller carries on with the failure recorded.
void runCli(const std::string &arguments)
{
    const ToolResult result = runTool("env -u SOURCE_DATE_EPOCH " + quoted(TARNWICK_CLI) + " " + arguments);
    ASSERT_EQ(result.exitCode, 0) << arguments << "\n" << result.output;
}

std::string q(const fs::path &path)
{
    return quoted(path.string());
}

void writeAt(const fs::path &file, std::uint64_t offset, const Bytes &bytes)
{
    // Opening for both reading and writing keeps the existing bytes, where writing alone would
    // truncate the file. The file must already exist.
    std::fstream out(file, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(static_cast<std::streamoff>(offset));
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << file;
}

// The images, made once for every test: building the disks takes a few runs of tarnwick-cli.
class Images
{
public:
    // The static is built on the first call and shared afterwards. The test tables hold only file
    // names, so no image is built until a test runs.
    static const Images &get()
    {
        static const Images images;
        return images;
    }
    fs::path operator/(const std::string &name) const { return work / name; }

private:
    // The order matters: the cut disk is copied from gpt512.img, and the oversized one takes its
    // boot sector from fat16.img. The sizes, labels and names given here are repeated in the
    // expected regions below, so a change needs making in both places.
    Images()
    {
        const fs::path folder = work / "tree";
        writeHostFile(folder / "readme.txt", patternBytes(3000, 1));
        writeHostFile(folder / "docs" / "notes.txt", patternBytes(200, 2));
        const std::string tree = q(folder) + " -o ";
        runCli("bin " + tree + q(work / "fat12.img") + " --size 1M --fat 12 --label SMALL");
        runCli("bin " + tree + q(work / "fat16.img") + " --size 16M --fat 16 --label MIDDLE");
        runCli("bin " + tree + q(work / "fat32.img") + " --size 64M --fat 32 --label LARGE");
        runCli("bin " + tree + q(work / "fat4k.img") + " --size 8M --fat 12 --sector-size 4096 --fats 1 --label FLASH");
        // Given neither a size nor a label; the matching row expects a FAT16 volume labelled "NO
        // NAME" that starts 64 bytes into the firmware file.
        runCli("img " + tree + q(work / "firmware.img") + " --bin " + q(work / "firmware.bin"));
        // Both table kinds are made with both sector sizes. In each disk the first partition runs
        // from 1 MiB to 9 MiB and the second from 9 MiB to 10 MiB.
        for (const char *const sectorText : {"512", "4096"}) {
            const std::string sectors = sectorText;
            runCli("disk -o " + q(work / ("mbr" + sectors + ".img")) + " --table mbr --sector-size " + sectors
                   + " --part folder=" + q(folder) + ",type=fat,size=8M,fat=12,label=BOOT --part type=linux,size=1M");
            runCli("disk -o " + q(work / ("gpt" + sectors + ".img")) + " --table gpt --sector-size " + sectors
                   + " --part folder=" + q(folder) + ",type=esp,size=8M,fat=12,label=EFI,name=boot"
                   + " --part type=linux,size=1M,name=root");
        }
        // Cut inside the first partition: the second lies wholly past the disk's end.
        fs::copy_file(work / "gpt512.img", work / "gpt-cut.img");
        // The first partition starts at 1 MiB, so 4 MiB of its 8 remain; the second would start at
        // 9 MiB.
        fs::resize_file(work / "gpt-cut.img", 5 * MiB);
        // The FAT16 volume's boot sector, which claims 16 MiB, in a partition of 1 MiB.
        runCli("disk -o " + q(work / "oversized.img") + " --table mbr --part type=linux,size=1M --part type=linux,size=1M");
        const Bytes boot = readHostFile(work / "fat16.img");
        // Only the boot sector is copied, to the start of the first partition. The table still
        // calls that partition "linux", so the test shows that FAT is recognised by content, not
        // by the table's type.
        writeAt(work / "oversized.img", MiB, Bytes(boot.begin(), boot.begin() + 512));
        // An MBR whose two partitions overlap.
        Bytes overlapping(4 * MiB, 0);
        // Fills one 16-byte entry of the MBR partition table, which starts at byte 446: the type
        // at byte 4, the first sector at 8 and the sector count at 12, both little-endian. A start
        // of 3000 is 0xBB8 and is stored as B8 0B 00 00.
        const auto entry = [&overlapping](std::size_t slot, std::uint32_t start, std::uint32_t sectors) {
            std::uint8_t *at = &overlapping[446 + 16 * slot];
            at[4] = 0x83;
            for (int i = 0; i < 4; ++i) {
                at[8 + i] = static_cast<std::uint8_t>(start >> (8 * i));
                at[12 + i] = static_cast<std::uint8_t>(sectors >> (8 * i));
            }
        };
        entry(0, 2048, 2048);
        // The first entry covers sectors 2048 to 4095, so a start at 3000 falls inside it. Both
        // end within the 8192 sectors of the 4 MiB file, so neither runs past the end.
        entry(1, 3000, 2048);
        // The signature that marks the sector as an MBR; without it the entries would not be read
        // as a partition table.
        overlapping[510] = 0x55;
        overlapping[511] = 0xAA;
        writeHostFile(work / "overlapping.img", overlapping);
        writeHostFile(work / "notes.txt", patternBytes(3000, 3));
        // A disk of three FAT partitions, two of the same type, and one that holds none.
        runCli("disk -o " + q(work / "several.img") + " --table gpt --part folder=" + q(folder)
               + ",type=esp,size=2M,fat=12,label=EFI,name=boot --part type=linux,size=1M,name=root --part folder="
               + q(folder) + ",type=fat,size=2M,fat=12,label=DATA,name=data --part folder=" + q(folder)
               + ",type=fat,size=2M,fat=12,label=LOGS");
    }

    TempDir work;
};

// What a region is expected to be; `length` 0 stands for the rest of the file after `offset`.
struct Region
{
    // Lets the tables write a region as a plain braced list and leave out the two flags, which are
    // false for most regions.
    Region(std::uint64_t offset_, std::uint64_t length_, std::uint32_t sectorSize_, unsigned number_,
           std::string typeName_, std::string name_, std::optional<fat::FatType> fatWidth_, std::string label_,
           bool cutShort_ = false, bool claimsMore_ = false)
        : offset(offset_), length(length_), sectorSize(sectorSize_), number(number_), typeName(std::move(typeName_)),
          name(std::move(name_)), fatWidth(fatWidth_), label(std::move(label_)), cutShort(cutShort_),
          claimsMore(claimsMore_)
    {
    }

    std::uint64_t offset;
    std::uint64_t length;
    std::uint32_t sectorSize;
    unsigned number;              // 0: not a partition
    std::string typeName, name;
    // Empty where no FAT volume is expected to be found in the region.
    std::optional<fat::FatType> fatWidth;
    std::string label;
    // The partition runs past the end of the disk file.
    bool cutShort;
    // The volume's boot sector states a larger size than the region has.
    bool claimsMore;
};

struct ImageCase
{
    ImageCase(std::string file_, std::optional<std::uint32_t> sectorHint_, images::ImageKind kind_,
              std::uint32_t sectorSize_, std::vector<Region> regions_,
              std::optional<fat::ErrorKind> refused_ = std::nullopt)
        : file(std::move(file_)), sectorHint(sectorHint_), kind(kind_), sectorSize(sectorSize_),
          regions(std::move(regions_)), refused(refused_)
    {
    }

    std::string file;
    // Empty leaves openImage to work out the sector size; a value is passed on as the user's
    // choice.
    std::optional<std::uint32_t> sectorHint;
    images::ImageKind kind;
    std::uint32_t sectorSize;
    std::vector<Region> regions;
    std::optional<fat::ErrorKind> refused;   // opening it throws this kind instead
};

// GoogleTest finds this by argument type and names the file in its messages instead of dumping the
// object's bytes.
void PrintTo(const ImageCase &row, std::ostream *out)
{
    *out << row.file;
}

class OpenImage : public ::testing::TestWithParam<ImageCase>
{
};

// A row either expects a refusal, and then only the error's kind is compared, or describes the
// opened image in full. Its kind and totals come first, then every region in order.
TEST_P(OpenImage, TellsTheKindAndHandsOutBoundedRegions)
{
    const ImageCase &row = GetParam();
    const fs::path path = Images::get() / row.file;
    if (row.refused) {
        try {
            images::openImage(path.string(), {row.sectorHint});
            // Reached only if nothing was thrown, so an image that should be refused but opens is
            // a failure.
            FAIL() << "opened";
        } catch (const fat::Error &e) {
            EXPECT_EQ(e.kind(), *row.refused) << e.what();
        }
        return;
    }
    const images::OpenedImage image = images::openImage(path.string(), {row.sectorHint});
    EXPECT_EQ(image.kind, row.kind) << images::kindName(image.kind);
    EXPECT_EQ(image.sectorSize, row.sectorSize);
    EXPECT_EQ(image.fileBytes, fs::file_size(path));
    // A partition table is present exactly when the image is a disk.
    EXPECT_EQ(image.isDisk(), image.table.has_value());
    EXPECT_EQ(image.firmware.has_value(), row.kind == images::ImageKind::Firmware);
    // An ASSERT, because the loop below indexes both lists by the same number.
    ASSERT_EQ(image.regions.size(), row.regions.size());
    for (std::size_t i = 0; i < row.regions.size(); ++i) {
        SCOPED_TRACE("region " + std::to_string(i));
        const Region &want = row.regions[i];
        const images::ImageRegion &got = image.regions[i];
        // For firmware.img the row says 0, so the expected length is the file's size less the 64
        // bytes before the volume. A cut partition keeps the full length its table gives, not what
        // the file still holds.
        const std::uint64_t length = want.length ? want.length : image.fileBytes - want.offset;
        EXPECT_EQ(got.offset, want.offset);
        EXPECT_EQ(got.length, length);
        EXPECT_EQ(got.sectorSize, want.sectorSize);
        EXPECT_EQ(got.content.fatWidth, want.fatWidth);
        EXPECT_EQ(got.content.label, want.label);
        EXPECT_EQ(got.cutShort(), want.cutShort);
        EXPECT_EQ(got.claimsMoreThanHeld(), want.claimsMore);
        // The range a volume is opened on: a bare volume's file is bounded by its end alone.
        EXPECT_EQ(got.range.offset, want.offset);
        if (row.kind == images::ImageKind::FatVolume || row.kind == images::ImageKind::Unknown)
            EXPECT_FALSE(got.range.length);
        else
            EXPECT_EQ(got.range.length, length);
        // Number 0 in the row means no partition. Stopping here on a mismatch keeps the checks
        // below from comparing against the wrong kind of region.
        ASSERT_EQ(got.partition.has_value(), want.number != 0);
        if (got.partition) {
            EXPECT_EQ(got.partition->number, want.number);
            EXPECT_EQ(got.partition->typeName, want.typeName);
            EXPECT_EQ(got.partition->name, want.name);
        }
    }
}

using fat::FatType;
using images::ImageKind;

// Offset in MiB; the 8 MiB size and FAT12 match the first --part of the four table disks. An
// offset of 1 gives byte 1048576 and length 8388608.
Region fatPartition(std::uint64_t offset, std::uint32_t sectors, unsigned number, const std::string &type,
                    const std::string &name, const std::string &label)
{
    return Region(offset * MiB, 8 * MiB, sectors, number, type, name, FatType::Fat12, label);
}

// The companion for the 1 MiB "linux" partition, which holds no FAT and therefore has no label.
Region otherPartition(std::uint64_t offset, std::uint32_t sectors, unsigned number, const std::string &type,
                      const std::string &name)
{
    return Region(offset * MiB, MiB, sectors, number, type, name, std::nullopt, "");
}

// The row that gives mbr4096.img a hint of 512 shows what a wrong sector size does. The table
// stores the start as 1 MiB / 4096 = sector 256 and the length as 2048 sectors. Read with 512-byte
// sectors they become byte 131072 and 1 MiB, where no volume begins, so the FAT type and label are
// expected to be empty.
INSTANTIATE_TEST_SUITE_P(
    Kinds, OpenImage,
    ::testing::Values(
        ImageCase{"fat12.img", {}, ImageKind::FatVolume, 512, {{0, MiB, 512, 0, "", "", FatType::Fat12, "SMALL"}}},
        ImageCase{"fat16.img", {}, ImageKind::FatVolume, 512, {{0, 16 * MiB, 512, 0, "", "", FatType::Fat16, "MIDDLE"}}},
        ImageCase{"fat32.img", {}, ImageKind::FatVolume, 512, {{0, 64 * MiB, 512, 0, "", "", FatType::Fat32, "LARGE"}}},
        ImageCase{"fat4k.img", {}, ImageKind::FatVolume, 4096, {{0, 8 * MiB, 4096, 0, "", "", FatType::Fat12, "FLASH"}}},
        ImageCase{"firmware.img", {}, ImageKind::Firmware, 512, {{64, 0, 512, 0, "", "", FatType::Fat16, "NO NAME"}}},
        ImageCase{"mbr512.img", {}, ImageKind::MbrDisk, 512,
                  {fatPartition(1, 512, 1, "fat", "", "BOOT"), otherPartition(9, 512, 2, "linux", "")}},
        ImageCase{"mbr4096.img", {}, ImageKind::MbrDisk, 4096,
                  {fatPartition(1, 4096, 1, "fat", "", "BOOT"), otherPartition(9, 4096, 2, "linux", "")}},
        // The user's word wins over the guess, even where it is wrong.
        ImageCase{"mbr4096.img", 512, ImageKind::MbrDisk, 512,
                  {{256 * 512, 2048 * 512, 512, 1, "fat", "", std::nullopt, ""},
                   {2304 * 512, 256 * 512, 512, 2, "linux", "", std::nullopt, ""}}},
        ImageCase{"gpt512.img", {}, ImageKind::GptDisk, 512,
                  {fatPartition(1, 512, 1, "esp", "boot", "EFI"), otherPartition(9, 512, 2, "linux", "root")}},
        ImageCase{"gpt4096.img", {}, ImageKind::GptDisk, 4096,
                  {fatPartition(1, 4096, 1, "esp", "boot", "EFI"), otherPartition(9, 4096, 2, "linux", "root")}},
        ImageCase{"gpt-cut.img", {}, ImageKind::GptDisk, 512,
                  {{MiB, 8 * MiB, 512, 1, "esp", "boot", FatType::Fat12, "EFI", true},
                   {9 * MiB, MiB, 512, 2, "linux", "root", std::nullopt, "", true}}},
        ImageCase{"oversized.img", {}, ImageKind::MbrDisk, 512,
                  {{MiB, MiB, 512, 1, "linux", "", FatType::Fat16, "MIDDLE", false, true},
                   otherPartition(2, 512, 2, "linux", "")}},
        ImageCase{"notes.txt", {}, ImageKind::Unknown, 0, {{0, 3000, 0, 0, "", "", std::nullopt, ""}}},
        ImageCase{"overlapping.img", {}, ImageKind::Unknown, 0, {}, fat::ErrorKind::DamagedTable},
        // A sector size is a disk's: a volume given one is refused, a firmware image ignores it.
        ImageCase{"fat16.img", 4096, ImageKind::Unknown, 0, {}, fat::ErrorKind::WrongType},
        ImageCase{"firmware.img", 4096, ImageKind::Firmware, 512, {{64, 0, 512, 0, "", "", FatType::Fat16, "NO NAME"}}}),
    [](const ::testing::TestParamInfo<ImageCase> &row) {
        // Test names must be unique and may hold only letters, digits and underscores. The index
        // keeps apart rows that use the same file, and the loop replaces the rest: "0_fat12.img"
        // becomes "0_fat12_img".
        std::string name = std::to_string(row.index) + "_" + row.param.file;
        for (char &c : name)
            if (!std::isalnum(static_cast<unsigned char>(c)))
                c = '_';
        return name;
    });

struct ChoiceCase
{
    ChoiceCase(std::string file_, images::PartitionChoice choice_, unsigned number_,
               std::optional<fat::ErrorKind> refused_ = std::nullopt, std::string says_ = {})
        : file(std::move(file_)), choice(std::move(choice_)), number(number_), refused(refused_), says(std::move(says_))
    {
    }

    std::string file;
    images::PartitionChoice choice;
    unsigned number;                         // the partition chosen
    std::optional<fat::ErrorKind> refused;   // or the refusal, naming the image, and how its sentence ends
    std::string says;
};

// Shows the name asked for but not the choice's flag, so two rows that differ only in the flag
// print alike.
void PrintTo(const ChoiceCase &row, std::ostream *out)
{
    *out << row.file << " --partition '" << row.choice.wanted << "'";
}

class ChooseFatPartition : public ::testing::TestWithParam<ChoiceCase>
{
};

// Success and refusal share one body: a choice where a refusal was expected fails in the try
// block, and an error where a choice was expected fails in the catch.
TEST_P(ChooseFatPartition, PicksTheOneNamedOrSaysWhichThereAre)
{
    const ChoiceCase &row = GetParam();
    const std::string path = (Images::get() / row.file).string();
    // Kept in a named variable because the chosen region is only a reference and is read after the
    // call.
    const images::OpenedImage image = images::openImage(path);
    try {
        const images::ImageRegion &chosen = images::chooseFatPartition(image, row.choice);
        ASSERT_FALSE(row.refused) << "chose partition " << chosen.partition->number;
        EXPECT_EQ(chosen.partition->number, row.number);
        EXPECT_TRUE(chosen.holdsFat());
    } catch (const fat::Error &e) {
        ASSERT_TRUE(row.refused) << e.what();
        EXPECT_EQ(e.kind(), *row.refused) << e.what();
        const std::string sentence = e.what();
        // The path depends on the temporary folder, so it is searched for separately and only the
        // fixed end of the sentence is compared.
        EXPECT_NE(sentence.find(path), std::string::npos) << sentence;
        // Guards the subtraction below: with a sentence shorter than the expected ending, the
        // unsigned result would wrap round and substr would throw.
        ASSERT_GE(sentence.size(), row.says.size()) << sentence;
        EXPECT_EQ(sentence.substr(sentence.size() - row.says.size()), row.says);
    }
}

// Number 2 is left out because it holds no FAT.
const std::string fatPartitionsAre = " is a disk image; its FAT partitions are 1, 3, 4";

// Names match whatever their case, so "logs" finds the label LOGS, and "data" fits both label and
// name of partition 3 yet counts as one match. An empty name with the flag set picks the only FAT
// partition and is refused when there are several; without the flag it is refused even for one. In
// gpt-cut.img the disk ends at 5 MiB and the partition starts at 1 MiB, which leaves the 4194304
// bytes in the message.
INSTANTIATE_TEST_SUITE_P(
    Names, ChooseFatPartition,
    ::testing::Values(
        ChoiceCase{"several.img", {"3", false}, 3},
        ChoiceCase{"several.img", {"esp", true}, 1},
        ChoiceCase{"several.img", {"ESP", true}, 1},
        ChoiceCase{"several.img", {"boot", true}, 1},    // GPT name
        ChoiceCase{"several.img", {"logs", true}, 4},    // volume label, as typed
        ChoiceCase{"several.img", {"data", true}, 3},    // label and name of the same one
        ChoiceCase{"mbr512.img", {"", true}, 1},         // the only FAT partition
        ChoiceCase{"several.img", {"", false}, 0, fat::ErrorKind::NotFound, fatPartitionsAre + ": name one with --partition N"},
        ChoiceCase{"several.img", {"", true}, 0, fat::ErrorKind::NotFound, fatPartitionsAre + ": name one with --partition N"},
        ChoiceCase{"mbr512.img", {"", false}, 0, fat::ErrorKind::NotFound,
                   " is a disk image; its FAT partitions are 1: name one with --partition N"},
        ChoiceCase{"several.img", {"2", false}, 0, fat::ErrorKind::NotFound, fatPartitionsAre + ", not 2"},
        ChoiceCase{"several.img", {"root", true}, 0, fat::ErrorKind::NotFound, fatPartitionsAre + ", not root"},
        ChoiceCase{"oversized.img", {"", true}, 1},
        ChoiceCase{"gpt-cut.img", {"1", false}, 0, fat::ErrorKind::DamagedVolume,
                   " is cut short: the disk holds only 4194304 of its 8388608 bytes"}),
    [](const ::testing::TestParamInfo<ChoiceCase> &row) { return "case" + std::to_string(row.index); });

// "fat" is the type of partitions 3 and 4. Partition 1 holds FAT as well, but its type is "esp",
// so it is not listed. An ambiguous name is BadUsage, unlike the NotFound given when nothing fits.
TEST(ChooseFatPartition, ANameThatFitsSeveralIsRefusedNamingThem)
{
    const std::string path = (Images::get() / "several.img").string();
    try {
        images::chooseFatPartition(images::openImage(path), {"fat", true});
        FAIL() << "chose one";
    } catch (const fat::Error &e) {
        EXPECT_EQ(e.kind(), fat::ErrorKind::BadUsage);
        EXPECT_EQ(std::string(e.what()), "--partition fat fits partitions 3, 4 of " + path + ": name one by its number");
    }
}

} // namespace
