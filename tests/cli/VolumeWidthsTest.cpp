// Volumes of every FAT width and of sizes from a floppy to 32 GiB, formatted by `bin --size`:
// the engine's test trees go in, and fsck.fat, mtools, 7-Zip and the device's FAT library judge
// them; the device then writes into them and fsck.fat still finds them clean. Their boot sectors
// are compared field by field with those mkfs.fat makes for the same size, width and cluster
// size; --size auto gives the smallest volume that holds the tree; builds are reproducible; and
// every bad option or impossible volume is refused with nothing written.
#include "FatTestSupport.h"
#include "FormatLayout.h"
#include "TreeShapes.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <sys/stat.h>

namespace {

using namespace fattest;

constexpr std::uint64_t KiB = 1024, MiB = 1024 * KiB, GiB = 1024 * MiB;

ToolResult runCli(const std::string &arguments)
{
    return runTool("env -u SOURCE_DATE_EPOCH " + quoted(TARNWICK_CLI) + " " + arguments);
}

std::string q(const fs::path &path)
{
    return quoted(path.string());
}

// One volume shape the judges cover.
struct Format
{
    std::string name;
    std::uint64_t size;
    int width;
    std::optional<std::uint32_t> clusterBytes;   // nothing: the default for the size and width
    // Trees of the engine's tests that need more room than this volume has.
    std::set<std::string> treesTooLarge;
    std::uint32_t sectorBytes = 512;
    unsigned fats = 2;

    std::string options() const
    {
        return "--size " + std::to_string(size) + " --fat " + std::to_string(width)
            + (clusterBytes ? " --cluster-size " + std::to_string(*clusterBytes) : "") + shapeOptions();
    }
    // The sector size and FAT count, named only when they are not the defaults.
    std::string shapeOptions() const
    {
        return (sectorBytes != 512 ? " --sector-size " + std::to_string(sectorBytes) : "")
            + (fats != 2 ? " --fats " + std::to_string(fats) : "");
    }
};

void PrintTo(const Format &format, std::ostream *out)
{
    *out << format.name;
}

// FAT32 needs 65,526 clusters (65,525 is FAT16 to some readers); with 512-byte clusters that is
// the smallest FAT32 volume there is.
constexpr std::uint64_t smallestFat32 = 34089984;
// FAT16 numbers at most 65,524 clusters, so with 32 KiB clusters it ends 64.5 KiB short of 2 GiB:
// at 2 GiB itself the count makes a volume FAT32, and mkfs.fat refuses it too.
constexpr std::uint64_t largestFat16With32KiBClusters = 2147417600;

const std::vector<Format> &formats()
{
    static const std::vector<Format> all{
        {"Fat12_1440K", 1440 * KiB, 12, std::nullopt, {"FilesSpanningManyClusters", "CrowdedFolder"}},
        {"Fat12_4M", 4 * MiB, 12, std::nullopt, {"FilesSpanningManyClusters", "CrowdedFolder"}},
        {"Fat16_16M", 16 * MiB, 16, std::nullopt, {}},
        {"Fat16_512M", 512 * MiB, 16, std::nullopt, {}},
        {"Fat16_2G_32KiBClusters", largestFat16With32KiBClusters, 16, 32768, {}},
        {"Fat32_Smallest", smallestFat32, 32, std::nullopt, {}},
        {"Fat32_260M", 260 * MiB, 32, std::nullopt, {}},
        {"Fat32_4G", 4 * GiB, 32, std::nullopt, {}},
        {"Fat32_32G", 32 * GiB, 32, std::nullopt, {}},
        // 4,096-byte sectors near each width's bounds (16 KiB clusters hold at most 4,084 FAT12
        // clusters in 64 MiB; FAT16 starts above that; FAT32 needs 65,525 clusters of 4 KiB),
        // 2,048-byte sectors, and flash with one FAT.
        {"Fat12_4KSectors_60M", 60 * MiB, 12, std::nullopt, {}, 4096},
        {"Fat16_4KSectors_70M", 70 * MiB, 16, std::nullopt, {}, 4096},
        {"Fat32_4KSectors_260M", 260 * MiB, 32, std::nullopt, {}, 4096},
        {"Fat16_2KSectors_300M", 300 * MiB, 16, std::nullopt, {}, 2048},
        {"Fat12_4KSectors_OneFat_8M", 8 * MiB, 12, std::nullopt, {"CrowdedFolder"}, 4096, 1},
    };
    return all;
}

// The boot sector fields that decide a volume's layout.
struct Geometry
{
    std::map<std::string, std::uint64_t> fields;

