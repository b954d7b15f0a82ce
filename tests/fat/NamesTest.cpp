// Names: the 8.3 names the engine makes, the long-name pieces it writes (held against the
// template's own bytes), and how a listing reads names back, lower-case flags and damage included.
#include "FatTestSupport.h"

#include "Directory.h"
#include "DirectorySlots.h"
#include "ShortNameGenerator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace {

using namespace fattest;

// These tests work from the name generator outwards: ShortNameGenerator alone, then volumes
// written by the engine and read back by other tools, then long-name slots compared byte by byte,
// and last the listing of slots made by hand. The generator remembers what it has handed out,
// reserved or been told of, so each test starts a fresh one and announces siblings before it
// generates; the volume tests likewise call expectNames before writeFile. Some tests rest on fixed
// places in the template: its root directory at byte 237568 and the folder "System Volume
// Information" at 253952.
std::string text(const fat::ShortName &name)
{
    return std::string(name.begin(), name.end());
}

// The argument has to be well-formed UTF-8, as the literals here are: the conversion's result is
// dereferenced at once.
fat::Utf16 utf16(const std::string &utf8)
{
    return *fat::utf8ToUtf16(utf8);
}

struct ShortNameCase
{
    std::string label;
    std::string longName;
    std::string shortName;   // 11 bytes as stored
    // True as soon as the short name loses anything of the long one, be it just the case:
    // "readme.txt" fits 8.3 but still needs its long name.
    bool needsLongName;
};

void PrintTo(const ShortNameCase &name, std::ostream *out)
{
    *out << name.label;
}

class ShortNames : public ::testing::TestWithParam<ShortNameCase>
{
};

TEST_P(ShortNames, AreMadeFromTheLongName)
{
    // A generator of its own for every row, so a tail starts at ~1 whatever the other rows made.
    fat::ShortNameGenerator generator;
    const fat::ShortNameGenerator::Result result = generator.generate(utf16(GetParam().longName));
    EXPECT_EQ(text(result.name), GetParam().shortName);
    EXPECT_EQ(result.needsLongName, GetParam().needsLongName);
}

// "Long File Name.txt" loses its spaces, keeps six letters and gets LONGFI~1. "page.html" gets a
// tail although its base is short, because the extension is cut to HTM. In "archive.tar.gz" the
// last dot starts the extension. Each character a short name cannot hold becomes one underscore,
// and "...", which leaves nothing, falls back to an underscore as its basis.
INSTANTIATE_TEST_SUITE_P(
    Names, ShortNames,
    ::testing::Values(ShortNameCase{"ValidUpperCase83", "README.TXT", "README  TXT", false},
                      ShortNameCase{"UpperCaseWithoutExtension", "MAKEFILE", "MAKEFILE   ", false},
                      ShortNameCase{"LowerCase83KeepsItsBasis", "readme.txt", "README  TXT", true},
                      ShortNameCase{"LongBase", "Long File Name.txt", "LONGFI~1TXT", true},
                      ShortNameCase{"LongExtension", "page.html", "PAGE~1  HTM", true},
                      ShortNameCase{"LeadingDot", ".gitignore", "GITIGN~1   ", true},
                      ShortNameCase{"InnerDots", "archive.tar.gz", "ARCHIV~1GZ ", true},
                      ShortNameCase{"CharactersShortNamesCannotHold", "a+b,c;d=e[f].txt", "A_B_C_~1TXT", true},
                      ShortNameCase{"NonAscii", "Ünïcödé.txt", "_N_C_D~1TXT", true},
                      ShortNameCase{"OnlyDots", "...", "_~1        ", true}),
    [](const ::testing::TestParamInfo<ShortNameCase> &row) { return row.param.label; });

TEST(ShortNameTails, CountOnWithoutRepeatingAndShortenTheBasis)
{
    fat::ShortNameGenerator generator;
    std::set<std::string> seen;
    std::vector<std::string> names;
    // The 2000 names differ after their first six letters, so they all compete for the basis
    // LONGFI.
    for (int n = 0; n < 2000; ++n) {
        const std::string name = text(generator.generate(utf16("long file name " + std::to_string(n) + ".txt")).name);
        EXPECT_TRUE(seen.insert(name).second) << name;
        names.push_back(name);
    }
    // Base and tail together stay at eight characters, so each further digit costs the basis a
    // letter: ~9 follows six letters, ~10 five and ~2000 three.
    EXPECT_EQ(names[0], "LONGFI~1TXT");
    EXPECT_EQ(names[8], "LONGFI~9TXT");
    EXPECT_EQ(names[9], "LONGF~10TXT");
    EXPECT_EQ(names[1999], "LON~2000TXT");
}

