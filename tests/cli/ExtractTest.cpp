// `tarnwick-cli extract`: every tree the engine's tests build comes back byte for byte, with its
// names and dates, through a volume image and through a firmware image; volumes made by mkfs.fat
// of the other FAT widths too. Hostile volumes write nothing outside the folder and never into
// what is already there; a damaged entry is left out with a reason and the rest comes out.
#include "CraftedVolume.h"
#include "FatTestSupport.h"
#include "TargetFolder.h"
#include "TreeShapes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <spawn.h>
#include <sstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs the command-line program as a child process and judges it by exit status, printed lines and
// the files it leaves on the host. Images come from the program's own build commands, from
// mkfs.fat and mcopy, or entry by entry from CraftedVolume; the extracted tree is then compared
// with the source or with a table of expectations. Most suites pair such a table with a single
// test body, so a new case is usually a new row. The helpers at the top quote paths, split output
// and compare trees and dates. Each test works in temporary folders of its own, and the memory
// tests spawn the program directly to read its peak usage.
extern char **environ;

namespace {

using namespace fattest;
using crafted::CraftedVolume;

// The dates checked here are the host files' own: a SOURCE_DATE_EPOCH in the caller's environment
// would cap them.
ToolResult runCli(const std::string &arguments)
{
    // The arguments are spliced into a shell command line as they are, so a caller has to wrap
    // each path in q() itself.
    return runTool("env -u SOURCE_DATE_EPOCH " + quoted(TARNWICK_CLI) + " " + arguments);
}

std::string q(const fs::path &path)
{
    return quoted(path.string());
}

// The newline that ends the text yields no empty last element, while blank lines in the middle are
// kept as empty strings.
std::vector<std::string> lines(const std::string &text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        out.push_back(line);
    return out;
}

// Searching backwards from position 0 can match only at the very start, so a line that merely
// mentions "Error: " further on is not taken. The lines keep their output order, which lets tests
// compare the whole list.
std::vector<std::string> errorLines(const std::string &output)
{
    std::vector<std::string> out;
    for (const std::string &line : lines(output))
        if (line.rfind("Error: ", 0) == 0)
            out.push_back(line);
    return out;
}

// Built from the byte range rather than from a C string, so a NUL in the file neither ends the
// text nor goes unnoticed in a comparison.
std::string textOf(const fs::path &file)
{
    const Bytes bytes = readHostFile(file);
    return std::string(bytes.begin(), bytes.end());
}

// What `diff -r` finds between the source folder and the extracted one, less the template's own
// entries, which every built volume holds besides the source's tree.
std::string differences(const fs::path &source, const fs::path &out)
{
    const ToolResult diff = runTool("diff -r " + q(source) + " " + q(out));
    // diff exits with 0 for equal trees and 1 for differences; anything higher means it could not
    // compare. That is returned as text, so a caller expecting an empty string fails with the
    // cause shown.
    if (diff.exitCode > 1)
        return "diff failed: " + diff.output;
    // diff names only the topmost entry that is missing on one side. When the source has no
    // "System Volume Information", the first line appears; when it has one, the folders are
    // compared and the two files inside are named instead. Lines are matched whole, so any other
    // extra entry still counts as a difference.
    const std::set<std::string> templateLines{
        "Only in " + out.string() + ": System Volume Information",
        "Only in " + out.string() + "/System Volume Information: WPSettings.dat",
        "Only in " + out.string() + "/System Volume Information: IndexerVolumeGuid",
    };
    std::string rest;
    for (const std::string &line : lines(diff.output))
        if (templateLines.count(line) == 0)
            rest += line + "\n";
    return rest;
}

// FAT keeps the time of day in two-second steps, rounded down.
std::time_t fatRounded(std::time_t time)
{
    // Whether a second is odd is the same in epoch time as on the local clock while the zone's
    // offset is an even number of seconds. So 1500000001 becomes 1500000000, and even values stay
    // as they are.
    return time - time % 2;
}

// lstat looks at the entry itself and not at a link's target. A missing entry gives -1 rather than
// an exception, so dateDifferences reports it as a wrong date and goes on.
std::time_t mtimeOf(const fs::path &path)
{
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return -1;
    return st.st_mtime;
}

// Every entry of `source` whose copy under `out` does not carry its modification time.
std::vector<std::string> dateDifferences(const fs::path &source, const fs::path &out, bool filesOnly = false)
{
    std::vector<std::string> wrong;
    // The walk follows the source, so entries that exist only under `out` are not looked at here;
    // differences() finds those. With `filesOnly`, folders are passed over but still descended
    // into, and their files are checked.
    for (auto it = fs::recursive_directory_iterator(source); it != fs::recursive_directory_iterator(); ++it) {
        const std::string relative = fs::relative(it->path(), source).string();
        // Merged into the template's folder, which keeps the template's date.
        if (relative == "System Volume Information" || (filesOnly && it->is_directory()))
            continue;
        const std::time_t expected = fatRounded(mtimeOf(it->path()));
        if (mtimeOf(out / relative) != expected)
            wrong.push_back(relative + ": " + std::to_string(mtimeOf(out / relative)) + " instead of "
                            + std::to_string(expected));
    }
    return wrong;
}

void setMtime(const fs::path &path, std::time_t time)
{
    // The first element is the access time and the second the modification time; both get whole
    // seconds, with no nanoseconds that could blur a comparison.
    const timespec times[2] = {{time, 0}, {time, 0}};
    // ASSERT_EQ leaves only this helper. The calling test is marked as failed but runs on.
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
}

// The firmware image is the same volume behind a 64-byte header, which is why tests that reach
// into one add 64 to the offset.
enum class Container { VolumeImage, FirmwareImage };

// GoogleTest finds this overload through the namespace of its argument and uses it to show the
// parameter in failure messages. It therefore has to stay in the same namespace as the type.
void PrintTo(Container container, std::ostream *out)
{
    *out << (container == Container::VolumeImage ? "volume image" : "firmware image");
}

// Builds `source` with `bin` or `img` in `work`; returns the image to extract.
fs::path buildWithCli(const fs::path &source, const fs::path &work, Container container)
{
    const fs::path volume = work / "volume.bin";
    const fs::path firmware = work / "firmware.img";
    // For a firmware image, --bin writes the bare volume as well, so work/volume.bin exists after
    // either build. RoundTrip reads the template's files from it, and CutShortImages takes its
    // size.
    const ToolResult built = container == Container::VolumeImage
        ? runCli("bin " + q(source) + " -o " + q(volume))
        : runCli("img " + q(source) + " -o " + q(firmware) + " --bin " + q(volume));
    // EXPECT rather than ASSERT, because GoogleTest's fatal assertions can only be used in
    // functions returning void. After a failed build the path is still returned, and the caller's
    // next step fails too.
    EXPECT_EQ(built.exitCode, 0) << built.output;
    return container == Container::VolumeImage ? volume : firmware;
}

// ---- Round trip of every tree the engine's tests build ----

class RoundTrip : public ::testing::TestWithParam<std::tuple<TreeShape, Container>>
{
protected:
    // Source and work folder are kept apart so that neither the images nor the extracted tree end
    // up inside the tree being built or compared. GoogleTest makes a new fixture object for each
    // test, so no files carry over from one case to the next.
    TempDir source;
    TempDir work;
};

TEST_P(RoundTrip, GivesTheFolderBackByteForByteWithItsNamesAndDates)
{
    std::get<0>(GetParam()).make(source.path());
    const fs::path image = buildWithCli(source.path(), work.path(), std::get<1>(GetParam()));
    const fs::path out = work / "out";

    const ToolResult extracted = runCli("extract " + q(image) + " " + q(out));

    ASSERT_EQ(extracted.exitCode, 0) << extracted.output;
    EXPECT_EQ(differences(source.path(), out), "");
    // differences() drops the lines about the template's entries, so their contents are checked
    // here, against what mcopy, an independent reader, takes out of the same volume. Entries
    // ending in "/" are folders and have no bytes to compare.
    for (const std::string &entry : templateTree()) {
        if (entry.back() != '/') {
            EXPECT_EQ(readHostFile(out / entry), mcopyOut(work / "volume.bin", entry)) << entry;
        }
    }
    EXPECT_EQ(dateDifferences(source.path(), out), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Trees, RoundTrip,
    ::testing::Combine(::testing::ValuesIn(treeShapes()),
                       ::testing::Values(Container::VolumeImage, Container::FirmwareImage)),
    [](const ::testing::TestParamInfo<std::tuple<TreeShape, Container>> &row) {
        // The suffix keeps the two runs of one shape apart: GoogleTest needs unique test names
        // made of letters, digits and underscores.
        return std::get<0>(row.param).name
            + (std::get<1>(row.param) == Container::VolumeImage ? "_VolumeImage" : "_FirmwareImage");
    });

// ---- Volumes made by mkfs.fat and filled by mcopy, of every FAT width ----

struct ForeignFormat
{
    std::string name;
    std::string mkfsOptions;
    // Passed to mkfs.fat as its block count, in units of 1024 bytes: "1440" makes an image of
    // 1,474,560 bytes.
    std::string kibibytes;
};

void PrintTo(const ForeignFormat &format, std::ostream *out)
{
    *out << format.name;
}

class ForeignVolumeExtract : public ::testing::TestWithParam<ForeignFormat>
{
};

TEST_P(ForeignVolumeExtract, GivesBackWhatMcopyPutIn)
{
    TempDir source;
    TempDir work;
    const fs::path image = work / "foreign.img";
    // With -C mkfs.fat creates the image file itself and does not overwrite one that exists, so
    // the path must be new.
    const ToolResult made = runTool(std::string(MKFS_FAT_PROGRAM) + " " + GetParam().mkfsOptions + " -C " + q(image)
                                    + " " + GetParam().kibibytes);
    ASSERT_EQ(made.exitCode, 0) << made.output;
    // All dates are even seconds, so FAT's two-second steps keep them exactly, and each file has a
    // different one, so dates swapped between files would show. The 70000 bytes need 35 clusters
    // of 2 KiB in the Fat16 case, which makes the extract follow a real chain.
    writeHostFile(source / "Long Name Folder/inner file with a long name.txt", patternBytes(5000, 1), 1500000000);
    writeHostFile(source / "Long Name Folder/Sub/deeper.bin", patternBytes(70000, 2), 1400000002);
    writeHostFile(source / "Long Name Folder/Sub/Ünïcödé.txt", patternBytes(10, 3), 1300000004);
    writeHostFile(source / "plain.txt", patternBytes(300, 4), 1200000006);
    fs::create_directories(source / "Empty");
    for (const char *top : {"Long Name Folder", "Empty", "plain.txt"}) {
        // -s copies folders with their contents and -m keeps the modification times; without -m
        // the files would carry the time of the copy and the date check below would fail.
        const ToolResult copied = runTool("mcopy -s -m -i " + q(image) + " " + q(source / top) + " ::/");
        ASSERT_EQ(copied.exitCode, 0) << copied.output;
    }

    const ToolResult extracted = runCli("extract " + q(image) + " " + q(work / "out"));

    ASSERT_EQ(extracted.exitCode, 0) << extracted.output;
    // Plain diff without differences(): these volumes hold no template entries, so no extra line
    // is excused.
    const ToolResult diff = runTool("diff -r " + q(source.path()) + " " + q(work / "out"));
    EXPECT_EQ(diff.exitCode, 0) << diff.output;
    // Only files are compared by date here; the folders' dates are left out of the check.
    EXPECT_EQ(dateDifferences(source.path(), work / "out", true), std::vector<std::string>{});
}

// FAT width goes with the cluster count, so size and -s must fit the width asked for. 20000 KiB
// are 40000 sectors, a little under 10000 clusters of four sectors, within FAT16's range. 40000
// KiB with one sector per cluster give almost 80000, above the 65525 where FAT32 begins.
INSTANTIATE_TEST_SUITE_P(MadeByMkfs, ForeignVolumeExtract,
                         ::testing::Values(ForeignFormat{"Fat12", "-F 12", "1440"},
                                           ForeignFormat{"Fat16", "-F 16 -s 4", "20000"},
                                           ForeignFormat{"Fat32", "-F 32 -s 1", "40000"}),
                         [](const ::testing::TestParamInfo<ForeignFormat> &row) { return row.param.name; });

// ---- Dates ----

TEST(ExtractDates, ComeBackInTheTwoSecondStepsFatKeeps)
{
    TempDir source;
    TempDir work;
    const std::time_t oddSecond = localTime(2001, 2, 3, 4, 5, 7);
    // 58 is the highest seconds value FAT can store, as step 29, so this date sits at the end of
    // the minute, hour, day and year at once and must come back unchanged.
    const std::time_t lastOfTheCentury = localTime(1999, 12, 31, 23, 59, 58);
    const std::time_t inside = localTime(2010, 6, 15, 12, 0, 0);
    const std::time_t folder = localTime(2005, 5, 5, 5, 5, 5);
    writeHostFile(source / "odd second.txt", patternBytes(10, 1), oddSecond);
    writeHostFile(source / "end of 1999.txt", patternBytes(10, 2), lastOfTheCentury);
    writeHostFile(source / "folder/inside.txt", patternBytes(10, 3), inside);
    // Set after the file inside is written, because creating an entry in a folder changes that
    // folder's modification time.
    setMtime(source / "folder", folder);
    const fs::path image = buildWithCli(source.path(), work.path(), Container::VolumeImage);

    const ToolResult extracted = runCli("extract " + q(image) + " " + q(work / "out"));

    ASSERT_EQ(extracted.exitCode, 0) << extracted.output;
    // Second 7 is stored as step 3 and comes back as 6, one second earlier. The folder's second 5
    // comes back as 4 in the same way, which also shows that writing the file inside did not leave
    // its mark on the folder's date.
    EXPECT_EQ(mtimeOf(work / "out/odd second.txt"), oddSecond - 1);
    EXPECT_EQ(mtimeOf(work / "out/end of 1999.txt"), lastOfTheCentury);
    EXPECT_EQ(mtimeOf(work / "out/folder/inside.txt"), inside);
    EXPECT_EQ(mtimeOf(work / "out/folder"), folder - 1);
}

TEST(ExtractDates, AnEntryWithoutADateKeepsTheTimeOfTheExtract)
{
    TempDir work;
    CraftedVolume volume;   // its entries carry date and time words of zero
    // The arguments are the directory's cluster (0 for the root), the index of the entry in it,
    // the eleven-character short name without its dot, the first cluster and the size in bytes.
    // chain() then links the clusters in the FAT, and fill() puts the content in.
    volume.file(0, 0, "NODATE  TXT", 3, 2);
    volume.chain({3});
    volume.fill(3, "hi");
    volume.writeTo((work / "crafted.bin").string());
    // Taken before the extract starts, so a file stamped while it runs cannot be older. A date
    // made up from the zero words would lie far before it.
    const std::time_t before = std::time(nullptr);

    const ToolResult extracted = runCli("extract " + q(work / "crafted.bin") + " " + q(work / "out"));

    ASSERT_EQ(extracted.exitCode, 0) << extracted.output;
    EXPECT_EQ(textOf(work / "out/NODATE.TXT"), "hi");
    EXPECT_GE(mtimeOf(work / "out/NODATE.TXT"), before);
}

// ---- Refusals before anything is written ----

struct Refusal
{
    std::string name;
    std::function<void(const fs::path &work)> prepare;   // makes image.bin and whatever `out` is
    std::string out;                                     // the DIR argument, inside the work folder
    // Looked for anywhere in the output, so it may be just a part of the message, as in "out is
    // not empty".
    std::string reason;
    std::set<std::string> outAfter;                      // hostTree of `out` afterwards; absent when empty
    bool outExistsAfter = false;
};

void PrintTo(const Refusal &refusal, std::ostream *out)
{
    *out << refusal.name;
}

// Gives the destination cases an image that opens, so that the only thing left to refuse is the
// folder.
void validImage(const fs::path &work)
{
    writeTemplate(work / "image.bin");
}

class ExtractRefusals : public ::testing::TestWithParam<Refusal>
{
};

TEST_P(ExtractRefusals, ExitOneWithTheReasonAndNothingWritten)
{
    TempDir work;
    GetParam().prepare(work.path());
    const fs::path out = work / GetParam().out;

    const ToolResult extracted = runCli("extract " + q(work / "image.bin") + " " + q(out));

    EXPECT_EQ(extracted.exitCode, 1) << extracted.output;
    EXPECT_NE(extracted.output.find(GetParam().reason), std::string::npos) << extracted.output;
    // fs::exists follows links, so for the link to nothing this is false although the link itself
    // is still there. It would turn true if the extract had created the link's target.
    EXPECT_EQ(fs::exists(out), GetParam().outExistsAfter);
    // FolderIsAFile exists afterwards but is no directory, so there is no tree to list.
    if (GetParam().outExistsAfter && fs::is_directory(out)) {
        EXPECT_EQ(hostTree(out), GetParam().outAfter);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ExtractRefusals,
    ::testing::Values(
        Refusal{"FolderNotEmpty",
                [](const fs::path &work) {
                    validImage(work);
                    writeHostFile(work / "out/mine.txt", patternBytes(5, 1));
                },
                "out", "out is not empty; extract into a new or empty folder", {"mine.txt"}, true},
        Refusal{"FolderHoldingOnlyAnEmptyFolder",
                [](const fs::path &work) {
                    validImage(work);
                    // An empty subfolder is enough to make the folder count as not empty, even
                    // though there is no file that could be overwritten.
                    fs::create_directories(work / "out/sub");
                },
                "out", "out is not empty", {"sub/"}, true},
        Refusal{"FolderIsAFile",
                [](const fs::path &work) {
                    validImage(work);
                    writeHostFile(work / "out", patternBytes(5, 1));
                },
                "out", "out exists and is not a folder", {}, true},
        Refusal{"ParentFolderMissing", validImage, "missing/out", "cannot create the folder", {}, false},
        // Neither made nor written through: the link's target is named, and it stays missing.
        Refusal{"FolderIsALinkToNothing",
                [](const fs::path &work) {
                    validImage(work);
                    // The relative target is resolved from the link's own folder, so it means
                    // work/gone, which no one creates.
                    fs::create_symlink("gone", work / "out");
                },
                "out", "out is a symbolic link to gone, which does not exist; extract into a new or empty folder",
                {}, false},
        Refusal{"NotAnImage",
                [](const fs::path &work) { writeHostFile(work / "image.bin", Bytes(4096, 0x13)); },
                "out", "cannot open", {}, false},
        Refusal{"NoImage", [](const fs::path &) {}, "out", "image.bin: No such file or directory", {}, false}),
    [](const ::testing::TestParamInfo<Refusal> &row) { return row.param.name; });

// ---- Firmware images whose header does not match ----

struct Corruption
{
    std::string name;
    std::function<void(Bytes &)> damage;
    // The header field at fault, which the message gives in parentheses; it shows that the
    // intended check fired and not some other one.
    std::string field;
};

void PrintTo(const Corruption &corruption, std::ostream *out)
{
    *out << corruption.name;
}

class FirmwareMismatch : public ::testing::TestWithParam<Corruption>
{
protected:
    // The image is built whole and damaged afterwards, so the damage is the only thing wrong with
    // it. The source tree stays as it was and serves as the expectation for the forced extract.
    void SetUp() override
    {
        writeHostFile(source / "docs/readme.txt", patternBytes(3000, 1));
        writeHostFile(source / "top.bin", patternBytes(100, 2));
        image = buildWithCli(source.path(), work.path(), Container::FirmwareImage);
        Bytes bytes = readHostFile(image);
        GetParam().damage(bytes);
        writeHostFile(image, bytes);
    }

    TempDir source;
    TempDir work;
    fs::path image;
};

TEST_P(FirmwareMismatch, IsRefusedWithTheReason)
{
    const ToolResult extracted = runCli("extract " + q(image) + " " + q(work / "out"));
    EXPECT_EQ(extracted.exitCode, 1);
    EXPECT_NE(extracted.output.find("does not match its firmware header: "), std::string::npos) << extracted.output;
    EXPECT_NE(extracted.output.find("(" + GetParam().field + ")"), std::string::npos) << extracted.output;
    EXPECT_NE(extracted.output.find("--force extracts it all the same"), std::string::npos) << extracted.output;
    EXPECT_FALSE(fs::exists(work / "out"));

    // Listing has to refuse for the same reason and before it prints any entry: readme.txt must
    // not appear in its output.
    const ToolResult listed = runCli("ls " + q(image));
    EXPECT_EQ(listed.exitCode, 1);
    EXPECT_NE(listed.output.find("(" + GetParam().field + ")"), std::string::npos) << listed.output;
    EXPECT_EQ(listed.output.find("readme.txt"), std::string::npos) << listed.output;
}

// Force turns the refusal into a notice and the status into 0. The whole tree can be expected back
// because none of the damages touches a byte that the tree or its files are read from.
TEST_P(FirmwareMismatch, IsExtractedWithForce)
{
    const ToolResult extracted = runCli("extract --force " + q(image) + " " + q(work / "out"));
    EXPECT_EQ(extracted.exitCode, 0) << extracted.output;
    EXPECT_NE(extracted.output.find("(" + GetParam().field + ")"), std::string::npos) << extracted.output;
    EXPECT_NE(extracted.output.find("; extracting it all the same (--force)"), std::string::npos) << extracted.output;
    EXPECT_EQ(differences(source.path(), work / "out"), "");
}

// Each damage trips a different check. Index 64 + 100 is past the 64-byte header and so in the
// payload, index 8 is inside the header, and the appended byte changes only the length. XOR with a
// nonzero value always changes a byte, so the damage takes whatever the build put there.
INSTANTIATE_TEST_SUITE_P(
    Fields, FirmwareMismatch,
    ::testing::Values(
        // Byte 100 of the volume is boot code: the tree stays readable.
        Corruption{"PayloadByte", [](Bytes &b) { b[64 + 100] ^= 0x5A; }, "org_checksum"},
        Corruption{"FlashAddressInTheHeader", [](Bytes &b) { b[8] ^= 0x01; }, "hd_checksum"},
        Corruption{"ByteAppended", [](Bytes &b) { b.push_back(0); }, "img_len"}),
    [](const ::testing::TestParamInfo<Corruption> &row) { return row.param.name; });

// ---- Hostile and damaged volumes ----

std::uint8_t sumOf(const char *shortName)
{
    // Every long-name piece carries this checksum of the short name it belongs to. If it did not
    // match, a FAT reader would drop the long name and use the short one, and the case would no
    // longer test the long name.
    return CraftedVolume::checksumOf(shortName);
}

struct HostileCase
{
    std::string name;
    // A function rather than a finished volume, so the volume is made when its test runs and not
    // while the cases are being listed.
    std::function<CraftedVolume()> make;
    std::map<std::string, std::string> files;   // what DIR holds afterwards: path and content
    std::set<std::string> folders;               // and its folders, each ending in "/"
    // The full text of each line, in the order printed. An empty list means that the extract must
    // end with status 0.
    std::vector<std::string> reasons;            // the reported lines, after "Error: cannot extract "
};

void PrintTo(const HostileCase &c, std::ostream *out)
{
    *out << c.name;
}

// The UTF-8 bytes of the replacement character U+FFFD. Expected names hold it where a character
// could not be kept: the short name "A/B" comes out as "A", this character and "B".
const std::string fffd = "\xEF\xBF\xBD";

CraftedVolume namesThatCannotBePathComponents()
{
    CraftedVolume v;
    // 0x41 is piece number 1 with the flag 0x40 for the last piece, so the whole long name is in
    // this one entry. A piece holds up to 13 UTF-16 units.
    v.longNamePiece(0, 0, 0x41, sumOf("DOTDOT     "), u"..");
    v.directory(0, 1, "DOTDOT     ", 3);
    v.chain({3});
    // An empty file has first cluster 0 and size 0 and needs no chain. It is here to show that the
    // folder is entered and written under DOTDOT, the short name used in place of "..".
    v.file(3, 0, "IN      TXT", 0, 0);
    v.longNamePiece(0, 2, 0x41, sumOf("ASLASH     "), u"a/..");
    v.directory(0, 3, "ASLASH     ", 4);
    v.chain({4});
    v.file(4, 0, "IN      TXT", 0, 0);
    // With no long name before it there is no other name to turn to, so the slash in the short
    // name is replaced and the entry comes out without an error.
    v.file(0, 4, "A/B        ", 0, 0);
    // Eleven spaces leave nothing once the padding is gone. The folder still needs a host name and
    // gets a single replacement character.
    v.directory(0, 5, "           ", 5);
    v.chain({5});
    v.file(5, 0, "IN      TXT", 0, 0);
    // From box/out this name would lead to work/x.txt, which the entry count at the end of the
    // test would reveal. The content has to turn up in ESCAPED.TXT instead.
    v.longNamePiece(0, 6, 0x41, sumOf("ESCAPED TXT"), u"../../x.txt");
    v.file(0, 7, "ESCAPED TXT", 6, 7);
    v.chain({6});
    v.fill(6, "escaped");
    // Unlike the names with a slash, this long name is kept with its control character replaced.
    // The file is written, but the changed name is reported as an error.
    v.longNamePiece(0, 8, 0x41, sumOf("CLEAR   TXT"), u"\x1b[2Jclear");
    v.file(0, 9, "CLEAR   TXT", 0, 0);
    // The length is given because a C string would end at the NUL: one letter, the NUL, one
    // letter, five spaces and TXT make the eleven bytes of a short name.
    v.file(0, 10, std::string("A\0B     TXT", 11), 0, 0);
    return v;
}

// Two entries of one folder that come out under the same host name: the first is written, the
// second never goes into it or over it, whatever the two are.
CraftedVolume collision(bool firstIsFolder, bool secondIsFolder)
{
    CraftedVolume v;
    const std::string name = "X          ";
    if (firstIsFolder) {
        v.directory(0, 0, name, 3);
        v.file(3, 0, "A       TXT", 5, 5);
    } else {
        v.file(0, 0, name, 5, 5);
    }
    // The first entry uses clusters 3 and 5, the second 4 and 6. All four chains are closed
    // whatever the entries are; cluster 3 or 4 simply has no owner when its entry is a file.
    v.chain({3});
    v.chain({5});
    v.fill(5, "first");
    if (secondIsFolder) {
        v.directory(0, 1, name, 4);
        // Named differently from the first folder's A.TXT, so two folders merged into one would
        // show as an extra X/B.TXT and not be mistaken for a file left alone.
        v.file(4, 0, "B       TXT", 6, 6);
    } else {
        v.file(0, 1, name, 6, 6);
    }
    v.chain({4});
    v.chain({6});
    v.fill(6, "second");
    return v;
}

// Two names that differ on the volume and become equal on the host: the control character of the
// first is replaced by U+FFFD, which the second really contains. The first is written and its
// changed name reported; the second is refused as already existing.
CraftedVolume controlCharacterBesideTheReplacement()
{
    CraftedVolume v;
    v.longNamePiece(0, 0, 0x41, sumOf("A1      TXT"), u"a\x01");
    v.file(0, 1, "A1      TXT", 3, 3);
    v.longNamePiece(0, 2, 0x41, sumOf("A2      TXT"), u"a\uFFFD");
    v.file(0, 3, "A2      TXT", 4, 3);
    v.chain({3});
    v.chain({4});
    v.fill(3, "one");
    v.fill(4, "two");
    return v;
}

CraftedVolume damagedEntriesAmongGoodOnes()
{
    CraftedVolume v;
    v.file(0, 0, "GOOD    TXT", 3, 4);
    v.chain({3});
    v.fill(3, "good");
    // Clusters 4 and 5 point at each other. With 2 KiB clusters the 10000 bytes need five of them,
    // so the loop is met before the size is satisfied.
    v.file(0, 1, "LOOP    BIN", 4, 10000);
    v.setFat(4, 5);
    v.setFat(5, 4);
    // The largest size the field can hold, on a chain of a single cluster: the file must be
    // refused as too short for its size, not padded to 4 GiB.
    v.file(0, 2, "HUGE    BIN", 6, 0xFFFFFFFF);
    v.chain({6});
    v.file(0, 3, "FAR     BIN", 4300, 100);
    v.directory(0, 4, "X          ", 7);
    // Y starts in the same cluster as X. X is read first and keeps its content; Y is the one
    // reported.
    v.directory(0, 5, "Y          ", 7);
    v.chain({7});
    v.file(7, 0, "F       TXT", 8, 1);
    v.chain({8});
    v.fill(8, "f");
    v.directory(0, 6, "LOOP       ", 9);
    v.chain({9});
    // The folder holds itself. Without the check on clusters already used the walk would go down
    // for ever; with it SELF is reported and A.TXT beside it still comes out.
    v.directory(9, 0, "SELF       ", 9);
    v.file(9, 1, "A       TXT", 0, 0);
    v.directory(0, 7, "BADDIR     ", 10);
    // The same kind of loop in a folder's chain. No folder is made for it: BADDIR is missing from
    // the expected folders.
    v.setFat(10, 11);
    v.setFat(11, 10);
    v.shortEntry(0, 8, "DEVICE     ", 0x40, 0, 0);
    // Stands behind all the damaged entries, so it comes out only if none of them ended the walk.
    v.file(0, 9, "AFTER   TXT", 12, 5);
    v.chain({12});
    v.fill(12, "after");
    return v;
}

// Files whose chains meet: the same first cluster, a chain that runs into another's, a file in
// a folder's cluster. A reader would hand out the bytes of the entry read first as the second's.
CraftedVolume crossLinkedFiles()
{
    CraftedVolume v;
    v.file(0, 0, "A       TXT", 3, 5);
    v.chain({3});
    v.fill(3, "first");
    v.file(0, 1, "SAME    TXT", 3, 5);
    v.file(0, 2, "LONG    BIN", 4, 5000);
    // 5000 bytes take three 2 KiB clusters. MERGES.BIN starts on its own at 7 and then joins this
    // chain at 5; writing the link from 5 to 6 a second time changes nothing, so LONG.BIN stays
    // whole and 5 is the shared cluster reported.
    v.chain({4, 5, 6});
    v.fill(4, std::string(5000, 'l'));
    v.file(0, 3, "MERGES  BIN", 7, 5000);
    v.chain({7, 5, 6});
    v.directory(0, 4, "D          ", 8);
    v.chain({8});
    v.file(8, 0, "IN      TXT", 9, 2);
    v.chain({9});
    v.fill(9, "in");
    // Starts in cluster 8, where the entries of folder D are stored. D stands earlier in the root,
    // so the folder is extracted and this file left out.
    v.file(0, 5, "INDIR   TXT", 8, 5);
    v.file(0, 6, "AFTER   TXT", 10, 5);
    v.chain({10});
    v.fill(10, "after");
    return v;
}

// Short names that start with a dot where no "." or ".." entry belongs: FAT readers skip them.
CraftedVolume strayDotEntries()
{
    CraftedVolume v;
    v.file(0, 0, "GOOD    TXT", 3, 4);
    v.chain({3});
    v.fill(3, "good");
    v.file(0, 1, ".HIDDEN TXT", 4, 6);
    v.chain({4});
    v.fill(4, "hidden");
    // The entry is judged by its short name even when it has a proper long one: it is skipped, and
    // the report uses named.txt because that is the name a user would know.
    v.longNamePiece(0, 2, 0x41, sumOf(".          "), u"named.txt");
    v.file(0, 3, ".          ", 5, 5);
    v.chain({5});
    // The root directory has no "." or ".." of its own, so this entry is a stray one there
    // although its name would be normal in a subfolder.
    v.fill(5, "named");
    v.directory(0, 4, "..         ", 6);
    v.chain({6});
    v.directory(0, 5, "D          ", 7);
    v.chain({7});
    // D's real entries: "." points to its own cluster 7 and ".." to 0, which stands for the root.
    // They pass without a report, unlike the file called "." added at index 3.
    v.directory(7, 0, ".          ", 7);
    v.directory(7, 1, "..         ", 0);
    v.file(7, 2, "IN      TXT", 8, 2);
    v.chain({8});
    v.fill(8, "in");
    v.file(7, 3, ".          ", 9, 3);
    v.chain({9});
    v.fill(9, "dot");
    return v;
}

// The path is the relative "out/X" because the test runs the program from inside box. That keeps
// the temporary folder's name out of the text, so whole lines can be compared.
const std::string collides = "out/X already exists: another entry of the same folder has that name";
const std::string crossLinked = " and those after it with a file or folder read before it: the volume is cross-linked";
const std::string strayDot = "its short name starts with a dot, which only a folder's own \".\" and \"..\" entries "
                             "have: FAT readers (a device's among them) skip it";

const std::vector<HostileCase> &hostileCases()
{
    // Folders have to be listed beside the files in them, since the test compares the complete set
    // of entries. The reasons follow the walk, which finishes a folder before going on to the next
    // entry: LOOP/SELF comes before BADDIR.
    static const std::vector<HostileCase> all{
        {"NamesThatCannotBePathComponents", namesThatCannotBePathComponents,
         {{"DOTDOT/IN.TXT", ""},
          {"ASLASH/IN.TXT", ""},
          {"A" + fffd + "B", ""},
          {fffd + "/IN.TXT", ""},
          {"ESCAPED.TXT", "escaped"},
          {fffd + "[2Jclear", ""},
          {"A" + fffd + "B.TXT", ""}},
         {"DOTDOT/", "ASLASH/", fffd + "/"},
         {"./" + fffd + "[2Jclear under its own name: it holds the control character 0x1B, which a build refuses; "
          "it is written as out/" + fffd + "[2Jclear",
          "./A" + fffd + "B.TXT under its own name: it holds the control character 0x00, which a build refuses; "
          "it is written as out/A" + fffd + "B.TXT"}},
        {"FileThenFolder", [] { return collision(false, true); }, {{"X", "first"}}, {}, {"./X: " + collides}},
        {"FolderThenFile", [] { return collision(true, false); }, {{"X/A.TXT", "first"}}, {"X/"},
         {"./X: " + collides}},
        {"FolderThenFolder", [] { return collision(true, true); }, {{"X/A.TXT", "first"}}, {"X/"},
         {"./X: " + collides}},
        {"FileThenFile", [] { return collision(false, false); }, {{"X", "first"}}, {}, {"./X: " + collides}},
        {"ControlCharacterBesideTheReplacementCharacter", controlCharacterBesideTheReplacement,
         {{"a" + fffd, "one"}}, {},
         {"./a" + fffd + " under its own name: it holds the control character 0x01, which a build refuses; it is "
          "written as out/a" + fffd,
          "./a" + fffd + ": out/a" + fffd + " already exists: another entry of the same folder has that name"}},
        {"DamagedEntriesAmongGoodOnes", damagedEntriesAmongGoodOnes,
         {{"GOOD.TXT", "good"}, {"X/F.TXT", "f"}, {"LOOP/A.TXT", ""}, {"AFTER.TXT", "after"}},
         {"X/", "LOOP/"},
         {"./LOOP.BIN: the cluster chain starting at 4 loops",
          "./HUGE.BIN: the cluster chain of ./HUGE.BIN is shorter than its size of 4294967295 bytes",
          "./FAR.BIN: a cluster chain points to cluster 4300, outside the volume",
          "./Y: ./Y is stored in the same clusters as ./X: the directory tree is cross-linked",
          "./LOOP/SELF: ./LOOP/SELF is stored in the same clusters as ./LOOP: the directory tree is cross-linked",
          "./BADDIR: the cluster chain starting at 10 loops",
          "./DEVICE: it is neither a file nor a folder (its entry carries the device attribute)"}},
        {"CrossLinkedFiles", crossLinkedFiles,
         {{"A.TXT", "first"}, {"LONG.BIN", std::string(5000, 'l')}, {"D/IN.TXT", "in"}, {"AFTER.TXT", "after"}},
         {"D/"},
         {"./SAME.TXT: ./SAME.TXT shares cluster 3" + crossLinked,
          "./MERGES.BIN: ./MERGES.BIN shares cluster 5" + crossLinked,
          "./INDIR.TXT: ./INDIR.TXT shares cluster 8" + crossLinked}},
        {"StrayDotEntries", strayDotEntries,
         {{"GOOD.TXT", "good"}, {"D/IN.TXT", "in"}},
         {"D/"},
         {"./.HIDDEN.TXT: " + strayDot, "./named.txt: " + strayDot, "./" + fffd + fffd + ": " + strayDot,
          "./D/" + fffd + ": " + strayDot}},
    };
    return all;
}

class HostileVolumes : public ::testing::TestWithParam<HostileCase>
{
};

TEST_P(HostileVolumes, WriteOnlyInsideTheFolderAndReportWhatIsLeftOut)
{
    // work/image.bin and work/box/out: a name that climbed out of `out` would land beside it.
    TempDir work;
    GetParam().make().writeTo((work / "image.bin").string());
    fs::create_directories(work / "box");
    const fs::path out = work / "box/out";

    const ToolResult extracted
        = runTool("cd " + q(work / "box") + " && " + quoted(TARNWICK_CLI) + " extract ../image.bin out");

    EXPECT_EQ(extracted.exitCode, GetParam().reasons.empty() ? 0 : 1) << extracted.output;
    std::vector<std::string> expectedErrors;
    for (const std::string &reason : GetParam().reasons)
        expectedErrors.push_back("Error: cannot extract " + reason);
    // The whole list is compared, so a missing, additional or reordered error line fails the test
    // just as a wrong text does.
    EXPECT_EQ(errorLines(extracted.output), expectedErrors) << extracted.output;

    std::set<std::string> expectedTree = GetParam().folders;
    for (const auto &file : GetParam().files) {
        expectedTree.insert(file.first);
        EXPECT_EQ(textOf(out / file.first), file.second) << file.first;
    }
    EXPECT_EQ(hostTree(out), expectedTree);
    // The comparison above sees only what is inside `out`. This count covers everything around it:
    // a file that climbed out to work or box makes the left side one larger.
    EXPECT_EQ(hostTree(work.path()).size(), hostTree(out).size() + 3);   // image.bin, box/ and box/out/
}

INSTANTIATE_TEST_SUITE_P(Crafted, HostileVolumes, ::testing::ValuesIn(hostileCases()),
                         [](const ::testing::TestParamInfo<HostileCase> &row) { return row.param.name; });

// ---- Long names the host cannot take ----

// A long name in as many pieces as it needs, last piece first, then its short entry; returns the
// index after the short entry.
std::uint32_t namedEntry(CraftedVolume &v, std::uint32_t directoryCluster, std::uint32_t index,
                         const std::u16string &longName, const char *shortName)
{
    // Rounds up to whole pieces of 13 UTF-16 units: 6 units give one piece, 104 give exactly
    // eight.
    const std::size_t pieces = (longName.size() + 12) / 13;
    for (std::size_t k = pieces; k >= 1; --k) {
        // FAT stores the pieces in reverse, and the one stored first has the highest number
        // together with the flag 0x40. With eight pieces that is 0x48, followed by 7 down to 1.
        const auto sequence = static_cast<std::uint8_t>(k | (k == pieces ? 0x40 : 0));
        // substr stops at the end of the name, so the last piece may be shorter than 13 units.
        // Every piece carries the same checksum, which ties it to the short name.
        v.longNamePiece(directoryCluster, index++, sequence, sumOf(shortName), longName.substr((k - 1) * 13, 13));
    }
    // The index has moved past the last piece to the slot where the caller puts the short entry:
    // eight pieces from index 0 return 8.
    return index;
}

struct ShortNameFallback
{
    std::string name;
    std::function<CraftedVolume()> make;
    std::map<std::string, std::string> files;   // what DIR holds afterwards: path and content
    // Compared as a whole line. It has no "Error: " in front, because an entry written under its
    // short name counts as extracted and the status stays 0.
    std::string note;                            // the line that says which name was used
};

void PrintTo(const ShortNameFallback &c, std::ostream *out)
{
    *out << c.name;
}

// 104 UTF-16 units are well within the 255 that a FAT long name may have, so the name is valid on
// the volume and too long only on the host, which counts bytes.
const std::u16string longCjkName = std::u16string(100, u'\u8A9E') + u".txt";   // 304 bytes in UTF-8
const std::string longCjkUtf8 = [] {
    std::string name;
    for (int i = 0; i < 100; ++i)
        name += "\xE8\xAA\x9E";
    return name + ".txt";
}();

const std::vector<ShortNameFallback> &shortNameFallbacks()
{
    static const std::vector<ShortNameFallback> all{
        {"LoneSurrogate",
         [] {
             CraftedVolume v;
             // namedEntry() is evaluated as an argument, so the long-name pieces are in place
             // before the short entry is written at the index it returns. The escape \xD800 ends
             // at the dot and leaves half of a surrogate pair, which has no UTF-8 form.
             v.file(0, namedEntry(v, 0, 0, u"a\xD800.txt", "A~1     TXT"), "A~1     TXT", 3, 4);
             v.chain({3});
             v.fill(3, "lone");
             return v;
         },
         {{"A~1.TXT", "lone"}},
         "./a" + fffd + ".txt is extracted under its short name, out/A~1.TXT: its long name holds an unpaired "
                        "surrogate, which a host name cannot hold"},
        {"LongerThanAHostName",
         [] {
             CraftedVolume v;
             v.file(0, namedEntry(v, 0, 0, longCjkName, "_~1     TXT"), "_~1     TXT", 3, 4);
             v.chain({3});
             v.fill(3, "long");
             return v;
         },
         {{"_~1.TXT", "long"}},
         "./" + longCjkUtf8 + " is extracted under its short name, out/_~1.TXT: its long name takes 304 bytes, "
                              "more than the 255 a host name can hold"},
        {"FolderLongerThanAHostName",
         [] {
             CraftedVolume v;
             // The fallback must hold for a folder's contents too: the file inside has to be
             // written below the short name.
             v.directory(0, namedEntry(v, 0, 0, longCjkName, "_~1     TXT"), "_~1     TXT", 3);
             v.chain({3});
             v.file(3, 0, "IN      TXT", 4, 6);
             v.chain({4});
             v.fill(4, "inside");
             return v;
         },
         {{"_~1.TXT/IN.TXT", "inside"}},
         "./" + longCjkUtf8 + " is extracted under its short name, out/_~1.TXT: its long name takes 304 bytes, "
                              "more than the 255 a host name can hold"},
    };
    return all;
}

class ShortNameFallbacks : public ::testing::TestWithParam<ShortNameFallback>
{
};

TEST_P(ShortNameFallbacks, WriteTheEntryUnderItsShortNameAndSaySo)
{
    TempDir work;
    GetParam().make().writeTo((work / "image.bin").string());

    const ToolResult extracted = runTool("cd " + q(work.path()) + " && " + quoted(TARNWICK_CLI) + " extract image.bin out");

    EXPECT_EQ(extracted.exitCode, 0) << extracted.output;
    EXPECT_EQ(errorLines(extracted.output), std::vector<std::string>()) << extracted.output;
    const std::vector<std::string> said = lines(extracted.output);
    EXPECT_NE(std::find(said.begin(), said.end(), GetParam().note), said.end()) << extracted.output;
    std::set<std::string> expectedTree;
    for (const auto &file : GetParam().files) {
        expectedTree.insert(file.first);
        // Adds the folder a file lies in, with its closing slash: "_~1.TXT/IN.TXT" also expects
        // "_~1.TXT/". Only the first slash is looked at, so a case nested deeper would need more
        // than this.
        if (file.first.find('/') != std::string::npos)
            expectedTree.insert(file.first.substr(0, file.first.find('/') + 1));
        EXPECT_EQ(textOf(work / "out" / file.first), file.second) << file.first;
    }
    EXPECT_EQ(hostTree(work / "out"), expectedTree);
}

INSTANTIATE_TEST_SUITE_P(Crafted, ShortNameFallbacks, ::testing::ValuesIn(shortNameFallbacks()),
                         [](const ::testing::TestParamInfo<ShortNameFallback> &testCase) { return testCase.param.name; });

// ---- Limits: depth and memory ----

TEST(ExtractLimits, FoldersNestedDeeperThanAnyHostPathStopAtTheListingLimit)
{
    TempDir work;
    // One level more than the listing limit of 2048, so exactly one folder has to be refused.
    constexpr std::uint32_t depth = 2049;
    CraftedVolume v(crafted::Geometry{crafted::Width::Fat16, 512, 1, 2, 512, 4200});
    v.directory(0, 0, "D          ", 3);
    for (std::uint32_t cluster = 3; cluster < 3 + depth; ++cluster) {
        v.chain({cluster});
        // Each cluster holds the entry of the next folder. Cluster 3 is level 1 and cluster 2051
        // is level 2049, which is left empty.
        if (cluster + 1 < 3 + depth)
            v.directory(cluster, 0, "D          ", cluster + 1);
    }
    v.writeTo((work / "deep.bin").string());

    // Each level keeps its folder open; the command raises a low soft limit for them.
    const ToolResult extracted = runTool("ulimit -Sn 256 && exec " + quoted(TARNWICK_CLI) + " extract "
                                         + q(work / "deep.bin") + " " + q(work / "out"));

    EXPECT_EQ(extracted.exitCode, 1);
    const std::vector<std::string> errors = errorLines(extracted.output);
    // A single error shows that the walk stops at the limit once. The output is cut to 2000
    // characters because a path this deep would flood the log.
    ASSERT_EQ(errors.size(), 1u) << extracted.output.substr(0, 2000);
    EXPECT_NE(errors[0].find(": a directory nested 2049 levels deep: listings stop at 2048 levels"), std::string::npos);
    int levels = 0;
    int fd = ::open((work / "out").c_str(), O_RDONLY | O_DIRECTORY);
    while (fd >= 0) {
        // Goes down one level at a time from an open descriptor, since the full path is longer
        // than the system accepts. The parent is closed right afterwards, so at most two
        // descriptors are open at once, and the loop ends when there is no D below.
        const int below = ::openat(fd, "D", O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
        ::close(fd);
        fd = below;
        levels += below >= 0;
    }
    EXPECT_EQ(levels, 2048);
    // Deeper than PATH_MAX: rm works its way down by descriptors where a path would be too long.
    runTool("rm -rf " + q(work / "out"));
}

TEST(ExtractLimits, AWriteTheHostRefusesEndsTheExtractAndLeavesNoPartialFile)
{
    TempDir work;
    CraftedVolume v;
    v.file(0, 0, "SMALL   TXT", 3, 5);
    v.chain({3});
    v.fill(3, "small");
    constexpr std::uint32_t bigClusters = 256;   // 512 KiB of 2 KiB clusters
    std::vector<std::uint32_t> chain;
    for (std::uint32_t cluster = 4; cluster < 4 + bigClusters; ++cluster)
        chain.push_back(cluster);
    v.chain(chain);
    v.file(0, 1, "BIG     BIN", 4, bigClusters * 2048);
    // Shares cluster 3 with SMALL.TXT. If the walk went on after the failed write, this entry
    // would be reported as cross-linked and add a second error line.
    v.file(0, 2, "LATER   TXT", 3, 5);
    v.writeTo((work / "image.bin").string());

    // A file-size limit of 100 KiB: the host refuses the big file's writes, as a full disk would.
    const ToolResult extracted = runTool("ulimit -f 100 && exec " + quoted(TARNWICK_CLI) + " extract "
                                         + q(work / "image.bin") + " " + q(work / "out"));

    // Writing past the limit also raises SIGXFSZ, which by default kills a process. Status 1 and
    // the "File too large" text can appear only if the program lives on to see the write fail.
    EXPECT_EQ(extracted.exitCode, 1);
    const std::vector<std::string> errors = errorLines(extracted.output);
    ASSERT_EQ(errors.size(), 1u) << extracted.output;
    EXPECT_EQ(errors[0], "Error: cannot write " + (work / "out/BIG.BIN").string() + ": File too large");
    // The part of BIG.BIN already written must be gone, while the file finished before it stays.
    EXPECT_EQ(hostTree(work / "out"), std::set<std::string>{"SMALL.TXT"});
}

struct MeasuredRun
{
    // Stays -1 when the program could not be started or waited for, or was ended by a signal, so
    // it never looks like a normal exit status.
    int exitCode = -1;
    // Linux gives the peak resident size in KiB, so tests write 64 MiB as 64 * 1024.
    long peakKiB = 0;
};

MeasuredRun runMeasured(const std::vector<std::string> &arguments, const fs::path &log)
{
    // posix_spawn takes pointers to non-const characters but does not change them. They point into
    // `arguments`, which outlives the call, and the list has to end with a null pointer.
    std::vector<char *> argv{const_cast<char *>(TARNWICK_CLI)};
    for (const std::string &argument : arguments)
        argv.push_back(const_cast<char *>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The actions run in this order in the child: standard output is opened on the log first and
    // then copied to standard error. The other way round, errors would go to the old output.
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    MeasuredRun run;
    pid_t pid = 0;
    // The program is started directly and not through a shell, so the usage measured is its own.
    // The current environment is passed on, including what a test has set just before.
    const int spawned = posix_spawn(&pid, TARNWICK_CLI, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return run;
    int status = 0;
    rusage usage {};
    // wait4 reports the usage of this one child. The totals getrusage keeps for children would mix
    // in the tools run earlier in the same process.
    if (::wait4(pid, &status, 0, &usage) != pid)
        return run;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.peakKiB = usage.ru_maxrss;
    return run;
}

TEST(ExtractLimits, AFileIsStreamedWithMemoryFlat)
{
    TempDir work;
    // 32 KiB clusters; the 128 MiB file is a hole in the image file, so the image takes no room.
    constexpr std::uint32_t clusters = 4096;
    // 4096 clusters of 32768 bytes are 134,217,728 bytes, which still fits the 32-bit size field
    // of a directory entry.
    constexpr std::uint32_t size = clusters * 32768u;
    CraftedVolume v(crafted::Geometry{crafted::Width::Fat16, 512, 64, 2, 512, 4200});
    v.leaveUsedClustersOutside();
    std::vector<std::uint32_t> chain;
    for (std::uint32_t cluster = 3; cluster < 3 + clusters; ++cluster)
        chain.push_back(cluster);
    v.chain(chain);
    v.file(0, 0, "BIG     BIN", 3, size);
    v.writeTo((work / "big.bin").string());
    // The file's clusters as a hole at the end of the file: zeros on disk, none in memory.
    fs::resize_file(work / "big.bin", v.clusterOffset(3 + clusters));

    const MeasuredRun run = runMeasured({"extract", (work / "big.bin").string(), (work / "out").string()},
                                        work / "log.txt");

    EXPECT_EQ(run.exitCode, 0) << textOf(work / "log.txt");
    EXPECT_EQ(fs::file_size(work / "out/BIG.BIN"), size);
    // 64 MiB is half the size of the file, so reading it whole before writing would go over the
    // bound.
    EXPECT_LT(run.peakKiB, 64 * 1024);
}

// A thousand folders of a thousand entries each, read one folder at a time: neither the volume's
// folders nor the lines already written stay in memory. (Held whole, they took 514 MiB.) For the
// extract, most entries carry the device attribute and are left out with a line, so the host does
// not make a million files; the walk through the volume is the same.
CraftedVolume millionEntries(bool mostlyLeftOut)
{
    constexpr std::uint32_t folders = 1000;
    constexpr std::uint32_t entriesPerFolder = 1000;
    constexpr std::uint8_t archive = 0x20;
    constexpr std::uint8_t device = 0x40;
    // 32 KiB clusters: a folder of a thousand 8.3 entries fits in one.
    CraftedVolume v(crafted::Geometry{crafted::Width::Fat16, 512, 64, 2, 1024, 4200});
    for (std::uint32_t folder = 0; folder < folders; ++folder) {
        // Eleven characters and the closing NUL: a letter, seven digits and three spaces for
        // folders, or TXT in their place for files.
        char name[12];
        std::snprintf(name, sizeof name, "D%07u   ", folder);
        // Data clusters are numbered from 2, so the folders take 2 to 1001, one cluster each.
        const std::uint32_t cluster = 2 + folder;
        v.chain({cluster});
        v.directory(0, folder, name, cluster);
        for (std::uint32_t entry = 0; entry < entriesPerFolder; ++entry) {
            std::snprintf(name, sizeof name, "F%07uTXT", entry);
            // The first ten entries of each folder stay ordinary files, which gives the extract
            // 10000 files to write; the other 990 carry the device attribute.
            const bool leftOut = mostlyLeftOut && entry >= 10;
            v.shortEntry(cluster, entry, name, leftOut ? device : archive, 0, 0);
        }
    }
    return v;
}

class MillionEntries : public ::testing::TestWithParam<std::string>
{
};

TEST_P(MillionEntries, AreWalkedOneFolderAtATimeInFlatMemory)
{
    TempDir work;
    // The parameter is both the command word passed to the program and the switch that chooses the
    // volume and the extra folder argument.
    const bool extract = GetParam() == "extract";
    millionEntries(extract).writeTo((work / "many.bin").string());
    std::vector<std::string> arguments{GetParam(), (work / "many.bin").string()};
    if (extract)
        arguments.push_back((work / "out").string());
#if defined(__SANITIZE_ADDRESS__)
    // AddressSanitizer keeps up to 256 MiB of freed memory aside; without that the peak is the walk's.
    const char *options = std::getenv("ASAN_OPTIONS");
    ::setenv("ASAN_OPTIONS", (std::string(options ? options : "") + ":quarantine_size_mb=0").c_str(), 1);
#endif

    // The output goes to /dev/null because it runs to about a million lines.
    const MeasuredRun run = runMeasured(arguments, "/dev/null");

    EXPECT_EQ(run.exitCode, extract ? 1 : 0);   // the left-out entries make the extract's status 1
#if !defined(__SANITIZE_ADDRESS__)
    // Under AddressSanitizer its shadow memory and allocator add tens of MiB whatever the walk
    // holds; the bound is for the program as users run it.
    EXPECT_LT(run.peakKiB, 64 * 1024);
#endif
    if (extract) {
        // The thousand folders and the ten ordinary files in each make 11000 entries; the ones
        // left out must not appear.
        EXPECT_EQ(hostTree(work / "out").size(), 1000u + 1000u * 10u);
    }
}

INSTANTIATE_TEST_SUITE_P(Commands, MillionEntries, ::testing::Values("ls", "extract"));

// ---- A folder swapped for a link between its making and its opening ----

// What stands at the folder's name when the extract opens the folder it has just made. Anything
// but that folder is refused, so nothing is written through a link to elsewhere on the host.
struct SwappedFolder
{
    std::string name;
    // `at` is the name inside target where the folder is expected; `outside` is a real folder next
    // to target for the links to lead to.
    std::function<void(const fs::path &at, const fs::path &outside)> put;
    bool opens;
};

void PrintTo(const SwappedFolder &c, std::ostream *out)
{
    *out << c.name;
}

class FolderSwappedForALink : public ::testing::TestWithParam<SwappedFolder>
{
};

TEST_P(FolderSwappedForALink, IsNotEntered)
{
    TempDir work;
    fs::create_directory(work / "outside");
    // The link targets really exist, so a refusal can only come from the link itself and not from
    // a target that could not be opened.
    writeHostFile(work / "outside.txt", patternBytes(10, 1));
    fs::create_directory(work / "target");
    GetParam().put(work / "target/D", work / "outside");

    const int parent = ::open((work / "target").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(parent, 0);
    // The moment between making and opening a folder cannot be hit from outside the program, so
    // the step is called directly with the swap already done. It gets the parent as a descriptor
    // and the name alone, and a negative result means refused.
    const int opened = trees::TargetFolder::openMadeFolder(parent, "D");
    ::close(parent);
    if (opened >= 0)
        ::close(opened);

    EXPECT_EQ(opened >= 0, GetParam().opens);
}

INSTANTIATE_TEST_SUITE_P(
    WhatStandsThere, FolderSwappedForALink,
    ::testing::Values(
        SwappedFolder{"TheFolderMade", [](const fs::path &at, const fs::path &) { fs::create_directory(at); }, true},
        SwappedFolder{"LinkToAFolderElsewhere",
                      [](const fs::path &at, const fs::path &outside) { fs::create_directory_symlink(outside, at); },
                      false},
        SwappedFolder{"LinkToAFile",
                      [](const fs::path &at, const fs::path &outside) {
                          // Adding ".txt" to the folder's path gives outside.txt, the file the
                          // test has put beside it.
                          fs::create_symlink(outside.string() + ".txt", at);
                      },
                      false},
        SwappedFolder{"AFile", [](const fs::path &at, const fs::path &) { writeHostFile(at, Bytes{1}); }, false}),
    [](const ::testing::TestParamInfo<SwappedFolder> &testCase) { return testCase.param.name; });

// ---- Images cut short ----

// The first half of an image, volume or firmware, as a copy cut off in transfer would leave it.
class CutShortImages : public ::testing::TestWithParam<Container>
{
protected:
    void SetUp() override
    {
        // Sizes run from 3000 to 30300 bytes, about 666000 in all, so a cut in the middle leaves
        // some files complete and loses others.
        for (int i = 0; i < 40; ++i)
            writeHostFile(source / ("part" + std::to_string(i) + ".bin"), patternBytes(3000 + 700 * i, i));
        writeHostFile(source / "docs/readme.txt", patternBytes(10, 99));
        image = buildWithCli(source.path(), work.path(), GetParam());
        // Measured before the cut, because for a volume image this is the very file being
        // shortened. For a firmware image volume.bin remains whole and gives the end of the used
        // clusters, to which the 64-byte header is added.
        const std::uintmax_t whole = fs::file_size(image);
        cutAt = whole / 2;
        fs::resize_file(image, cutAt);
        // The last used cluster ends where the volume image, written by this program, ends.
        usedEnd = GetParam() == Container::VolumeImage ? whole : fs::file_size(work / "volume.bin") + 64;
    }

    // Built from the measured sizes, so the offsets in the message are checked exactly. They count
    // from the start of the image file, with the header included for firmware.
    std::string sentence() const
    {
        return "the image ends at byte " + std::to_string(cutAt) + ", but its FAT uses clusters up to byte "
            + std::to_string(usedEnd) + ": the image is cut short";
    }

    TempDir source;
    TempDir work;
    fs::path image;
    std::uintmax_t cutAt = 0;
    std::uintmax_t usedEnd = 0;
};

TEST_P(CutShortImages, AreReportedByInfoLsAndExtract)
{
    // info names the cut for both containers, even where extract and ls stop earlier at the
    // firmware header.
    const ToolResult info = runCli("info " + q(image));
    EXPECT_EQ(info.exitCode, 1);
    EXPECT_NE(info.output.find("Error: " + sentence() + "\n"), std::string::npos) << info.output;

    const ToolResult extracted = runCli("extract " + q(image) + " " + q(work / "out"));
    EXPECT_EQ(extracted.exitCode, 1);
    EXPECT_FALSE(fs::exists(work / "out"));
    const ToolResult listed = runCli("ls " + q(image));
    EXPECT_EQ(listed.exitCode, 1);
    EXPECT_EQ(listed.output.find("part0.bin"), std::string::npos) << listed.output;
    if (GetParam() == Container::FirmwareImage) {
        // Its header already disagrees with what is left: that refusal comes first.
        EXPECT_NE(extracted.output.find("(img_len)"), std::string::npos) << extracted.output;
        EXPECT_NE(listed.output.find("(img_len)"), std::string::npos) << listed.output;
        return;
    }
    EXPECT_NE(extracted.output.find("Error: " + sentence() + "; --force extracts what it holds\n"), std::string::npos)
        << extracted.output;
    // ls uses the same sentence but offers no --force, so its line ends right after it.
    EXPECT_NE(listed.output.find("Cannot list this image: " + sentence() + "\n"), std::string::npos) << listed.output;
}

TEST_P(CutShortImages, ExtractWithForceNamesEveryFileItCouldNotReadWhole)
{
    const ToolResult extracted = runCli("extract --force " + q(image) + " " + q(work / "out"));

    EXPECT_EQ(extracted.exitCode, 1);
    EXPECT_NE(extracted.output.find(sentence() + "; extracting what it holds (--force)\n"), std::string::npos)
        << extracted.output;
    // Every file comes out whole or is named, itself or the folder whose entries are lost; none
    // comes out zero-filled.
    const auto isNamed = [&extracted](fs::path relative) {
        // Goes from the file up through its folders until nothing is left of the path:
        // docs/readme.txt is looked for first, then docs. The ": " after the name keeps a longer
        // path that begins the same way from matching.
        for (; !relative.empty(); relative = relative.parent_path()) {
            if (extracted.output.find("Error: cannot extract ./" + relative.string() + ": ") != std::string::npos)
                return true;
        }
        return false;
    };
    std::size_t named = 0;
    std::size_t whole = 0;
    for (auto it = fs::recursive_directory_iterator(source.path()); it != fs::recursive_directory_iterator(); ++it) {
        // Folders are not counted on their own; one whose entries are lost shows through the files
        // below it.
        if (!it->is_regular_file())
            continue;
        const fs::path relative = fs::relative(it->path(), source.path());
        const fs::path out = work / "out" / relative;
        if (isNamed(relative)) {
            ++named;
            EXPECT_FALSE(fs::exists(out)) << relative;
        } else {
            ++whole;
            // The copy is read only if it exists, so a missing file fails this check with its name
            // instead of stopping the test inside the read.
            EXPECT_TRUE(fs::exists(out) && readHostFile(out) == readHostFile(it->path())) << relative;
        }
    }
    // Both kinds have to occur. If all files were lost or all were whole, the loop above would
    // have checked only one of its branches.
    EXPECT_GT(named, 0u);
    EXPECT_GT(whole, 0u);
}

INSTANTIATE_TEST_SUITE_P(Containers, CutShortImages,
                         ::testing::Values(Container::VolumeImage, Container::FirmwareImage));

// ---- Listings that cannot be completed ----

struct IncompleteCase
{
    std::string name;
    std::function<CraftedVolume()> make;
    std::string reason;
};

void PrintTo(const IncompleteCase &c, std::ostream *out)
{
    *out << c.name;
}

class IncompleteListings : public ::testing::TestWithParam<IncompleteCase>
{
};

// `ls` lists what it can, like `extract` extracts what it can, and both say by their status that
// the tree they give is not the volume's whole tree.
TEST_P(IncompleteListings, ExitOneFromLsAsFromExtract)
{
    TempDir work;
    GetParam().make().writeTo((work / "image.bin").string());

    const ToolResult listed = runCli("ls " + q(work / "image.bin"));
    EXPECT_EQ(listed.exitCode, 1) << listed.output;
    EXPECT_NE(listed.output.find(GetParam().reason), std::string::npos) << listed.output.substr(0, 2000);
    // KEPT.TXT stands beside the damage in the root, after it in two cases and before it in the
    // nested one, so it shows that the rest is still listed.
    EXPECT_NE(listed.output.find("KEPT.TXT"), std::string::npos) << listed.output.substr(0, 2000);

    // The extract of a volume nested too deep is ExtractLimits' business, and takes long.
    if (GetParam().name == "NestingPastTheDepthLimit")
        return;
    const ToolResult extracted = runCli("extract " + q(work / "image.bin") + " " + q(work / "out"));
    EXPECT_EQ(extracted.exitCode, 1);
    EXPECT_TRUE(fs::exists(work / "out/KEPT.TXT"));
}

INSTANTIATE_TEST_SUITE_P(
    Crafted, IncompleteListings,
    ::testing::Values(
        IncompleteCase{"DirectoryChainThatLoops",
                       [] {
                           CraftedVolume v;
                           v.directory(0, 0, "DIR        ", 3);
                           // The folder's two clusters point at each other, so its entries can
                           // never be read to an end.
                           v.setFat(3, 4);
                           v.setFat(4, 3);
                           v.file(0, 1, "KEPT    TXT", 0, 0);
                           return v;
                       },
                       "Error: the cluster chain starting at 3 loops"},
        IncompleteCase{"CrossLinkedFolders",
                       [] {
                           CraftedVolume v;
                           v.directory(0, 0, "X          ", 3);
                           // Both folders start in cluster 3. The one met second, Y, is reported,
                           // and X is listed as usual.
                           v.directory(0, 1, "Y          ", 3);
                           v.chain({3});
                           v.file(0, 2, "KEPT    TXT", 0, 0);
                           return v;
                       },
                       "Error: ./Y is stored in the same clusters as ./X: the directory tree is cross-linked"},
        IncompleteCase{"NestingPastTheDepthLimit",
                       [] {
                           constexpr std::uint32_t depth = 2049;
                           CraftedVolume v(crafted::Geometry{crafted::Width::Fat16, 512, 1, 2, 512, 4200});
                           v.file(0, 0, "KEPT    TXT", 0, 0);
                           v.directory(0, 1, "D          ", 3);
                           // The same nesting as in ExtractLimits: cluster 3 is level 1, and the
                           // last folder, at level 2049, is one past the limit.
                           for (std::uint32_t cluster = 3; cluster < 3 + depth; ++cluster) {
                               v.chain({cluster});
                               if (cluster + 1 < 3 + depth)
                                   v.directory(cluster, 0, "D          ", cluster + 1);
                           }
                           return v;
                       },
                       "Error: a directory nested 2049 levels deep: listings stop at 2048 levels"}),
    [](const ::testing::TestParamInfo<IncompleteCase> &testCase) { return testCase.param.name; });

} // namespace
