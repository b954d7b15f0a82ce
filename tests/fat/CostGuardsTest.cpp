// Guards that count work, not time: an algorithm gone quadratic in the names of one folder or in
// the clusters of the volume fails here however fast the machine is.
#include "FatTestSupport.h"

#include "BootSector.h"
#include "FatTable.h"
#include "ImageFile.h"
#include "ImageScan.h"
#include "TargetFolder.h"
#include "TreeCheck.h"
#include "TreeCopy.h"
#include "TreeExtractor.h"
#include "TreeReadAhead.h"
#include "WorkCounters.h"

#include <gtest/gtest.h>

#include <functional>
#include <iomanip>
#include <sstream>

namespace {

using namespace fattest;

// The guards hold at every width: the built-in FAT16 template, and FAT12 and FAT32 volumes
// formatted from nothing (sparse, so their size costs nothing).
struct Width
{
    std::string name;
    std::function<void(const fs::path &)> make;
};

void PrintTo(const Width &width, std::ostream *out)
{
    *out << width.name;
}

const std::vector<Width> &widths()
{
    static const std::vector<Width> all{
        {"Fat16Template", writeTemplate},
        {"Fat12", [](const fs::path &image) { writeFormatted(image, {100 * 1024 * 1024, fat::FatType::Fat12, 32768}); }},
        {"Fat32", [](const fs::path &image) { writeFormatted(image, {1024 * 1024 * 1024, fat::FatType::Fat32, {}}); }},
    };
    return all;
}

class CostGuards : public ::testing::TestWithParam<Width>
{
};

// Every name shares the basis CROWDEDF, so each short name needs a numeric tail: a tail search
// that started again at 1 for each name would try 200 million names here. The folder's index
// finds names by hashes of their folded forms and keeps no folded copy of any of them.
TEST_P(CostGuards, ShortNamesForTwentyThousandSiblingsTakeAFewTriesEach)
{
    constexpr std::uint64_t names = 20000;
    TempDir work;
    const fs::path image = work / "image.bin";
    GetParam().make(image);
    fat::Volume volume(image.string(), fat::Volume::Access::ReadWrite);
    volume.makeDirectory("./", "folder", fat::FatTimestamp{});
    fat::workCounters = {};
    for (std::uint64_t n = 0; n < names; ++n) {
        std::ostringstream name;
        name << "crowded folder " << std::setw(5) << std::setfill('0') << n << ".txt";
        volume.writeFile("./folder", name.str(), Bytes{}, fat::FatTimestamp{});
    }
    EXPECT_LE(fat::workCounters.shortNamesTried, 3 * names);
    EXPECT_EQ(fat::workCounters.nameKeysMade, 0u);
    EXPECT_EQ(volume.list("./folder").size(), names);
}

// Each allocation resumes where the last one stopped: an allocator that looked for free clusters
// from the start of the FAT every time would visit over a billion entries here (16 million on
// FAT12, whose volumes have at most 4,084 clusters).
TEST_P(CostGuards, TakingClustersOneByOneVisitsEachEntryAFewTimes)
{
    TempDir work;
    const fs::path image = work / "image.bin";
    GetParam().make(image);
    const fat::ImageFile file(image.string(), false);
    std::vector<std::uint8_t> sector(512);
    file.read(0, sector.data(), sector.size());
    const fat::BootSector boot = fat::BootSector::parse(sector);
    fat::FatTable table(boot, file);
    const std::uint32_t free = table.freeClusters();
    const std::uint32_t clusters = std::min<std::uint32_t>(50000, free);
    fat::workCounters = {};
    for (std::uint32_t n = 0; n < clusters; ++n)
        table.allocate(1);
    EXPECT_LE(fat::workCounters.fatEntriesVisited, 3u * clusters);
    EXPECT_EQ(table.freeClusters(), free - clusters);
}

// Listing or extracting never writes the table back, so whether its copies agree is not asked,
// and a FAT32 volume of gigabytes is not read twice over to be listed.
TEST_P(CostGuards, OpeningToReadReadsOneCopyOfTheFat)
{
    TempDir work;
    const fs::path image = work / "image.bin";
    GetParam().make(image);
    fat::workCounters = {};
    const fat::Volume volume(image.string(), fat::Volume::Access::ReadOnly);
    const fat::VolumeSummary shape = volume.summary();
    const std::uint64_t fatBytes = std::uint64_t{shape.sectorsPerFat} * shape.bytesPerSector;
    // The boot sector comes in the first 64 KiB read of the file; then the first copy, once.
    EXPECT_LE(fat::workCounters.imageBytesRead, fatBytes + 64 * 1024);
}

INSTANTIATE_TEST_SUITE_P(Widths, CostGuards, ::testing::ValuesIn(widths()),
                         [](const ::testing::TestParamInfo<Width> &row) { return row.param.name; });

// Every other cluster taken, then files of two clusters each: no run is long enough anywhere, and
// an allocator that searched the rest of the FAT for one on every call would visit over 400
// million entries here.
TEST(FragmentedVolume, FilesVisitEachEntryAFewTimes)
{
    TempDir work;
    const fs::path image = work / "image.bin";
    writeTemplate(image);
    const fat::ImageFile file(image.string(), false);
    std::vector<std::uint8_t> sector(512);
    file.read(0, sector.data(), sector.size());
    const fat::BootSector boot = fat::BootSector::parse(sector);
    fat::FatTable table(boot, file);
    const std::uint32_t free = table.freeClusters();
    const std::vector<std::uint32_t> all = table.allocate(free);
    for (std::size_t i = 0; i < all.size(); i += 2)
        table.release({all[i]});
    ASSERT_EQ(table.freeClusters(), (free + 1) / 2);

    fat::workCounters = {};
    const std::vector<std::uint32_t> first = table.allocate(2);
    EXPECT_EQ(first, (std::vector<std::uint32_t>{all[0], all[2]}));   // first fit, in order
    while (table.freeClusters() >= 2)
        table.allocate(2);
    EXPECT_LE(fat::workCounters.fatEntriesVisited, 3u * boot.clusterCount);
}

// Page `n` of a folder of the site below: a small file of up to 3,000 bytes.
Bytes sitePage(std::uint64_t n)
{
    return patternBytes(n * 37 % 3000 + 1, unsigned(n));
}

// A tree of small files, as a firmware's web pages are: "folder F/page N.html".
void writeSite(const fs::path &source, std::uint64_t folders, std::uint64_t filesPerFolder)
{
    for (std::uint64_t f = 0; f < folders; ++f) {
        for (std::uint64_t n = 0; n < filesPerFolder; ++n)
            writeHostFile(source / ("folder " + std::to_string(f)) / ("page " + std::to_string(n) + ".html"), sitePage(n));
    }
}

// Each file of the site is looked at once (its fstat after the open) and the files' clusters
// reach the image in a few large writes, not one or two system calls per file. The image is the
// same as ever; the tests with real readers judge it.
TEST(CostGuards, SmallFilesTakeOneLookEachAndFewWritesIntoTheImage)
{
    constexpr std::uint64_t folders = 10, filesPerFolder = 100, files = folders * filesPerFolder;
    TempDir work;
    const fs::path source = work / "site";
    writeSite(source, folders, filesPerFolder);
    const fs::path image = work / "image.bin";
    writeTemplate(image);
    fat::workCounters = {};
    {
        fat::Volume volume(image.string(), fat::Volume::Access::ReadWrite);
        EXPECT_EQ(trees::copyTree(source, volume).filesCopied, files);
        volume.close();
    }
    EXPECT_LE(fat::workCounters.hostExaminations, files + 2 * folders);
    // A folder's own clusters take a few writes each (made, grown, written back); its files none.
    EXPECT_LE(fat::workCounters.imageWrites, 20 * folders);
    const fat::Volume built(image.string(), fat::Volume::Access::ReadOnly);
    EXPECT_EQ(built.readFile("./folder 3/page 42.html"), sitePage(42));
    EXPECT_EQ(built.readFile("./folder 9/page 99.html"), sitePage(99));
}

// With the small files read ahead in a second thread, the copy looks at none of them itself (each
// is opened and examined once, by the reader) and the image holds the same bytes.
TEST(CostGuards, SmallFilesReadAheadAreNotOpenedAgainByTheCopy)
{
    constexpr std::uint64_t folders = 10, filesPerFolder = 50, files = folders * filesPerFolder;
    TempDir work;
    const fs::path source = work / "site";
    writeSite(source, folders, filesPerFolder);
    const fs::path plain = work / "plain.bin", readAhead = work / "ahead.bin";
    writeTemplate(plain);
    writeTemplate(readAhead);
    {
        fat::Volume volume(plain.string(), fat::Volume::Access::ReadWrite);
        trees::copyTree(source, volume);
        volume.close();
    }
    fat::workCounters = {};
    {
        fat::Volume volume(readAhead.string(), fat::Volume::Access::ReadWrite);
        trees::host::TreeReadAhead reader(source.string(), fat::Volume::stagedFileLimit);
        EXPECT_EQ(trees::copyTree(source, volume, {}, {}, &reader).filesCopied, files);
        EXPECT_LE(fat::workCounters.hostExaminations, 2 * folders) << "the copy opened files itself";
        volume.close();
    }
    EXPECT_LE(fat::workCounters.hostExaminations, files + 2 * folders) << "the reader's looks count too";
    EXPECT_EQ(readHostFile(readAhead), readHostFile(plain));
}

// The check before the copy and the copy find the names of a folder by hashes of their folded
// forms: a folded copy of each name, or a path made for each, costs more than the rest of the
// check together in a folder of thousands of long names.
TEST(CostGuards, CheckingAndCopyingACrowdedFolderMakesNoFoldedCopiesOfNames)
{
    constexpr std::uint64_t names = 500;
    TempDir work;
    const fs::path source = work / "tree";
    for (std::uint64_t n = 0; n < names; ++n)
        writeHostFile(source / "crowded" / ("a long file name, number " + std::to_string(n) + ".txt"), Bytes{1});
    const fs::path image = work / "image.bin";
    writeTemplate(image);
    fat::Volume volume(image.string(), fat::Volume::Access::ReadWrite);
    fat::workCounters = {};
    EXPECT_TRUE(trees::checkTree(source.string(), volume, {}).empty());
    EXPECT_EQ(trees::copyTree(source, volume).filesCopied, names);
    // "crowded" alone is short enough to have an 8.3 form: it is folded when claimed, twice.
    EXPECT_LE(fat::workCounters.nameKeysMade, 2u);
}

} // namespace