TEST(ShortNameTails, SkipNamesTheDirectoryAlreadyHolds)
{
    fat::ShortNameGenerator generator;
    fat::ShortName taken;
    // The call fills `taken` with the 11 stored bytes and reports whether the name is an exact 8.3
    // name; the test stops if it is not, as `taken` would then mean nothing.
    ASSERT_TRUE(fat::ShortNameGenerator::asExactShortName(u"LONGFI~1.TXT", taken));
    generator.reserve(taken);
    EXPECT_EQ(text(generator.generate(u"Long File Name.txt").name), "LONGFI~2TXT");
}

TEST(ShortNameTails, SkipNamesClaimedByLongNames)
{
    fat::ShortNameGenerator generator;
    // claim takes a sibling's long name, where reserve above takes a stored short name. The
    // lower-case spelling still blocks LONGFI~1, since short names are looked up without regard to
    // case.
    generator.claim(u"longfi~1.txt");
    EXPECT_EQ(text(generator.generate(u"Long File Name.txt").name), "LONGFI~2TXT");
    EXPECT_EQ(text(generator.generate(u"longfi~1.txt").name), "LONGFI~1TXT");   // its own form stays its own
}

// A name beside siblings the folder holds, or will hold: its short name is never one the device's
// FAT library forms for a sibling's long name in any of its code pages (é is E in code page 437,
// ÿ is Y, ã is A in code page 850), and it keeps its own basis when it is no such name.
struct BesideTwins
{
    std::string label;
    // All claimed before the name is generated; empty in the row "Alone", which shows what the
    // same name gets when nothing stands in its way.
    std::vector<std::string> siblings;
    std::string longName;
    std::string shortName;   // 11 bytes as stored
    bool needsLongName;
};

void PrintTo(const BesideTwins &row, std::ostream *out)
{
    *out << row.label;
}

class ShortNamesBesideAccentedTwins : public ::testing::TestWithParam<BesideTwins>
{
};

TEST_P(ShortNamesBesideAccentedTwins, AreNoFormTheDeviceLooksASiblingUpBy)
{
    const BesideTwins &row = GetParam();
    fat::ShortNameGenerator generator;
    // The siblings alone are claimed, not the tested name, so a tail in the result comes from a
    // clash with one of them.
    for (const std::string &sibling : row.siblings)
        generator.claim(utf16(sibling));
    const fat::ShortNameGenerator::Result result = generator.generate(utf16(row.longName));
    EXPECT_EQ(text(result.name), row.shortName);
    EXPECT_EQ(result.needsLongName, row.needsLongName);
}

INSTANTIATE_TEST_SUITE_P(
    Names, ShortNamesBesideAccentedTwins,
    ::testing::Values(
        BesideTwins{"Alone", {}, "cafe.txt", "CAFE    TXT", true},
        BesideTwins{"BesideAnAccentedTwin", {"caf\u00e9.txt"}, "cafe.txt", "CAFE~1  TXT", true},
        BesideTwins{"FolderWithoutExtension", {"na\u00efve"}, "naive", "NAIVE~1    ", true},
        BesideTwins{"FirstLetter", {"\u00ffes"}, "yes", "YES~1      ", true},
        BesideTwins{"InTheExtension", {"read.m\u00e9"}, "read.me", "READ~1  ME ", true},
        BesideTwins{"UpperCase83GetsALongName", {"caf\u00e9.txt"}, "CAFE.TXT", "CAFE~1  TXT", true},
        BesideTwins{"OnlyInCodePage850", {"\u00e3o"}, "ao", "AO~1       ", true},           // ã
        BesideTwins{"TwoLettersOfOneCodePage", {"\u00e9t\u00e9"}, "ete", "ETE~1      ", true},
        BesideTwins{"LettersOfNoSingleCodePage", {"\u00e9\u00b1"}, "eo", "EO         ", true},   // ± in 864 only
        BesideTwins{"UpperCaseTwinOfAnotherLetter", {"caf\u00e9.txt"}, "cafa.txt", "CAFA    TXT", true},
        BesideTwins{"LetterNoCodePageMakesAscii", {"caf\u00e6.txt"}, "cafe.txt", "CAFE    TXT", true},   // æ
        BesideTwins{"TooLongForAnyForm", {"caf\u00e9 au lait.txt"}, "cafeau~1.txt", "CAFEAU~1TXT", true},
        BesideTwins{"TailsSkipForms", {"caf\u00e9.txt", "cafe~1.txt"}, "cafe.txt", "CAFE~2  TXT", true}),
    [](const ::testing::TestParamInfo<BesideTwins> &row) { return row.param.label; });

