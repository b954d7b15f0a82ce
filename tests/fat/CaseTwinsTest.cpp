// Case twins by the device's own rule: two names are one name when the device's FAT library opens
// one for the other, and only then. The library itself judges the engine's rule over every pair
// it joins and every pair it keeps apart that Unicode's case mapping would join; a build then
// refuses the twins and keeps the rest.
#include "FatTestSupport.h"

#include "Utf.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

namespace {

using namespace fattest;

std::string hex(char32_t codePoint)
{
    char text[16];
    std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(codePoint));
    return text;
}

fat::Utf16 utf16Of(char32_t codePoint)
{
    if (codePoint < 0x10000)
        return fat::Utf16(1, static_cast<char16_t>(codePoint));
    const char32_t offset = codePoint - 0x10000;
    return {static_cast<char16_t>(0xD800 + (offset >> 10)), static_cast<char16_t>(0xDC00 + (offset & 0x3FF))};
}

char32_t codePointOf(const fat::Utf16 &text)
{
    if (text.size() == 2)
        return 0x10000 + ((char32_t{text[0]} - 0xD800) << 10) + (char32_t{text[1]} - 0xDC00);
    return text[0];
}

// "CODEPOINT KEY" for every code point the engine's name key folds to another.
void writeEngineKeys(const fs::path &path)
{
    std::ofstream out(path);
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        if (c >= 0xD800 && c <= 0xDFFF)
            continue;
        const fat::Utf16 key = fat::nameKey(utf16Of(c));
        if (key != utf16Of(c))
            out << hex(c) << ' ' << hex(codePointOf(key)) << '\n';
    }
}

TEST(DeviceCaseRule, TheDeviceLibraryJoinsExactlyThePairsTheNameKeyJoins)
{
    if (!deviceJudgeBuiltIn())
        GTEST_SKIP() << "the device's FAT library is left out of this build";
    TempDir work;
    const fs::path keys = work / "engine.keys";
    writeEngineKeys(keys);
    const ToolResult judged =
        runTool(quoted(TARNWICK_NODE_PROGRAM) + " " + quoted(TARNWICK_DEVICE_CASE_JUDGE) + " " + quoted(keys.string()));
    EXPECT_EQ(judged.exitCode, 0) << judged.output;
    EXPECT_NE(judged.output.find(": 0 disagree"), std::string::npos) << judged.output;
}

struct NamePair
{
    std::string label;
    std::string first;    // the name copied first (the lower in byte order)
    std::string second;
    bool twins;           // whether the device opens one for the other
};

void PrintTo(const NamePair &pair, std::ostream *out)
{
    *out << pair.label;
}

class CaseTwins : public ::testing::TestWithParam<NamePair>
{
protected:
    TempDir source;
    TempDir work;
    fs::path image = work / "fat16_image.bin";
};

TEST_P(CaseTwins, AreRefusedAndOthersKept)
{
    const NamePair &pair = GetParam();
    writeHostFile(source / "sub" / (pair.first + ".txt"), patternBytes(10, 1));
    writeHostFile(source / "sub" / (pair.second + ".txt"), patternBytes(11, 2));
    writeTemplate(image);
    if (pair.twins) {
        fat::Volume volume(image.string(), fat::Volume::Access::ReadWrite);
        try {
            trees::copyTree(source.path(), volume);
            ADD_FAILURE() << "the copy kept two names the device takes for one";
        } catch (const fat::DestinationExistsError &e) {
            EXPECT_EQ(e.destination(), "./sub/" + pair.second + ".txt");
        }
        return;
    }
    buildImage(source.path(), image);
    EXPECT_EQ(deviceProblems(image, source.path()), "");
    const fat::Volume volume(image.string(), fat::Volume::Access::ReadOnly);
    EXPECT_EQ(volume.readFile("./sub/" + pair.second + ".txt"), patternBytes(11, 2));
}

INSTANTIATE_TEST_SUITE_P(
    Names, CaseTwins,
    ::testing::Values(NamePair{"AsciiLetters", "README", "Readme", true},
                      NamePair{"LatinExtendedB", "\u01CD", "\u01CE", true},       // Ǎ ǎ
                      NamePair{"GreekWithAccent", "\u0386", "\u03AC", true},      // Ά ά
                      NamePair{"GreekFinalSigma", "\u03C2", "\u03C3", true},      // ς σ
                      NamePair{"CyrillicBeyond045F", "\u0490", "\u0491", true},   // Ґ ґ
                      NamePair{"LatinExtendedAdditional", "\u1E00", "\u1E01", true},
                      NamePair{"GreekExtended", "\u1F00", "\u1F08", true},        // ἀ Ἀ
                      NamePair{"Armenian", "\u0531", "\u0561", true},             // Ա ա
                      NamePair{"GeorgianAsomtavruli", "\u10A0", "\u2D00", true},  // Ⴀ ⴀ
                      NamePair{"Glagolitic", "\u2C00", "\u2C30", true},
                      NamePair{"Coptic", "\u2C80", "\u2C81", true},
                      NamePair{"CircledLetters", "\u24B6", "\u24D0", true},       // Ⓐ ⓐ
                      NamePair{"RomanNumerals", "\u2160", "\u2170", true},        // Ⅰ ⅰ
                      NamePair{"DotlessI", "I", "\u0131", false},                 // I ı
                      NamePair{"LongS", "S", "\u017F", false},                    // S ſ
                      NamePair{"KelvinSign", "k", "\u212A", false},               // k K
                      NamePair{"GeorgianMtavruli", "\u10D0", "\u1C90", false},    // ა Ა
                      NamePair{"Cherokee", "\u13A0", "\uAB70", false},            // Ꭰ ꭰ
                      NamePair{"LatinExtendedD", "\uA7C0", "\uA7C1", false},
                      NamePair{"Deseret", "\U00010400", "\U00010428", false}),    // 𐐀 𐐨
    [](const ::testing::TestParamInfo<NamePair> &pair) { return pair.param.label; });

} // namespace