namespace {

// Three levels of three folders below the root, a file in each and in the root: 39 folders, 40 files.
void writeBranches(const fs::path &folder, int levels)
{
    writeHostFile(folder / "leaf.txt", patternBytes(100, levels));
    if (levels == 0)
        return;
    for (int branch = 0; branch < 3; ++branch)
        writeBranches(folder / ("branch " + std::to_string(branch)), levels - 1);
}

// Each way of going down a volume's tree, as a front end does it.
struct TreeWalk
{
    std::string name;
    std::function<void(const fs::path &image, const fs::path &source, const fs::path &scratch)> run;
};

void PrintTo(const TreeWalk &walk, std::ostream *out)
{
    *out << walk.name;
}

class WalksFromTheRoot : public ::testing::TestWithParam<TreeWalk>
{
};

// A listing goes down the tree through the handles of the folders it lists: a walk from the root
// for every folder would cost its depth again, each time.
TEST_P(WalksFromTheRoot, ListingATreeWalksFromTheRootOnceAtMost)
{
    TempDir work;
    const fs::path source = work / "tree", image = work / "image.bin";
    writeBranches(source, 3);
    writeTemplate(image);
    {
        fat::Volume volume(image.string(), fat::Volume::Access::ReadWrite);
        trees::copyTree(source, volume);
        volume.close();
    }
    fat::workCounters = {};
    GetParam().run(image, source, work / "scratch");
    EXPECT_LE(fat::workCounters.walksFromRoot, 1u);
}

INSTANTIATE_TEST_SUITE_P(
    EachFrontEnd, WalksFromTheRoot,
    ::testing::Values(
        TreeWalk{"Scan",
                 [](const fs::path &image, const fs::path &, const fs::path &) {
                     std::size_t lines = 0;
                     const trees::ImageScan scan([&lines](const std::string &) { ++lines; });
                     EXPECT_EQ(scan.scan_image(image.string()), trees::ImageScan::Outcome::Listed);
                     EXPECT_EQ(lines, 1u + 3 + 39 + 40);   // the path, the template's folder and files, the tree
                 }},
        TreeWalk{"Extract",
                 [](const fs::path &image, const fs::path &, const fs::path &scratch) {
                     const fat::Volume volume(image.string(), fat::Volume::Access::ReadOnly);
                     trees::TargetFolder target(scratch.string());
                     trees::TreeExtractor extractor(volume, [](const std::string &line) { ADD_FAILURE() << line; });
                     const trees::ExtractReport report = extractor.extract(target);
                     EXPECT_EQ(report.foldersMade, 1u + 39);
                     EXPECT_EQ(readHostFile(scratch / "branch 2/branch 1/branch 0/leaf.txt"), patternBytes(100, 0));
                 }},
        TreeWalk{"CheckBeforeACopy", [](const fs::path &image, const fs::path &source, const fs::path &) {
                     // Every folder is already there and is merged into; every file is taken.
                     fat::Volume volume(image.string(), fat::Volume::Access::ReadWrite);
                     EXPECT_EQ(trees::checkTree(source.string(), volume).size(), 40u);
                 }}),
    [](const ::testing::TestParamInfo<TreeWalk> &walk) { return walk.param.name; });

} // namespace