struct Siblings
{
    std::string label;
    // In every row `second` is spelled like the ~1 name that `first` would get on its own:
    // "ReportForJanuary.txt" would become REPORT~1.TXT.
    std::string first, second;
};

void PrintTo(const Siblings &siblings, std::ostream *out)
{
    *out << siblings.label;
}

// Two legal names where one looks like the short name the engine would make for the other. Told
// the folder's names beforehand, the volume gives each a short name that reads as no sibling.
class SiblingShortNames : public ::testing::TestWithParam<Siblings>
{
protected:
    TempDir work;
};

TEST_P(SiblingShortNames, NeverReadAsTheOtherWhateverTheOrder)
{
    const Siblings &names = GetParam();
    // Different lengths, so a read that ends up in the sibling cannot pass for the right file.
    const Bytes firstBytes = patternBytes(100, 1), secondBytes = patternBytes(200, 2);
    writeHostFile(work / "host/dir" / names.first, firstBytes);
    writeHostFile(work / "host/dir" / names.second, secondBytes);
    // Both orders are tried because whichever file comes first finds the directory still without
    // the other's short name.
    for (bool firstFirst : {true, false}) {
        SCOPED_TRACE(firstFirst ? "first written first" : "second written first");
        const fs::path image = work / "image.bin";
        // Puts the blank template back, so the second round does not meet the files of the first.
        writeTemplate(image);
        {
            fat::Volume volume(image.string(), fat::Volume::Access::ReadWrite);
            volume.makeDirectory("./", "dir", fat::FatTimestamp{});
            // Has to come before the first writeFile: a short name is chosen when its file is
            // written, and by then the later sibling must be known.
            volume.expectNames("./dir", {names.second, names.first});
            // Just one of the two conditional writes runs, before or after the second file, so
            // each round writes both files once.
            if (firstFirst)
                volume.writeFile("./dir", names.first, firstBytes, fat::FatTimestamp{});
            volume.writeFile("./dir", names.second, secondBytes, fat::FatTimestamp{});
            if (!firstFirst)
                volume.writeFile("./dir", names.first, firstBytes, fat::FatTimestamp{});
        }
        EXPECT_EQ(fsckProblems(image), "");
        EXPECT_EQ(deviceProblems(image, work / "host"), "");
        EXPECT_EQ(mcopyOut(image, "dir/" + names.first), firstBytes);
        EXPECT_EQ(mcopyOut(image, "dir/" + names.second), secondBytes);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Names, SiblingShortNames,
    ::testing::Values(Siblings{"LowerCaseTail", "ReportForJanuary.txt", "report~1.txt"},
                      Siblings{"UpperCaseTail", "LONGFILENAME1.txt", "LONGFI~1.TXT"},
                      Siblings{"WithoutExtension", "My Documents", "mydocu~1"},
                      Siblings{"InnerDots", "archive.tar.gz", "ARCHIV~1.GZ"},
                      Siblings{"NonAscii", "Ünïcödé.txt", "_n_c_d~1.txt"}),
    [](const ::testing::TestParamInfo<Siblings> &row) { return row.param.label; });

// Only a crafted volume holds two names that differ in case alone ("Docs" and "docs" here, the
// second made by editing a long name); a path spelled like one of them leads into that one.
TEST(CraftedNames, LookupPrefersTheExactSpelling)
{
    TempDir work;
    writeHostFile(work / "host/Docs/a.txt", patternBytes(10, 1));
    writeHostFile(work / "host/Dxcs/b.txt", patternBytes(11, 2));
    const fs::path image = work / "image.bin";
    buildImage(work / "host", image);
    Bytes bytes = readHostFile(image);
    // "Dxcs" in UTF-16, low byte first. The length is given because the literal holds zero bytes,
    // at the first of which a plain C string would end.
    const std::string piece = std::string("D\0x\0c\0s\0", 8);
    // Searches the root directory alone, 16384 bytes or 512 slots. The short name is stored with
    // one byte a letter, so this pattern meets the long-name piece, whose first five units lie
    // side by side.
    const auto found = std::search(bytes.begin() + 237568, bytes.begin() + 253952, piece.begin(), piece.end());
    ASSERT_NE(found, bytes.begin() + 253952);
    // Changes the low bytes of the first two units, turning "Dxcs" into "docs". The length stays
    // the same, and the checksum in the piece covers the short name, which is untouched, so the
    // piece still belongs to its entry.
    found[0] = 'd';
    found[2] = 'o';
    std::ofstream(image, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));

    const fat::Volume volume(image.string(), fat::Volume::Access::ReadOnly);
    EXPECT_EQ(engineTree(volume), (std::set<std::string>{"System Volume Information/",
                                                         "System Volume Information/IndexerVolumeGuid",
                                                         "System Volume Information/WPSettings.dat", "Docs/",
                                                         "Docs/a.txt", "docs/", "docs/b.txt"}));
    // The two files differ in name, length and content, so a path led into the wrong folder would
    // fail.
    EXPECT_EQ(volume.readFile("./docs/b.txt"), patternBytes(11, 2));
    EXPECT_EQ(volume.readFile("./Docs/a.txt"), patternBytes(10, 1));
}

