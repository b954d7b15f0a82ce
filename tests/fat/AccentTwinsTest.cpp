// Names beside their plain twins, as the device's FAT library opens them. It looks a name up by its
// long name and by the short name it forms for it in its code page (é becomes E in code page 437,
// so "café.txt" is looked up as CAFE.TXT too) and opens the first entry matching either: no entry
// may hold the short name the library forms for a sibling's long name, in any code page it offers.
#include "FatTestSupport.h"

#include "Utf.h"

#include <gtest/gtest.h>

namespace {

using namespace fattest;

struct Width
{
    std::string label;
    std::function<void(const fs::path &)> blank;
    bool withTemplate;   // the blank volume holds the template's entries
};

void PrintTo(const Width &width, std::ostream *out)
{
    *out << width.label;
}

std::string utf8Of(char16_t unit)
{
    return fat::utf16ToUtf8(fat::Utf16(1, unit));
}

// Every file of the tree holds bytes of its own, so a file read for another shows.
class TwinTree
{
public:
    explicit TwinTree(const fs::path &folder)
        : root(folder)
    {
    }

    void file(const std::string &path)
    {
        ++seed;
        writeHostFile(root / path, patternBytes(100 + seed % 50, seed));
    }

    // "caf?.txt" for every character of `characters`, beside "cafa.txt" to "cafz.txt": whatever
    // ASCII letter a code page turns a character into, its plain twin is there before it.
    void besidePlainTwins(const std::string &folder, char16_t first, char16_t last, char16_t skipped)
    {
        for (char c = 'a'; c <= 'z'; ++c)
            file(folder + "/caf" + std::string(1, c) + ".txt");
        for (char16_t unit = first; unit <= last; ++unit) {
            if (unit != skipped)
                file(folder + "/caf" + utf8Of(unit) + ".txt");
        }
    }

private:
    fs::path root;
    unsigned seed = 0;
};

// The 62 Latin-1 letters, the Latin-1 signs and the dotless i, each beside its plain twins
// (capitals and small letters apart: the device takes "cafÉ.txt" for "café.txt"); whole folders,
// in the root and below it; an extension; plain twins stored as upper-case 8.3 names, which need
// no long name of their own; and a name of 8.3 characters but more bytes.
void writeTwins(const fs::path &root)
{
    TwinTree tree(root);
    tree.besidePlainTwins("capitals", u'\u00C0', u'\u00DE', u'\u00D7');   // À to Þ but ×
    tree.besidePlainTwins("small", u'\u00DF', u'\u00FF', u'\u00F7');      // ß to ÿ but ÷
    tree.besidePlainTwins("signs", u'\u00A0', u'\u00BF', 0);
    tree.besidePlainTwins("dotless", u'\u0131', u'\u0131', 0);         // ı, I in code pages 850 and 857
    for (const std::string folder : {"", "folders/"}) {
        for (const std::string name : {"naive", "na\u00EFve", "yes", "\u00FFes"})
            tree.file(folder + name + "/x.txt");
    }
    for (const std::string name : {"read.me", "read.m\u00E9", "CAFE.TXT", "caf\u00E9.txt", "E", "\u00E9", "YES",
                                   "\u00FFes"})
        tree.file("exact/" + name);
    for (const std::string name : {"eeeee.txt", "\u00e9\u00e9\u00e9\u00e9\u00e9.txt"})   // longer in UTF-8 than 8.3
        tree.file("wide/" + name);
}

class AccentTwins : public ::testing::TestWithParam<Width>
{
};

TEST_P(AccentTwins, EveryCodePageOfTheDeviceOpensEachNameForItsOwnBytes)
{
    if (!deviceJudgeBuiltIn())
        GTEST_SKIP() << "the device's FAT library is left out of this build";
    TempDir work;
    const fs::path source = work / "source";
    writeTwins(source);
    const fs::path image = work / "image.bin";
    GetParam().blank(image);
    {
        fat::Volume volume(image.string(), fat::Volume::Access::ReadWrite);
        trees::copyTree(source, volume);
        volume.close();
    }
    EXPECT_EQ(fsckProblems(image), "");
    const ToolResult judged = deviceReadInEveryCodePage(image, source, GetParam().withTemplate);
    EXPECT_EQ(judged.exitCode, 0) << judged.output;
}

INSTANTIATE_TEST_SUITE_P(
    Widths, AccentTwins,
    ::testing::Values(
        Width{"Fat12",
              [](const fs::path &image) { writeFormatted(image, {8 * 1024 * 1024, fat::FatType::Fat12, 4096}); }, false},
        Width{"Fat16Template", writeTemplate, true},
        Width{"Fat32",
              [](const fs::path &image) { writeFormatted(image, {1024 * 1024 * 1024, fat::FatType::Fat32, {}}); }, false}),
    [](const ::testing::TestParamInfo<Width> &width) { return width.param.label; });

} // namespace