namespace {

// A tree of folders `levels` deep, `fanOut` folders in each folder above the last level, and
// `files` small files with long names in every folder but the root.
struct FolderTree
{
    std::string name;
    int levels;
    int fanOut;
    int files;
    bool outline;   // copied as the trial volume of --size auto copies it: every file empty
};

void PrintTo(const FolderTree &tree, std::ostream *out)
{
    *out << tree.name;
}

void writeFolderTree(const fs::path &folder, int levels, int fanOut, int files)
{
    fs::create_directories(folder);
    if (levels == 0)
        return;
    for (int f = 0; f < fanOut; ++f) {
        const fs::path below = folder / ("level " + std::to_string(levels) + " folder " + std::to_string(f));
        for (int n = 0; n < files; ++n)
            writeHostFile(below / ("a page of the site, number " + std::to_string(n) + ".html"), Bytes{1});
        writeFolderTree(below, levels - 1, fanOut, files);
    }
}

// The most bytes the engine held at once while a fresh template volume took the tree and a file
// beside it: counted
// from the end of the volume's opening, whose comparison of the FAT copies holds more for a moment.
std::uint64_t mostHeldCopying(const fs::path &work, const std::string &name, int levels, int fanOut, int files,
                              bool outline)
{
    const fs::path source = work / name, image = work / (name + ".bin");
    writeFolderTree(source, levels, fanOut, files);
    writeHostFile(source / "first.txt", Bytes{1});   // so that every copy reads the FAT
    writeTemplate(image);
    fat::workCounters = {};
    fat::Volume volume(image.string(), fat::Volume::Access::ReadWrite);
    fat::workCounters.mostBytesHeld = fat::workCounters.bytesHeld;
    const trees::CopyReport report = outline ? trees::copyTreeOutline(source, volume) : trees::copyTree(source, volume);
    EXPECT_EQ(report.skipped.size(), 0u);
    const std::uint64_t mostHeld = fat::workCounters.mostBytesHeld;
    volume.close();
    return mostHeld;
}

class CopyMemory : public ::testing::TestWithParam<FolderTree>
{
};

// A copy holds the folders on its way down the tree, never those it has finished: what the
// engine holds grows with the depth of the tree, not with its number of folders and files.
TEST_P(CopyMemory, HoldsTheFoldersOfOnePathAtATime)
{
    const FolderTree &tree = GetParam();
    TempDir work;
    const std::uint64_t empty = mostHeldCopying(work.path(), "empty", 0, 0, 0, tree.outline);
    const std::uint64_t oneFolder = mostHeldCopying(work.path(), "one", 1, 1, tree.files, tree.outline);
    ASSERT_GT(oneFolder, empty);
    const std::uint64_t perFolder = oneFolder - empty;
    const std::uint64_t held = mostHeldCopying(work.path(), "tree", tree.levels, tree.fanOut, tree.files, tree.outline);
    // Half a folder more for the entries of the folders beside those on the path.
    EXPECT_LE(held, empty + std::uint64_t(tree.levels) * perFolder + perFolder / 2)
        << "a folder of " << tree.files << " files holds " << perFolder << " bytes";
}

INSTANTIATE_TEST_SUITE_P(Trees, CopyMemory,
                         ::testing::Values(FolderTree{"ThirtySiblings", 1, 30, 100, false},
                                           FolderTree{"ThirtySiblingsOutlined", 1, 30, 100, true},
                                           FolderTree{"ThreeLevelsOfThree", 3, 3, 60, false}),
                         [](const ::testing::TestParamInfo<FolderTree> &row) { return row.param.name; });

} // namespace