// The template's long names were written by another system; ours must come out byte for byte.
TEST(LongNamePieces, MatchTheTemplatesBytes)
{
    const Bytes image = templateBytes();
    struct Known
    {
        std::size_t offset;   // of the first piece
        std::string longName;
        std::string shortName;
        std::uint8_t checksum;
    };
    // The offsets count slots of 32 bytes. A folder begins with "." and "..", so its first name
    // starts at slot 2. "WPSettings.dat" has 14 units and takes two pieces and a short entry,
    // slots 2 to 4, which puts the next name at slot 5.
    for (const Known &known : {Known{237568, "System Volume Information", "SYSTEM~1   ", 0x72},
                               Known{253952 + 2 * 32, "WPSettings.dat", "WPSETT~1DAT", 0xCE},
                               Known{253952 + 5 * 32, "IndexerVolumeGuid", "INDEXE~1   ", 0xFF}}) {
        fat::ShortName shortName;
        std::copy(known.shortName.begin(), known.shortName.end(), shortName.begin());
        EXPECT_EQ(fat::dirslots::checksum(shortName), known.checksum) << known.longName;
        const fat::Utf16 name = utf16(known.longName);
        // A piece holds 13 units, so the 25 of "System Volume Information" need two pieces, 64
        // bytes.
        Bytes pieces(fat::dirslots::longNamePieceCount(name) * 32);
        // Given the known checksum, not the computed one, so a wrong checksum and a wrong piece
        // layout show up as separate failures.
        fat::dirslots::writeLongNamePieces(pieces.data(), name, known.checksum);
        EXPECT_TRUE(std::equal(pieces.begin(), pieces.end(), image.begin() + static_cast<long>(known.offset)))
            << known.longName;
    }
}

TEST(LongNamePieces, NameFillingItsLastPieceHasNoTerminator)
{
    const fat::Utf16 name = u"exactly13char";
    ASSERT_EQ(fat::dirslots::longNamePieceCount(name), 1u);
    Bytes piece(32);
    fat::dirslots::writeLongNamePieces(piece.data(), name, 0);
    // 0x40 marks the last piece of a name and the low bits number it: piece 1, which is also the
    // last.
    EXPECT_EQ(piece[0], 0x41);
    // The units lie at bytes 1 to 10, 14 to 25 and 28 to 31, so byte 30 is the low byte of the
    // 13th. In a shorter name the terminator or padding would reach it.
    EXPECT_EQ(piece[30], 'r');   // the 13th unit is the name's own last character
}

TEST(NameKeys, IgnoreCaseAcrossAlphabets)
{
    EXPECT_EQ(fat::nameKey(utf16("Readme.txt")), fat::nameKey(utf16("README.TXT")));
    EXPECT_EQ(fat::nameKey(utf16("ärger")), fat::nameKey(utf16("ÄRGER")));
    EXPECT_EQ(fat::nameKey(utf16("файл")), fat::nameKey(utf16("ФАЙЛ")));
    // The final ς has to give the same key as Σ. The έ is written alike on both sides, so this
    // line says nothing of its upper case.
    EXPECT_EQ(fat::nameKey(utf16("ωμέγας")), fat::nameKey(utf16("ΩΜέΓΑΣ")));
    // Guards against a key that would make all names equal.
    EXPECT_NE(fat::nameKey(utf16("a.txt")), fat::nameKey(utf16("b.txt")));
}

// Raw slots written into the template's root after its three entries.
class RawListing : public ::testing::Test
{
protected:
    // The three slots before it hold the two long-name pieces and the short entry of "System
    // Volume Information", which is why that name leads each expected list.
    static constexpr std::size_t firstFreeRootSlot = 237568 + 3 * 32;