    static Geometry of(const fs::path &image)
    {
        Bytes s(512, 0);   // the parameter block lies in the first 512 bytes at any sector size
        std::ifstream in(image, std::ios::binary);
        in.read(reinterpret_cast<char *>(s.data()), 512);
        const auto get16 = [&](std::size_t at) { return std::uint64_t{s[at]} | (std::uint64_t{s[at + 1]} << 8); };
        const auto get32 = [&](std::size_t at) { return get16(at) | (get16(at + 2) << 16); };
        Geometry g;
        auto &f = g.fields;
        f["bytes per sector"] = get16(11);
        f["sectors per cluster"] = s[13];
        f["reserved sectors"] = get16(14);
        f["FATs"] = s[16];
        f["root entries"] = get16(17);
        f["total sectors"] = get16(19) != 0 ? get16(19) : get32(32);
        f["media"] = s[21];
        f["sectors per FAT"] = get16(22) != 0 ? get16(22) : get32(36);
        const bool fat32 = get16(22) == 0;
        const std::uint64_t rootSectors = f["root entries"] * 32 / f["bytes per sector"];
        const std::uint64_t dataStart = f["reserved sectors"] + f["FATs"] * f["sectors per FAT"] + rootSectors;
        f["clusters"] = (f["total sectors"] - dataStart) / f["sectors per cluster"];
        f["data start aligned to a cluster"] = dataStart % f["sectors per cluster"] == 0;
        f["extended signature"] = s[fat32 ? 66 : 38];
        if (fat32) {
            f["root cluster"] = get32(44);
            f["FSInfo sector"] = get16(48);
            f["backup boot sector"] = get16(50);
        }
        return g;
    }
};

class FormattedVolumes : public ::testing::TestWithParam<std::tuple<Format, TreeShape>>
{
};

TEST_P(FormattedVolumes, HoldTheTreeAsEveryReaderSeesIt)
{
    const Format &format = std::get<0>(GetParam());
    const TreeShape &shape = std::get<1>(GetParam());
    if (format.treesTooLarge.count(shape.name))
        GTEST_SKIP() << shape.name << " needs more room than " << format.name << " has";
    TempDir source, work;
    shape.make(source.path());
    const fs::path image = work / "volume.img";
    const ToolResult built = runCli("bin " + q(source.path()) + " -o " + q(image) + " " + format.options());
    ASSERT_EQ(built.exitCode, 0) << built.output;
    ASSERT_EQ(fs::file_size(image), format.size);
    const std::set<std::string> expected = hostTree(source.path());

    EXPECT_EQ(fsckProblems(image), "");
    EXPECT_EQ(deviceProblems(image, source.path(), false), "");
    const fat::Volume volume(image.string(), fat::Volume::Access::ReadOnly);
    EXPECT_EQ(static_cast<int>(volume.summary().type), format.width == 12 ? 0 : format.width == 16 ? 1 : 2);
    EXPECT_EQ(engineTree(volume), expected);

    TempDir byMtools, bySevenZip;
    ASSERT_EQ(sevenZipExtract(image, bySevenZip.path()), "");
    EXPECT_EQ(hostTree(bySevenZip.path()), expected);
    if (shape.mtoolsReadsNames) {
        EXPECT_EQ(mtoolsTree(image), expected);
        const fs::path padded = paddedCopy(image);
        const ToolResult copied = runTool("mcopy -s -n -i " + q(padded) + " ::/ " + q(byMtools.path()));
        fs::remove(padded);
        ASSERT_EQ(copied.exitCode, 0) << copied.output;
    }
    for (const std::string &path : expected) {
        if (path.back() == '/')
            continue;
        const Bytes original = readHostFile(source / path);
        EXPECT_EQ(readHostFile(bySevenZip / path), original) << "7-Zip: " << path;
        if (shape.mtoolsReadsNames) {
            EXPECT_EQ(readHostFile(byMtools / path), original) << "mtools: " << path;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Widths, FormattedVolumes, ::testing::Combine(::testing::ValuesIn(formats()), ::testing::ValuesIn(treeShapes())),
    [](const ::testing::TestParamInfo<std::tuple<Format, TreeShape>> &row) {
        return std::get<0>(row.param).name + "_" + std::get<1>(row.param).name;
    });

class EachWidth : public ::testing::TestWithParam<Format>
{
};

// The device makes a folder, creates, appends to, deletes and renames files; every reader then
// sees what it did, and fsck.fat finds nothing wrong (the FSInfo figures included).
TEST_P(EachWidth, TakesTheDevicesWritesAndStaysClean)
{
    if (!deviceJudgeBuiltIn())
        GTEST_SKIP() << "the device's FAT library is left out of this build";
    TempDir source, work;
    writeHostFile(source / "notes.txt", patternBytes(3000, 1));
    writeHostFile(source / "old log.txt", patternBytes(5000, 2));
    writeHostFile(source / "data/readings.csv", patternBytes(7000, 3));
    for (int n = 0; n < 40; ++n)
        writeHostFile(source / "crowded" / ("entry " + std::to_string(100 + n) + " of a crowded folder"),
                      patternBytes(10, static_cast<unsigned>(n)));
    const fs::path image = work / "volume.img";
    const ToolResult built = runCli("bin " + q(source.path()) + " -o " + q(image) + " " + GetParam().options());
    ASSERT_EQ(built.exitCode, 0) << built.output;

    const fs::path expected = makeDeviceChanges(image, source.path(), work.path(), "data/readings.csv",
                                                "moved readings.csv", patternBytes(70000, 10));
    ASSERT_FALSE(HasFailure());

    EXPECT_EQ(fsckProblems(image), "");
    EXPECT_EQ(deviceProblems(image, expected, false), "");
    EXPECT_EQ(mtoolsTree(image), hostTree(expected));
    const fat::Volume volume(image.string(), fat::Volume::Access::ReadOnly);
    for (const std::string &path : hostTree(expected)) {
        if (path.back() != '/') {
            EXPECT_EQ(volume.readFile("./" + path), readHostFile(expected / path)) << path;
        }
    }
}

// What is written is the volume's few structures and the tree; the rest stays a hole in the file.
TEST_P(EachWidth, IsSparseWhereNothingWasWritten)
{
    TempDir source, work;
    writeHostFile(source / "small.txt", patternBytes(100, 1));
    const fs::path image = work / "volume.img";
    ASSERT_EQ(runCli("bin " + q(source.path()) + " -o " + q(image) + " " + GetParam().options()).exitCode, 0);
    struct stat st {};
    ASSERT_EQ(::stat(image.c_str(), &st), 0);
    // Both FATs of a 32 GiB FAT32 volume are 16 MiB; only their first sectors are written.
    EXPECT_LT(static_cast<std::uint64_t>(st.st_blocks) * 512, 2 * MiB);
}

INSTANTIATE_TEST_SUITE_P(Widths, EachWidth, ::testing::ValuesIn(formats()),
                         [](const ::testing::TestParamInfo<Format> &row) { return row.param.name; });

std::uint64_t diskUse(const fs::path &file)
{
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0)
        throw std::runtime_error("cannot examine " + file.string());
    return static_cast<std::uint64_t>(st.st_blocks) * 512;
}

// Whether the file system under `folder` leaves a file's unwritten ranges as holes that take no disk.
bool keepsHoles(const fs::path &folder)
{
    const fs::path probe = folder / "hole probe";
    std::ofstream{probe};
    fs::resize_file(probe, MiB);
    const bool holes = diskUse(probe) < MiB;
    fs::remove(probe);
    return holes;
}

// A volume formatted into a new file reads as zeros wherever nothing was written, so the rest of
// a file's last cluster, and of a folder's, is left as it is: small files in 16 KiB clusters take
// about the disk their bytes fill, not that of their clusters (which would be 4.7 MiB here).
TEST(FreshVolume, SmallFilesInLargeClustersTakeTheDiskOfTheirBytes)
{
    TempDir source, work;
    if (!keepsHoles(work.path()))
        GTEST_SKIP() << "the file system under " << work.path() << " keeps no holes";
    std::uint64_t filledBlocks = 0;
    for (unsigned n = 0; n < 300; ++n) {
        const std::size_t size = n * 97 % 4000 + 1;
        writeHostFile(source / ("folder " + std::to_string(n % 10)) / ("file " + std::to_string(n) + ".bin"),
                      patternBytes(size, n));
        filledBlocks += (size + 4 * KiB - 1) / (4 * KiB) * (4 * KiB);
    }
    const fs::path image = work / "volume.img";
    ASSERT_EQ(runCli("bin " + q(source.path()) + " -o " + q(image) + " --size 32G --fat 32").exitCode, 0);
    ASSERT_EQ(Geometry::of(image).fields["sectors per cluster"], 32u);
    // The margin, 32 blocks of 4 KiB, holds the boot and FSInfo sectors, the FATs' written
    // sectors, the root and a block for each folder's few entries (not its whole cluster).
    EXPECT_LT(diskUse(image), filledBlocks + 128 * KiB);
    EXPECT_EQ(fsckProblems(image), "");
    EXPECT_EQ(mtoolsTree(image), hostTree(source.path()));
}

// The user's blank volume may hold old bytes in its free clusters. The rest of each file's last
// cluster is zeroed over them, small files and large alike, so the clusters in use are the same
// whatever the blank held there.
TEST(UserTemplateWithOldBytes, GivesTheImageOfAClearedOne)
{
    TempDir source, work;
    writeHostFile(source / "small.txt", patternBytes(100, 1));
    writeHostFile(source / "folder/large.bin", patternBytes(100000, 2));
    const fs::path clear = work / "clear.img", used = work / "used.img";
    const ToolResult made = runTool(std::string(MKFS_FAT_PROGRAM) + " -C -F 16 -s 16 " + q(clear) + " 65536");
    ASSERT_EQ(made.exitCode, 0) << made.output;
    fs::copy_file(clear, used);
    Geometry g = Geometry::of(clear);
    const std::uint64_t dataStart = (g.fields["reserved sectors"] + g.fields["FATs"] * g.fields["sectors per FAT"]
                                     + g.fields["root entries"] * 32 / 512) * 512;
    {
        std::fstream data(used, std::ios::binary | std::ios::in | std::ios::out);
        data.seekp(static_cast<std::streamoff>(dataStart));
        const std::string oldBytes(fs::file_size(used) - dataStart, '\xEE');
        data.write(oldBytes.data(), static_cast<std::streamsize>(oldBytes.size()));
    }
    const auto build = [&](const fs::path &blank) {
        const fs::path image = work / ("from " + blank.filename().string());
        const ToolResult built = runTool("SOURCE_DATE_EPOCH=1700000000 " + quoted(TARNWICK_CLI) + " bin "
                                         + q(source.path()) + " -o " + q(image) + " --template " + q(blank));
        EXPECT_EQ(built.exitCode, 0) << built.output;
        Bytes bytes = readHostFile(image);
        bytes.resize(fat::Volume(image.string(), fat::Volume::Access::ReadOnly).extent().usedEnd);
        return bytes;
    };
    const Bytes fromClear = build(clear), fromUsed = build(used);
    EXPECT_GT(fromClear.size(), dataStart + 100000);
    EXPECT_TRUE(fromClear == fromUsed);
}

// mkfs.fat 4.2 formats the same size with the same width and cluster size; the layout matches
// it field by field, except where a difference is listed with its reason.
struct Comparison
{
    Format format;
    std::map<std::string, std::string> differences;   // field -> why
};

void PrintTo(const Comparison &comparison, std::ostream *out)
{
    *out << comparison.format.name;
}

const std::string floppyReason = "mkfs.fat gives the 1440 KiB size the floppy disk's layout (224 root entries, "
                                 "media F0); a formatted volume here is a fixed disk like any other size: 512 "
                                 "root entries and media F8, so its root takes 18 more sectors";
const std::string rootAt32KiBReason = "with clusters larger than 16 KiB mkfs.fat grows the root to a whole cluster "
                                      "(1,024 entries) and the reserved area to 64 sectors; here the root keeps "
                                      "its 512 entries and the reserved area is cut to 32 sectors, which "
                                      "aligns the data region to the cluster all the same";

class AgainstMkfs : public ::testing::TestWithParam<Comparison>
{
};

TEST_P(AgainstMkfs, LaysTheVolumeOutAsMkfsFatDoes)
{
    const Comparison &c = GetParam();
    const Format &format = c.format;
    TempDir work, source;
    const fs::path theirs = work / "mkfs.img", ours = work / "ours.img";
    const std::uint32_t clusterBytes = format.clusterBytes ? *format.clusterBytes : 0;
    const std::uint64_t sector = format.sectorBytes;
    // mkfs.fat cuts a size to whole tracks of 32 sectors here: the smallest FAT32 size is asked
    // for a track larger, so that what it makes is still FAT32.
    const std::uint64_t kibibytes = format.size == smallestFat32 ? 33296 : format.size / KiB;
    const std::string shape = (sector != 512 ? " -S " + std::to_string(sector) : "")
        + (format.fats != 2 ? " -f " + std::to_string(format.fats) : "");
    const ToolResult made = runTool(std::string(MKFS_FAT_PROGRAM) + " -C -F " + std::to_string(format.width) + shape
                                    + (clusterBytes ? " -s " + std::to_string(clusterBytes / sector) : "") + " "
                                    + q(theirs) + " " + std::to_string(kibibytes));
    ASSERT_EQ(made.exitCode, 0) << made.output;
    // mkfs.fat drops the sectors past the last whole track of the geometry it makes up for a file
    // (up to 62 sectors); ours keeps the whole size asked for. Ours is made at their size here.
    const Geometry mkfs = Geometry::of(theirs);
    const std::uint64_t theirSize = mkfs.fields.at("total sectors") * sector;
    if (theirSize < format.size) {
        EXPECT_LE(format.size - theirSize, 62u * sector) << "mkfs.fat cut more than a track";
    }
    const ToolResult built = runCli("bin " + q(source.path()) + " -o " + q(ours) + " --size " + std::to_string(theirSize)
                                    + " --fat " + std::to_string(format.width) + " --cluster-size "
                                    + std::to_string(mkfs.fields.at("sectors per cluster") * sector)
                                    + format.shapeOptions());
    ASSERT_EQ(built.exitCode, 0) << built.output;
    const Geometry here = Geometry::of(ours);
    for (const auto &field : mkfs.fields) {
        const auto reason = c.differences.find(field.first);
        if (reason != c.differences.end()) {
            EXPECT_NE(here.fields.at(field.first), field.second) << field.first << " no longer differs: "
                                                                 << reason->second;
            continue;
        }
        EXPECT_EQ(here.fields.at(field.first), field.second) << field.first;
    }
    EXPECT_EQ(fsckProblems(ours), "");
}

const std::vector<Comparison> &comparisons()
{
    static const std::vector<Comparison> all = [] {
        std::vector<Comparison> list;
        for (const Format &format : formats()) {
            Comparison c{format, {}};
            if (format.name == "Fat12_1440K") {
                c.differences = {{"root entries", floppyReason}, {"media", floppyReason}, {"clusters", floppyReason}};
            } else if (format.name == "Fat16_2G_32KiBClusters") {
                c.differences = {{"root entries", rootAt32KiBReason}, {"reserved sectors", rootAt32KiBReason},
                                 {"clusters", rootAt32KiBReason + "; so one cluster more fits"}};
            }
            list.push_back(c);
        }
        return list;
    }();
    return all;
}

INSTANTIATE_TEST_SUITE_P(Widths, AgainstMkfs, ::testing::ValuesIn(comparisons()),
                         [](const ::testing::TestParamInfo<Comparison> &row) { return row.param.format.name; });

// Without --fat and --cluster-size, the width and cluster size are those mkfs.fat picks.
class DefaultsOfMkfs : public ::testing::TestWithParam<std::uint64_t>
{
};

TEST_P(DefaultsOfMkfs, ChooseTheSameWidthAndClusterSize)
{
    const std::uint64_t size = GetParam();
    TempDir work, source;
    const fs::path theirs = work / "mkfs.img", ours = work / "ours.img";
    const ToolResult made = runTool(std::string(MKFS_FAT_PROGRAM) + " -C " + q(theirs) + " " + std::to_string(size / KiB));
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const ToolResult built = runCli("bin " + q(source.path()) + " -o " + q(ours) + " --size " + std::to_string(size));
    ASSERT_EQ(built.exitCode, 0) << built.output;
    const fat::Volume mkfsVolume(theirs.string(), fat::Volume::Access::ReadOnly);
    const fat::Volume ourVolume(ours.string(), fat::Volume::Access::ReadOnly);
    EXPECT_EQ(ourVolume.summary().type, mkfsVolume.summary().type);
    EXPECT_EQ(ourVolume.summary().sectorsPerCluster, mkfsVolume.summary().sectorsPerCluster);
}

INSTANTIATE_TEST_SUITE_P(Sizes, DefaultsOfMkfs,
                         ::testing::Values(360 * KiB, 1440 * KiB, 2 * MiB, 4 * MiB, 5 * MiB, 8 * MiB, 9 * MiB,
                                           16 * MiB, 128 * MiB, 129 * MiB, 256 * MiB, 257 * MiB, 511 * MiB,
                                           512 * MiB, 8 * GiB, 9 * GiB, 16 * GiB, 17 * GiB, 32 * GiB, 33 * GiB),
                         [](const ::testing::TestParamInfo<std::uint64_t> &row) {
                             return std::to_string(row.param / KiB) + "KiB";
                         });

// With larger sectors mkfs.fat reads its table of cluster sizes by the count of sectors, and the
// defaults here follow it: the same width and sectors per cluster, at the same FAT size.
class DefaultsOfMkfsAtLargerSectors : public ::testing::TestWithParam<std::pair<std::uint32_t, std::uint64_t>>
{
};

TEST_P(DefaultsOfMkfsAtLargerSectors, ChooseTheSameWidthClusterAndFatSize)
{
    const auto [sector, size] = GetParam();
    TempDir work, source;
    const fs::path theirs = work / "mkfs.img", ours = work / "ours.img";
    const ToolResult made = runTool(std::string(MKFS_FAT_PROGRAM) + " -C -S " + std::to_string(sector) + " " + q(theirs)
                                    + " " + std::to_string(size / KiB));
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const Geometry mkfs = Geometry::of(theirs);
    const ToolResult built = runCli("bin " + q(source.path()) + " -o " + q(ours) + " --size "
                                    + std::to_string(mkfs.fields.at("total sectors") * sector) + " --sector-size "
                                    + std::to_string(sector));
    ASSERT_EQ(built.exitCode, 0) << built.output;
    const Geometry here = Geometry::of(ours);
    for (const char *field : {"bytes per sector", "sectors per cluster", "sectors per FAT", "clusters", "FATs"})
        EXPECT_EQ(here.fields.at(field), mkfs.fields.at(field)) << field;
    EXPECT_EQ(fat::Volume(ours.string(), fat::Volume::Access::ReadOnly).summary().type,
              fat::Volume(theirs.string(), fat::Volume::Access::ReadOnly).summary().type);
}

INSTANTIATE_TEST_SUITE_P(Sizes, DefaultsOfMkfsAtLargerSectors,
                         ::testing::Values(std::make_pair(4096u, 4 * MiB), std::make_pair(4096u, 36 * MiB),
                                           std::make_pair(4096u, 130 * MiB), std::make_pair(4096u, 511 * MiB),
                                           std::make_pair(4096u, 512 * MiB), std::make_pair(4096u, 9 * GiB),
                                           std::make_pair(4096u, 70 * GiB), std::make_pair(2048u, 300 * MiB),
                                           std::make_pair(2048u, 600 * MiB), std::make_pair(1024u, 300 * MiB)),
                         [](const ::testing::TestParamInfo<std::pair<std::uint32_t, std::uint64_t>> &row) {
                             return std::to_string(row.param.first) + "BytesPerSector_"
                                 + std::to_string(row.param.second / KiB) + "KiB";
                         });

// --size auto: the volume holds the tree, and the size one cluster smaller does not.
struct AutoCase
{
    std::string name;
    std::string options;
    std::uint64_t freeBytes;
};

void PrintTo(const AutoCase &c, std::ostream *out)
{
    *out << c.name;
}

class AutoSize : public ::testing::TestWithParam<AutoCase>
{
};

TEST_P(AutoSize, GivesTheSmallestVolumeThatHoldsTheTree)
{
    TempDir source, work;
    for (int n = 0; n < 30; ++n)
        writeHostFile(source / ("folder " + std::to_string(n % 4)) / ("a file with a long name " + std::to_string(n)),
                      patternBytes(static_cast<std::size_t>(n) * 1500, static_cast<unsigned>(n)));
    writeHostFile(source / "big.bin", patternBytes(300000, 99));
    const fs::path image = work / "auto.img";
    const ToolResult built = runCli("bin " + q(source.path()) + " -o " + q(image) + " --size auto " + GetParam().options);
    ASSERT_EQ(built.exitCode, 0) << built.output;
    EXPECT_EQ(fsckProblems(image), "");
    EXPECT_EQ(deviceProblems(image, source.path(), false), "");

    fat::VolumeSummary summary;
    {
        const fat::Volume volume(image.string(), fat::Volume::Access::ReadOnly);
        summary = volume.summary();
    }
    const std::uint64_t clusterBytes = std::uint64_t{summary.sectorsPerCluster} * summary.bytesPerSector;
    const std::uint64_t size = fs::file_size(image);
    EXPECT_GE(summary.freeClusters * clusterBytes, GetParam().freeBytes);
    // Room beyond what was asked is left only where the width can be no smaller.
    if (summary.freeClusters * clusterBytes >= GetParam().freeBytes + clusterBytes) {
        EXPECT_EQ(size, fat::sizeRange(summary.type, static_cast<std::uint32_t>(clusterBytes))->smallest);
    }

    // The same width and cluster size, one cluster smaller: the tree no longer fits.
    const std::string width = summary.type == fat::FatType::Fat12 ? "12" : summary.type == fat::FatType::Fat16 ? "16" : "32";
    const fs::path smaller = work / "smaller.img";
    const std::uint64_t smallerSize = size - clusterBytes - GetParam().freeBytes;
    const ToolResult tooSmall = runCli("bin " + q(source.path()) + " -o " + q(smaller) + " --size "
                                       + std::to_string(smallerSize) + " --fat " + width
                                       + " --cluster-size " + std::to_string(clusterBytes));
    // Below the sizes the width takes, the options alone are refused, before the tree is read.
    const bool widthTakesIt
        = smallerSize >= fat::sizeRange(summary.type, static_cast<std::uint32_t>(clusterBytes))->smallest;
    EXPECT_EQ(tooSmall.exitCode, widthTakesIt ? 1 : 2) << tooSmall.output;
    EXPECT_FALSE(fs::exists(smaller));
}

INSTANTIATE_TEST_SUITE_P(Widths, AutoSize,
                         ::testing::Values(AutoCase{"DefaultWidth", "", 0}, AutoCase{"Fat12", "--fat 12", 0},
                                           AutoCase{"Fat16", "--fat 16", 0},
                                           AutoCase{"Fat16WithRoomToSpare", "--fat 16 --free 1M", MiB},
                                           AutoCase{"Fat32", "--fat 32", 0},
                                           AutoCase{"Fat32BigClusters", "--fat 32 --cluster-size 4096", 0}),
                         [](const ::testing::TestParamInfo<AutoCase> &row) { return row.param.name; });

// Two checkouts of one tree, made at different times and built in different time zones with
// SOURCE_DATE_EPOCH set, give the same bytes at every width: volume id and label date included.
class Reproducible : public ::testing::TestWithParam<Format>
{
};

TEST_P(Reproducible, TwoCheckoutsInTwoTimeZonesBuildTheSameBytes)
{
    TempDir work;
    const std::string checkout = "checkout() { mkdir -p $1/docs $1/empty && printf 'same\\n' > $1/docs/a.txt && "
                                 "printf 'old\\n' > $1/old.txt && touch -d @1500000000 $1/old.txt && "
                                 "for n in $(seq 1 40); do printf \"$n\" > \"$1/docs/file with a long name $n\"; done && "
                                 "touch -d @$2 $1/docs/a.txt $1/docs $1/empty $1; }; ";
    const std::string options = GetParam().options() + " --label REPRO";
    const ToolResult run = runTool(
        "cd " + q(work.path()) + " && bash -c " + quoted(checkout + "checkout one 1750000000 && checkout two 1800000000 && "
        "export SOURCE_DATE_EPOCH=1700000000 && TZ=JST-9 " + quoted(TARNWICK_CLI) + " bin one -o one.img " + options
        + " && TZ=EST+5 " + quoted(TARNWICK_CLI) + " bin two -o two.img " + options + " && cmp one.img two.img"));
    EXPECT_EQ(run.exitCode, 0) << run.output;
}

INSTANTIATE_TEST_SUITE_P(Widths, Reproducible,
                         ::testing::Values(formats()[1], formats()[2], formats()[5], formats()[8], formats()[9],
                                           formats()[11], formats()[13]),
                         [](const ::testing::TestParamInfo<Format> &row) { return row.param.name; });

// A firmware image carries a volume of larger sectors as it carries one of 512-byte sectors: the
// volume whole behind the header, both checksums holding, and every file read back through it.
class FirmwareImage : public ::testing::TestWithParam<Format>
{
};

TEST_P(FirmwareImage, CarriesTheVolumeWholeBehindItsHeader)
{
    TempDir source, work;
    treeShapes().front().make(source.path());
    const fs::path volumeImage = work / "volume.bin", firmware = work / "firmware.img";
    const ToolResult built = runCli("img " + q(source.path()) + " --bin " + q(volumeImage) + " -o " + q(firmware)
                                    + " " + GetParam().options());
    ASSERT_EQ(built.exitCode, 0) << built.output;

    ASSERT_EQ(fs::file_size(firmware), GetParam().size + 64);
    const ToolResult compared = runTool("cmp -i 64:0 " + q(firmware) + " " + q(volumeImage));
    EXPECT_EQ(compared.exitCode, 0) << compared.output;
    const ToolResult info = runCli("info " + q(firmware));
    EXPECT_EQ(info.exitCode, 0) << info.output;
    EXPECT_NE(info.output.find("org_checksum: 0x"), std::string::npos) << info.output;
    EXPECT_EQ(info.output.find("MISMATCH"), std::string::npos) << info.output;

    const fat::Volume inside(firmware.string(), fat::ImageRange::firmwarePayload(64, GetParam().size),
                             fat::Volume::Access::ReadOnly);
    EXPECT_EQ(inside.summary().bytesPerSector, GetParam().sectorBytes);
    EXPECT_EQ(inside.summary().fatCount, GetParam().fats);
    const fs::path out = work / "out";
    const ToolResult extracted = runCli("extract " + q(firmware) + " " + q(out));
    ASSERT_EQ(extracted.exitCode, 0) << extracted.output;
    EXPECT_EQ(hostTree(out), hostTree(source.path()));
    for (const std::string &path : hostTree(source.path())) {
        if (path.back() != '/') {
            EXPECT_EQ(readHostFile(out / path), readHostFile(source / path)) << path;
        }
    }
}

// Every shape with sectors other than 512 bytes or one FAT.
std::vector<Format> largerSectorFormats()
{
    std::vector<Format> chosen;
    for (const Format &format : formats())
        if (format.sectorBytes != 512 || format.fats != 2)
            chosen.push_back(format);
    return chosen;
}

INSTANTIATE_TEST_SUITE_P(Shapes, FirmwareImage, ::testing::ValuesIn(largerSectorFormats()),
                         [](const ::testing::TestParamInfo<Format> &row) { return row.param.name; });

// Bad input: a clear reason, exit 2 for a value the options cannot take (a size the width cannot
// have among them) and 1 for a volume that cannot be made, and the output path left as it was.
struct Refusal
{
    std::string name;
    std::string options;
    int exitCode;
    std::string reason;
};

void PrintTo(const Refusal &refusal, std::ostream *out)
{
    *out << refusal.name;
}

class Refusals : public ::testing::TestWithParam<Refusal>
{
};

TEST_P(Refusals, SayWhyAndWriteNothing)
{
    TempDir source, work;
    writeHostFile(source / "big.bin", patternBytes(2500000, 1));
    writeHostFile(work / "not a volume.bin", patternBytes(4096, 2));
    const fs::path output = work / "kept.img";
    writeHostFile(output, Bytes{'o', 'l', 'd'});
    std::string options = GetParam().options;
    const std::size_t at = options.find("NOTFAT");
    if (at != std::string::npos)
        options.replace(at, 6, q(work / "not a volume.bin"));
    for (const std::string &command : {"bin " + q(source.path()) + " -o " + q(output),
                                      "img " + q(source.path()) + " --bin " + q(output) + " -o " + q(work / "f.img")}) {
        const ToolResult run = runCli(command + " " + options);
        EXPECT_EQ(run.exitCode, GetParam().exitCode) << run.output;
        EXPECT_NE(run.output.find(GetParam().reason), std::string::npos) << run.output;
        EXPECT_EQ(readHostFile(output), (Bytes{'o', 'l', 'd'}));
        EXPECT_FALSE(fs::exists(work / "f.img"));
        for (const auto &entry : fs::directory_iterator(work.path()))
            EXPECT_EQ(entry.path().filename().string().find(".partial"), std::string::npos) << entry.path();
    }
}

INSTANTIATE_TEST_SUITE_P(
    BadInput, Refusals,
    ::testing::Values(
        Refusal{"SizeTooSmallForTheTree", "--size 64K", 1, "not enough free space"},
        Refusal{"SizeTooSmallForTheWidth", "--size 16M --fat 32", 2, "FAT32 with 512-byte clusters cannot"},
        Refusal{"SizeTooLargeForTheWidth", "--size 1G --fat 12", 2, "FAT12 with"},
        Refusal{"AutoTooLargeForTheWidth", "--size auto --fat 12 --cluster-size 512", 1, "does not fit"},
        Refusal{"ClusterSizeNotAPowerOfTwo", "--size 16M --cluster-size 3000", 2, "power of two"},
        Refusal{"ClusterSizeTooLarge", "--size 16M --cluster-size 131072", 2, "512 to 65536"},
        Refusal{"LabelWithForbiddenCharacters", "--size 16M --label 'A*B'", 2, "cannot hold the character '*'"},
        Refusal{"LabelTooLong", "--size 16M --label TWELVECHARSX", 2, "at most 11"},
        Refusal{"LabelNotAscii", "--size 16M --label 'Ünï'", 2, "printable ASCII"},
        Refusal{"SizeNotANumber", "--size 12Q", 2, "not a number"},
        Refusal{"SizeNotWholeSectors", "--size 1000", 2, "whole number of 512-byte sectors"},
        Refusal{"SizeTheDeviceCannotMount", "--size 20K", 2, "mounts no volume smaller than 64K (128 sectors)"},
        Refusal{"SizeOneSectorBelowWhatTheDeviceMounts", "--size 65024", 2, "mounts no volume smaller than 64K"},
        Refusal{"Fat12SizeTheDeviceCannotMount", "--size 32K --fat 12", 2, "mounts no volume smaller than 64K"},
        Refusal{"WidthUnknown", "--size 16M --fat 14", 2, "12, 16 or 32"},
        Refusal{"VolumeIdNotHex", "--size 16M --volume-id XYZ", 2, "hexadecimal"},
        Refusal{"FreeWithoutAuto", "--size 16M --free 1M", 2, "--free goes with --size auto"},
        Refusal{"FormatOptionsWithoutSize", "--label DISK", 2, "give its --size"},
        Refusal{"TemplateWithFormatOptions", "--template NOTFAT --size 16M", 2, "cannot go with it"},
        Refusal{"TemplateNotAFatVolume", "--template NOTFAT", 1, "is not a FAT volume"},
        Refusal{"TemplateMissing", "--template /nonexistent/blank.img", 1, "is not a FAT volume"},
        Refusal{"SectorSizeNotOneOfTheFour", "--size 16M --sector-size 8192", 2, "512, 1024, 2048 or 4096"},
        Refusal{"SectorSizeNotANumber", "--size 16M --sector-size 4K", 2, "512, 1024, 2048 or 4096"},
        Refusal{"SizeNotWholeLargerSectors", "--size 1049088 --sector-size 4096", 2,
                "whole number of 4096-byte sectors"},
        Refusal{"ClusterSmallerThanTheSector", "--size 16M --sector-size 2048 --cluster-size 1024", 2,
                "at least one sector of 2048 bytes"},
        Refusal{"ThreeFats", "--size 16M --fats 3", 2, "1 FAT or 2"},
        Refusal{"SectorSizeWithoutSize", "--sector-size 4096", 2, "give its --size"},
        Refusal{"TemplateWithSectorSize", "--template NOTFAT --sector-size 4096", 2, "cannot go with it"}),
    [](const ::testing::TestParamInfo<Refusal> &row) { return row.param.name; });

// An EFI system partition as the issue asks for it; info shows its label, id and FSInfo figures.
// An ESP built with `shapeOptions` (none, or a sector size): fsck.fat and the device accept it,
// and info and mtools see its label, id and sector size.
void checkEfiSystemPartition(const std::string &shapeOptions, const std::string &sectorLine)
{
    TempDir source, work;
    writeHostFile(source / "EFI/BOOT/BOOTX64.EFI", patternBytes(900000, 1));
    writeHostFile(source / "EFI/systemd/systemd-bootx64.efi", patternBytes(120000, 2));
    writeHostFile(source / "loader/entries/arch.conf", patternBytes(200, 3));
    writeHostFile(source / "loader/loader.conf", patternBytes(50, 4));
    const fs::path image = work / "esp.img";
    const ToolResult built = runCli("bin " + q(source.path()) + " -o " + q(image)
                                    + " --size 512M --fat 32 --label ESP --volume-id 1234-ABCD" + shapeOptions);
    ASSERT_EQ(built.exitCode, 0) << built.output;
    EXPECT_EQ(fsckProblems(image), "");
    EXPECT_EQ(deviceProblems(image, source.path(), false), "");
    const ToolResult info = runCli("info " + q(image));
    EXPECT_NE(info.output.find(sectorLine), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("Volume label: ESP"), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("Volume id: 1234-ABCD"), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("FSInfo free clusters: "), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("as the FAT says"), std::string::npos) << info.output;
    EXPECT_NE(runTool("MTOOLS_SKIP_CHECK=1 mdir -i " + q(image) + " ::").output.find("Volume in drive : is ESP"),
              std::string::npos);
}

TEST(EfiSystemPartition, IsAcceptedByFsckAndReadExactlyByTheDevice)
{
    checkEfiSystemPartition("", "Bytes per sector: 512");
}

// The same partition for a disk of 4,096-byte logical sectors (4Kn).
TEST(EfiSystemPartitionOf4KnDisk, IsAcceptedByFsckAndReadExactlyByTheDevice)
{
    checkEfiSystemPartition(" --sector-size 4096", "Bytes per sector: 4096");
}

// info says so when the FSInfo sector's figures are not the FAT's.
TEST(Info, SaysWhenFsInfoDisagreesWithTheFat)
{
    TempDir source, work;
    writeHostFile(source / "a.txt", patternBytes(100, 1));
    const fs::path image = work / "volume.img";
    ASSERT_EQ(runCli("bin " + q(source.path()) + " -o " + q(image) + " --size 64M --fat 32").exitCode, 0);
    {
        std::fstream file(image, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(512 + 488);
        const char wrong[4] = {1, 0, 0, 0};
        file.write(wrong, 4);
        const char outside[4] = {0, 0, 0, 0x10};
        file.write(outside, 4);
    }
    const ToolResult info = runCli("info " + q(image));
    EXPECT_NE(info.output.find("FSInfo free clusters: 1, DISAGREES with the FAT's"), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("FSInfo next free cluster: 268435456, DISAGREES"), std::string::npos) << info.output;
}

// The smallest volume of each width, as --size auto makes it for one small file: the device's
// FAT library mounts it and reads the file, and one sector less is refused before any work.
class SmallestVolume : public ::testing::TestWithParam<std::string>
{
};

TEST_P(SmallestVolume, IsOneTheDeviceMounts)
{
    TempDir source, work;
    writeHostFile(source / "a.txt", patternBytes(100, 1));
    const fs::path image = work / "smallest.img";
    const ToolResult built = runCli("bin " + q(source.path()) + " -o " + q(image) + " --size auto " + GetParam());
    ASSERT_EQ(built.exitCode, 0) << built.output;
    fat::VolumeSummary summary;
    {
        const fat::Volume volume(image.string(), fat::Volume::Access::ReadOnly);
        summary = volume.summary();
    }
    const std::uint32_t clusterBytes = summary.sectorsPerCluster * summary.bytesPerSector;
    EXPECT_EQ(fs::file_size(image), fat::sizeRange(summary.type, clusterBytes)->smallest);
    EXPECT_GE(fs::file_size(image), fat::smallestVolumeBytes);
    EXPECT_EQ(deviceProblems(image, source.path(), false), "");
    EXPECT_EQ(fsckProblems(image), "");
}

INSTANTIATE_TEST_SUITE_P(Widths, SmallestVolume, ::testing::Values("", "--fat 12", "--fat 16", "--fat 32"),
                         [](const ::testing::TestParamInfo<std::string> &row) {
                             return row.param.empty() ? std::string("DefaultWidth") : "Fat" + row.param.substr(6);
                         });

// A blank volume of the user's that a device would refuse to mount, or that breaks the FAT rules
// a mount passes over, is refused with the field that is wrong, and nothing is written.
struct TemplateDamage
{
    std::string name;
    std::string mkfsOptions;                // BLANK stands for the template's path
    std::function<void(Bytes &)> damage;    // to the template's bytes
    std::string reason;
    bool deviceRefusesIt;                   // the device's FAT library does not mount it
};

void PrintTo(const TemplateDamage &damage, std::ostream *out)
{
    *out << damage.name;
}

std::function<void(Bytes &)> setBytes(std::size_t offset, Bytes bytes)
{
    return [offset, bytes](Bytes &image) { std::copy(bytes.begin(), bytes.end(), image.begin() + static_cast<long>(offset)); };
}

// Cuts the volume's sector count until it has `clusters` clusters (one sector per cluster).
std::function<void(Bytes &)> clusterCount(std::uint32_t clusters)
{
    return [clusters](Bytes &image) {
        const auto get16 = [&](std::size_t at) { return std::uint32_t{image[at]} | (std::uint32_t{image[at + 1]} << 8); };
        const std::uint32_t dataStart = get16(14) + image[16] * get16(22) + get16(17) * 32 / 512;
        const std::uint32_t total = dataStart + clusters;
        image[19] = static_cast<std::uint8_t>(total);
        image[20] = static_cast<std::uint8_t>(total >> 8);
    };
}

class DamagedTemplates : public ::testing::TestWithParam<TemplateDamage>
{
};

TEST_P(DamagedTemplates, AreRefusedWithTheFieldThatIsWrong)
{
    TempDir source, work;
    writeHostFile(source / "a.txt", patternBytes(100, 1));
    const fs::path blank = work / "blank.img", output = work / "kept.img";
    std::string options = GetParam().mkfsOptions;
    options.replace(options.find("BLANK"), 5, q(blank));
    const ToolResult made = runTool(std::string(MKFS_FAT_PROGRAM) + " -C " + options);
    ASSERT_EQ(made.exitCode, 0) << made.output;
    Bytes bytes = readHostFile(blank);
    GetParam().damage(bytes);
    writeHostFile(blank, bytes);
    writeHostFile(output, Bytes{'o', 'l', 'd'});

    const ToolResult run = runCli("bin " + q(source.path()) + " -o " + q(output) + " --template " + q(blank));
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_NE(run.output.find("is not a volume a device takes: " + GetParam().reason), std::string::npos) << run.output;
    EXPECT_EQ(readHostFile(output), (Bytes{'o', 'l', 'd'}));
    if (deviceJudgeBuiltIn()) {
        fs::create_directories(work / "empty");
        const std::string device = deviceProblems(blank, work / "empty", false);
        EXPECT_EQ(device.find("FR_NO_FILESYSTEM") != std::string::npos, GetParam().deviceRefusesIt) << device;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Fields, DamagedTemplates,
    ::testing::Values(
        TemplateDamage{"NineFats", "-F 16 BLANK 16384", setBytes(16, {9}),
                       "its boot sector declares 9 FATs (byte 16): a device's FAT library mounts a volume of 1 or 2 FATs only",
                       true},
        TemplateDamage{"MediaByteZero", "-F 16 BLANK 16384", setBytes(21, {0}),
                       "its media byte (byte 21 of the boot sector) is 0x00: FAT allows 0xF0 and 0xF8 to 0xFF only", false},
        TemplateDamage{"TooFewSectors", "-F 12 BLANK 64", setBytes(19, {120, 0}),
                       "it has 120 sectors: a device's FAT library mounts a FAT12 or FAT16 volume of 128 sectors or more "
                       "only", true},
        TemplateDamage{"ClusterCountTheDeviceTakesForFat12", "-F 16 -s 1 BLANK 4096", clusterCount(4085),
                       "its 4085 clusters make it FAT16, but FAT12 to a device's FAT library", false},
        TemplateDamage{"Fat32WithoutItsTypeText", "-F 32 -s 1 BLANK 70000", setBytes(82, Bytes(8, ' ')),
                       "its boot sector lacks the text \"FAT32   \" at byte 82", true},
        TemplateDamage{"Fat32OfAnotherVersion", "-F 32 -s 1 BLANK 70000", setBytes(42, {1, 0}),
                       "its FAT32 version (bytes 42 and 43 of the boot sector) is 0.1", true},
        TemplateDamage{"DamagedFsInfo", "-F 32 -s 1 BLANK 70000", setBytes(512, {0, 0, 0, 0}),
                       "its FSInfo sector (sector 1) lacks the three signatures that mark one", false},
        TemplateDamage{"FsInfoPastTheReservedSectors", "-F 32 -s 1 BLANK 70000", setBytes(48, {40, 0}),
                       "its FSInfo sector number (bytes 48 and 49 of the boot sector) is 40, past its 32 reserved sectors",
                       false}),
    [](const ::testing::TestParamInfo<TemplateDamage> &row) { return row.param.name; });

// A device that expects its own format: the user's blank volume is the start, its boot sector
// kept byte for byte, and on FAT32 its FSInfo figures made right.
class UserTemplate : public ::testing::TestWithParam<std::string>
{
};

TEST_P(UserTemplate, KeepsTheBootSectorAndTakesTheTree)
{
    TempDir source, work;
    writeHostFile(source / "config/device settings.ini", patternBytes(700, 1));
    writeHostFile(source / "firmware.bin", patternBytes(150000, 2));
    const fs::path blank = work / "blank.img", image = work / "out.img";
    std::string options = GetParam();
    options.replace(options.find("BLANK"), 5, q(blank));
    const ToolResult made = runTool(std::string(MKFS_FAT_PROGRAM) + " -C -n DEVICE " + options);
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const ToolResult built = runCli("bin " + q(source.path()) + " -o " + q(image) + " --template " + q(blank));
    ASSERT_EQ(built.exitCode, 0) << built.output;
    EXPECT_EQ(fs::file_size(image), fs::file_size(blank));
    const Bytes before = readHostFile(blank), after = readHostFile(image);
    EXPECT_TRUE(std::equal(before.begin(), before.begin() + 512, after.begin()));
    EXPECT_EQ(fsckProblems(image), "");
    EXPECT_EQ(deviceProblems(image, source.path(), false), "");
    EXPECT_EQ(mtoolsTree(image), hostTree(source.path()));
}

INSTANTIATE_TEST_SUITE_P(MadeByMkfs, UserTemplate,
                         ::testing::Values("-F 12 -s 8 -S 512 BLANK 4096", "-F 16 -s 4 BLANK 65536",
                                           "-F 32 -s 1 BLANK 70000", "-F 12 -s 1 -S 4096 BLANK 8192",
                                           "-F 16 -S 4096 BLANK 131072", "-F 32 -s 1 -S 4096 BLANK 300000"),
                         [](const ::testing::TestParamInfo<std::string> &row) {
                             return "Fat" + row.param.substr(3, 2)
                                 + (row.param.find("-S 4096") != std::string::npos ? "_4KSectors" : "");
                         });

// Volumes that mkfs.fat made with 4,096-byte sectors and mtools filled: ls lists their tree and
// extract gives it back byte for byte.
class MkfsVolumesAt4KSectors : public ::testing::TestWithParam<std::string>
{
};

TEST_P(MkfsVolumesAt4KSectors, AreListedAndExtractedExactly)
{
    TempDir source, work, out;
    writeHostFile(source / "boot/loader.efi", patternBytes(90000, 1));
    writeHostFile(source / "A long file name.txt", patternBytes(5000, 2));
    writeHostFile(source / "deep/er/still/empty.bin", Bytes{});
    for (int n = 0; n < 30; ++n)
        writeHostFile(source / "many" / ("entry number " + std::to_string(n)), patternBytes(100 + n, 3));
    const fs::path image = work / "mkfs.img";
    std::string options = GetParam();
    options.replace(options.find("BLANK"), 5, q(image));
    const ToolResult made = runTool(std::string(MKFS_FAT_PROGRAM) + " -C -S 4096 " + options);
    ASSERT_EQ(made.exitCode, 0) << made.output;
    const ToolResult copied = runTool("mcopy -s -i " + q(image) + " " + q(source / "boot") + " " + q(source / "deep")
                                      + " " + q(source / "many") + " " + q(source / "A long file name.txt") + " ::/");
    ASSERT_EQ(copied.exitCode, 0) << copied.output;

    const ToolResult listed = runCli("ls " + q(image));
    ASSERT_EQ(listed.exitCode, 0) << listed.output;
    for (const char *name : {"loader.efi", "A long file name.txt", "entry number 29", "empty.bin"})
        EXPECT_NE(listed.output.find(name), std::string::npos) << name << " not in\n" << listed.output;
    const ToolResult extracted = runCli("extract " + q(image) + " " + q(out / "tree"));
    ASSERT_EQ(extracted.exitCode, 0) << extracted.output;
    const std::set<std::string> expected = hostTree(source.path());
    EXPECT_EQ(hostTree(out / "tree"), expected);
    for (const std::string &path : expected) {
        if (path.back() != '/') {
            EXPECT_EQ(readHostFile(out / "tree" / path), readHostFile(source / path)) << path;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Widths, MkfsVolumesAt4KSectors,
                         ::testing::Values("-F 12 -s 1 BLANK 8192", "-F 16 BLANK 131072",
                                           "-F 32 -s 1 BLANK 300000"),
                         [](const ::testing::TestParamInfo<std::string> &row) {
                             return "Fat" + row.param.substr(3, 2);
                         });

} // namespace
