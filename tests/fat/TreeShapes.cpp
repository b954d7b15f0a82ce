/*
 * Writes sample source trees on the host, each meant to strain one side of the copy: names, depth,
 * crowding, file sizes or merging with what the template holds. Each shape is a function that
 * fills the folder it is given, and treeShapes() pairs it with a label so that tests can run over
 * the whole table. templateTree() lists what an image holds before anything is copied, for callers
 * that compare complete listings. Files get differing sizes or pattern seeds, so mixed-up contents
 * can be noticed.
 */
#include "TreeShapes.h"

#include <iomanip>
#include <sstream>

namespace fattest {

namespace {

// Pads to four digits, so that name order is number order: 7 becomes "0007". Numbers above 9999
// would simply come out wider.
std::string numbered(const std::string &prefix, int n, const std::string &suffix)
{
    std::ostringstream name;
    name << prefix << std::setw(4) << std::setfill('0') << n << suffix;
    return name.str();
}

void unicodeAndLongNames(const fs::path &root)
{
    writeHostFile(root / "Ünïcödé файл 文件.txt", patternBytes(100, 1));
    writeHostFile(root / "a long tail of words to need several pieces of a long name.txt", patternBytes(3000, 2));
    writeHostFile(root / "name.with.many.dots.tar.gz", patternBytes(10, 3));
    writeHostFile(root / "UPPER.TXT", patternBytes(20, 4));
    writeHostFile(root / "lower.txt", patternBytes(21, 5));
    writeHostFile(root / "Mixed Case Name.Md", patternBytes(22, 6));
    // These characters are allowed in a long name but not in a short one, so the short entry needs
    // substitutes.
    writeHostFile(root / "+,;=[] odd.txt", patternBytes(23, 7));
    writeHostFile(root / "exactly13char", patternBytes(24, 8));   // fills one long-name piece exactly
    // The longest name the volume accepts: 255 units need 20 long-name pieces of 13, the last one
    // partly filled.
    writeHostFile(root / std::string(255, 'x'), patternBytes(25, 9));
    writeHostFile(root / ".hidden", patternBytes(26, 10));
    writeHostFile(root / ".git/config", patternBytes(27, 11));
    writeHostFile(root / ".idea/workspace.xml", patternBytes(28, 12));
    writeHostFile(root / "Ελληνικά/Ωμέγα.bin", patternBytes(29, 13));
}

// Long names are stored in UTF-16, where each of these symbols takes two units, so counting
// characters would give the wrong length.
void charactersBeyondTheBasicPlane(const fs::path &root)
{
    writeHostFile(root / "😀 smile, then a long tail of words to need several pieces.txt", patternBytes(3000, 1));
    writeHostFile(root / "𝄞 music/🎵.mid", patternBytes(40, 2));
}

// Names that differ only in case clash within one folder; here each has a folder of its own, so
// all must be copied.
void caseDiffersAcrossFolders(const fs::path &root)
{
    writeHostFile(root / "a/Readme.txt", patternBytes(30, 1));
    writeHostFile(root / "b/README.TXT", patternBytes(31, 2));
    writeHostFile(root / "c/readme.txt", patternBytes(32, 3));
    writeHostFile(root / "C2/ReadMe.TXT", patternBytes(33, 4));
}

void deepNesting(const fs::path &root)
{
    // Each level adds 25 characters and a slash, so the deepest folder lies over 1,000 characters
    // below the root. The note at depth 0 is empty.
    fs::path folder = root;
    for (int depth = 0; depth < 40; ++depth) {
        folder /= numbered("level ", depth, " of a deep tree");
        writeHostFile(folder / "note.txt", patternBytes(static_cast<std::size_t>(depth) * 7, static_cast<unsigned>(depth)));
    }
}

void emptyFoldersAndFiles(const fs::path &root)
{
    fs::create_directories(root / "empty");
    fs::create_directories(root / "nested/empty/inside");
    writeHostFile(root / "zero.bin", {});
    writeHostFile(root / "nested/also zero length.dat", {});
    writeHostFile(root / "nested/one byte", {0x42});
}

void crowdedFolder(const fs::path &root)
{
    // Each name has 53 characters: five long-name pieces and a short entry. 2,000 of them take
    // 12,000 slots, so the directory itself spans many clusters. Below, the 80 root names take
    // three slots each, 240 of the root's 512.
    for (int n = 0; n < 2000; ++n)
        writeHostFile(root / "crowded" / numbered("a long file name, number ", n, " of a crowded folder.txt"),
                      patternBytes(static_cast<std::size_t>(n % 50), static_cast<unsigned>(n)));
    // The root directory fills its fixed slots too, short of the limit.
    for (int n = 0; n < 80; ++n)
        writeHostFile(root / numbered("root file ", n, ".txt"), patternBytes(5, static_cast<unsigned>(n)));
}

void filesSpanningManyClusters(const fs::path &root)
{
    // A cluster is 2,048 bytes, so the first file fills one exactly and the second needs another
    // for its last byte.
    writeHostFile(root / "one cluster.bin", patternBytes(2048, 1));
    writeHostFile(root / "one cluster and a byte.bin", patternBytes(2049, 2));
    writeHostFile(root / "a mebibyte and three.bin", patternBytes(1024 * 1024 + 3, 3));
    writeHostFile(root / "big/six mebibytes.bin", patternBytes(6 * 1024 * 1024, 4));
    writeHostFile(root / "big/after the big one.txt", patternBytes(5000, 5));
}

// Names a reader could take for another or lose on the way: leading blanks, dots inside,
// generated short names next to siblings that look like them, tildes, 8.3 names in all cases.
void awkwardNames(const fs::path &root)
{
    // No two names in the same folder may match when case is ignored, or the copy would refuse the
    // tree as a clash.
    const char *names[] = {
        " leading blank.txt", "  two leading blanks", "inner..dots.txt", "a.b.c.d", ".config",
        "..two leading dots", "~tilde first.txt", "tilde~.txt", "A~1", "README.TXT", "readme", "Mixed.Txt",
        "MAKEFILE", "café.txt", "日本語のファイル名.txt", "Ελληνικά.md",
        "ReportForJanuary.txt", "report~1.txt", "LONGFILENAME1.txt", "LONGFI~1.TXT",
        "Report February.txt", "Report March.txt", "Report April.txt", "REPORT~3.TXT", "repor~10.txt",
        "sub/SYSTEM~1", "sub/System Volume Information.txt",
    };
    // Size and seed grow together, so each name in the list has contents of its own, from 11 bytes
    // upwards.
    unsigned seed = 1;
    for (const char *name : names) {
        writeHostFile(root / name, patternBytes(10 + seed, seed));
        ++seed;
    }
    // Twelve names with the same first six letters: numbered short names for them run past one
    // digit, where the stem must shrink to keep to eight characters. The two files after them
    // already hold names of both forms.
    for (int month = 1; month <= 12; ++month)
        writeHostFile(root / "months" / numbered("Report for month ", month, ".txt"), patternBytes(30, 100 + month));
    writeHostFile(root / "months/REPORT~1.TXT", patternBytes(31, 200));
    writeHostFile(root / "months/REPOR~11.TXT", patternBytes(32, 201));
    writeHostFile(root / "My Documents/inside long.txt", patternBytes(40, 300));
    // The usual short name of "My Documents", here a separate folder beside it; the two must not
    // be merged.
    writeHostFile(root / "MYDOCU~1/inside short.txt", patternBytes(41, 301));
    writeHostFile(root / "v1.2.3/ .leading blank and dot", patternBytes(42, 302));
}

void mergesIntoTemplateFolder(const fs::path &root)
{
    // The spelling must match the template's folder exactly: a copy merges only then, and reports
    // any other case as a name already taken.
    writeHostFile(root / "System Volume Information/tracking.log", patternBytes(40, 1));
    writeHostFile(root / "System Volume Information/deeper/more.dat", patternBytes(41, 2));
    writeHostFile(root / "top.txt", patternBytes(42, 3));
}

} // namespace

const std::vector<TreeShape> &treeShapes()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const std::vector<TreeShape> shapes{
        {"UnicodeAndLongNames", unicodeAndLongNames},
        {"CharactersBeyondTheBasicPlane", charactersBeyondTheBasicPlane, false},
        {"CaseDiffersAcrossFolders", caseDiffersAcrossFolders},
        {"DeepNesting", deepNesting},
        {"EmptyFoldersAndZeroLengthFiles", emptyFoldersAndFiles},
        {"CrowdedFolder", crowdedFolder},
        {"FilesSpanningManyClusters", filesSpanningManyClusters},
        {"MergesIntoTemplateFolder", mergesIntoTemplateFolder},
        {"AwkwardNames", awkwardNames},
    };
    return shapes;
}

const std::set<std::string> &templateTree()
{
    // Folders end in a slash, files do not. The set sorts its entries, so their order here has no
    // effect.
    static const std::set<std::string> tree{
        "System Volume Information/",
        "System Volume Information/WPSettings.dat",
        "System Volume Information/IndexerVolumeGuid",
    };
    return tree;
}

} // namespace fattest