    // `name11` must be exactly 11 characters, padded with spaces, as byte 11 holds the attributes.
    // Start cluster and size stay zero, so the entry is an empty file.
    static Bytes shortEntry(const std::string &name11, std::uint8_t attributes, std::uint8_t caseFlags = 0)
    {
        Bytes slot(32, 0);
        std::copy(name11.begin(), name11.end(), slot.begin());
        slot[11] = attributes;
        slot[12] = caseFlags;
        return slot;
    }

    // For ASCII alone, where each character is one UTF-16 unit. The pieces come back as one block,
    // in the order they are stored ahead of their short entry.
    static Bytes longPieces(const std::string &asciiName, std::uint8_t checksum)
    {
        const fat::Utf16 name(asciiName.begin(), asciiName.end());
        Bytes slots(fat::dirslots::longNamePieceCount(name) * 32);
        fat::dirslots::writeLongNamePieces(slots.data(), name, checksum);
        return slots;
    }

    // Pieces belong to a short entry when they carry the checksum of its 11 bytes; passing another
    // name here makes pieces that match nothing.
    static std::uint8_t checksumOf(const std::string &name11)
    {
        fat::ShortName name;
        std::copy(name11.begin(), name11.end(), name.begin());
        return fat::dirslots::checksum(name);
    }

    std::vector<std::string> listRoot(const std::vector<Bytes> &slots)
    {
        Bytes image = templateBytes();
        std::size_t offset = firstFreeRootSlot;
        for (const Bytes &slot : slots) {
            std::copy(slot.begin(), slot.end(), image.begin() + static_cast<long>(offset));
            // Advances by the block's own size, since a long name may bring several slots at once.
            offset += slot.size();
        }
        const fs::path path = work / "raw.bin";
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(image.data()),
                                                    static_cast<std::streamsize>(image.size()));
        const fat::Volume volume(path.string(), fat::Volume::Access::ReadOnly);
        std::vector<std::string> names;
        for (const fat::DirectoryEntry &entry : volume.list("./"))
            names.push_back(entry.name);
        return names;
    }

    TempDir work;
};

TEST_F(RawListing, LowerCaseFlagsAreHonoured)
{
    // In the flag byte 0x08 lowers the base and 0x10 the extension; 0x18 is both, and 0 leaves the
    // name in the upper case it is stored in.
    EXPECT_EQ(listRoot({shortEntry("README  TXT", 0x20, 0x08), shortEntry("NOTES   MD ", 0x20, 0x10),
                        shortEntry("BOTH    C  ", 0x20, 0x18), shortEntry("PLAIN   H  ", 0x20)}),
              (std::vector<std::string>{"System Volume Information", "readme.TXT", "NOTES.md", "both.c", "PLAIN.H"}));
}

TEST_F(RawListing, DeletedEntriesLabelsAndOrphanedPiecesAreNotReported)
{
    Bytes deleted = shortEntry("GONE    TXT", 0x20);
    // 0xE5 as the first byte of a slot marks it as deleted; the rest of the entry stays as it was.
    deleted[0] = 0xE5;
    // "KEPT" and "SHORT" each follow pieces made for no entry of theirs and must be listed by
    // their short names. The last pair carries the matching checksum and shows that a long name is
    // still used after such damage.
    EXPECT_EQ(listRoot({shortEntry("MY DISK    ", 0x08),                       // volume label
                        deleted,
                        longPieces("orphan piece", 0x12),                          // no short entry follows it
                        shortEntry("KEPT    TXT", 0x20),                          // so its name is not used
                        longPieces("wrong checksum", checksumOf("OTHER   TXT")),
                        shortEntry("SHORT   TXT", 0x20),
                        longPieces("Proper Long Name.txt", checksumOf("PROPER~1TXT")),
                        shortEntry("PROPER~1TXT", 0x20)}),
              (std::vector<std::string>{"System Volume Information", "KEPT.TXT", "SHORT.TXT", "Proper Long Name.txt"}));
}

TEST_F(RawListing, ListingStopsAtTheEndMarker)
{
    // A slot starting with a zero byte ends the directory, so the entry behind it must not be
    // listed although it is well formed.
    EXPECT_EQ(listRoot({shortEntry("FIRST   TXT", 0x20), Bytes(32, 0), shortEntry("HIDDEN  TXT", 0x20)}),
              (std::vector<std::string>{"System Volume Information", "FIRST.TXT"}));
}

} // namespace
