// Damaged and hostile volumes, one named case each, read through the engine (every directory
// listed, every file read) and through the image scan. Each must end in a refusal with a reason
// or a partial listing, in bounded time and memory.
#include "CraftedVolume.h"
#include "VolumeWalk.h"

#include "CapturedConsole.h"
#include "ImageScan.h"
#include "Volume.h"

#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <sys/resource.h>

namespace {

using crafted::CraftedVolume;
using Bytes = std::vector<std::uint8_t>;

// Builds small damaged FAT images from a table and checks what two readers make of them: the
// engine, walked entry by entry, and the image scan, which prints a tree. A row's `make` yields
// the image bytes, the test writes them to one shared path, and the outcome is compared with the
// texts stored in that row. The engine and scan tests draw on the same table, so a new row is
// checked both ways. A second, smaller table cuts otherwise sound images at a chosen byte and
// checks that the missing data is reported instead of being read as zeros.
struct CraftedCase
{
    const char *name;
    // Called when the row runs, not when the table is built, so one image at a time is held in
    // memory.
    std::function<Bytes()> make;
    // Matched as a substring of the message, so a row may give just the stable part of a sentence;
    // the lists below must match line for line.
    QString refusal;           // the reason the open or the root listing gives; empty when it lists
    QStringList treeLines;     // the scan's lines after the path line
    // The scan lists folders without reading file contents, so a fault in a file's chain appears
    // here and not in `scanErrors`.
    QStringList walkFailures;  // what the engine refuses below the root, in walk order
    QStringList scanErrors;    // the scan's "Error: " lines on standard output
    QString scanRefusal = {};  // the scan's alone: a cut-short image is refused before its tree is read
};

// Branch of the last entry in a folder. It is five characters wide, so whatever hangs below it is
// indented by five spaces; below `tee`, which marks an entry with siblings after it, the indent is
// "  │  " instead.
const QString ell = QStringLiteral("  └─ ");
const QString tee = QStringLiteral("  ├─ ");
// Tail of a sentence: it begins with a space because rows append it to "shares cluster N".
const QString crossLinked = QStringLiteral(" and those after it with a file or folder read before it: the volume is cross-linked");
const QString strayDot = QStringLiteral("its short name starts with a dot, which only a folder's own \".\" and \"..\" "
                                        "entries have: FAT readers (a device's among them) skip it");

// A FAT32 boot sector and nothing else: the whole volume lies past the end of the file.
Bytes fat32BootSectorAlone(std::uint32_t totalSectors, std::uint32_t sectorsPerFat)
{
    // FAT32 is told from FAT16 by the cluster count alone, 65525 being the smallest for FAT32, so
    // the shape needs 65600 clusters even though just its first sector is kept.
    CraftedVolume shape(crafted::Geometry{crafted::Width::Fat32, 512, 1, 2, 0, 65600});
    Bytes sector(shape.bytes().begin(), shape.bytes().begin() + 512);
    // Boot sector fields are little-endian: 2097152, which is 0x00200000, is stored as 00 00 20
    // 00.
    auto put32 = [&sector](std::size_t offset, std::uint32_t v) {
        for (int i = 0; i < 4; ++i)
            sector[offset + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    // Offset 32 holds the 32-bit sector count and offset 36 the sectors per FAT. The reader
    // derives the cluster count from both: 4294967295 sectors, less 32 reserved and two FATs of
    // 33100000, leave 4228767263 one-sector clusters, the figure the first FAT32 row expects. The
    // other row's 272629781 and 2097152 leave 268435445, the most FAT32 can number, so that row
    // gets past the count and is refused for the file's length.
    put32(32, totalSectors);
    put32(36, sectorsPerFat);
    return sector;
}

// Starts from a sound default volume and lets `damage` alter it, so the row's refusal can be
// traced to that one change.
Bytes withBoot(std::function<void(CraftedVolume &)> damage)
{
    CraftedVolume volume;
    damage(volume);
    return volume.bytes();
}

// Takes the 11-character form as stored, padded with spaces and without a dot. Long-name pieces
// carry this checksum to tie them to the short entry that follows them.
std::uint8_t sumOf(const char *shortName)
{
    return CraftedVolume::checksumOf(shortName);
}

// A chain of directories D inside D, `depth` of them below the root.
Bytes nestedDirectories(std::uint32_t depth)
{
    // With 4200 clusters numbered from 2, the last is 4201, so `depth` can be at most 4199; the
    // 2049 used below ends at cluster 2051.
    CraftedVolume v(crafted::Geometry{crafted::Width::Fat16, 512, 1, 2, 512, 4200});
    v.directory(0, 0, "D          ", 3);
    // Level n lives in cluster n + 2. The deepest directory gets a cluster but no entry, which
    // makes it an empty folder and not a broken link.
    for (std::uint32_t cluster = 3; cluster < 3 + depth; ++cluster) {
        v.chain({cluster});
        if (cluster + 1 < 3 + depth)
            v.directory(cluster, 0, "D          ", cluster + 1);
    }
    return v.bytes();
}

// The tree drawn for `nestedDirectories`: one line per level, shifted five columns each time since
// every D is the last entry of its parent.
QStringList nestedLines(int depth)
{
    QStringList lines;
    for (int level = 0; level < depth; ++level)
        lines << QString(5 * level, QLatin1Char(' ')) + ell + "D";
    return lines;
}

// The path as the engine words it, so `nestedPath(2)` is "./D/D".
QString nestedPath(int depth)
{
    return "." + QStringLiteral("/D").repeated(depth);
}

const std::vector<CraftedCase> &cases()
{
    // Built on the first call and kept until exit, so the references handed out by
    // `writeCurrentCase` stay valid. Being local to the function, it is also built after the text
    // constants above that its rows use. The braces fill `CraftedCase` by position: refusal, tree
    // lines, walk failures, scan errors and, where given, the scan's own refusal.
    static const std::vector<CraftedCase> all{
        {"cluster size 0", [] { return withBoot([](CraftedVolume &v) { v.setBootByte(13, 0); }); },
         "impossible cluster size of 0 sectors", {}, {}, {}},
        {"cluster size not a power of two", [] { return withBoot([](CraftedVolume &v) { v.setBootByte(13, 3); }); },
         "impossible cluster size of 3 sectors", {}, {}, {}},
        {"root entry count that overruns the volume",
         [] {
             return withBoot([](CraftedVolume &v) {
                 // 65520 entries of 32 bytes fill exactly 4095 sectors, so the whole-sector rule
                 // is met and the row reaches the size check: with the 4000 total sectors set
                 // next, the root directory alone is too large. The following row uses 17 entries,
                 // 544 bytes, to end 32 bytes into a second sector.
                 v.setBoot16(17, 65520);
                 v.setBoot16(19, 4000);
             });
         },
         "the FATs and root directory take more than the whole volume", {}, {}, {}},
        {"root entry count that ends inside a sector",
         [] { return withBoot([](CraftedVolume &v) { v.setBoot16(17, 17); }); },
         "the root directory does not fill whole sectors", {}, {}, {}},
        {"file shorter than its own FATs", [] { return withBoot([](CraftedVolume &v) { v.truncate(3512); }); },
         "the file is 3512 bytes long and ends inside its FAT, which runs to byte 9216", {}, {}, {}},
        {"FAT32 with more clusters than it can number", [] { return fat32BootSectorAlone(0xFFFFFFFF, 33100000); },
         "4228767263 clusters, more than FAT32 can number", {}, {}, {}},
        {"FAT32 boot sector alone", [] { return fat32BootSectorAlone(272629781, 2097152); },
         "the file is 512 bytes long and ends inside its FAT", {}, {}, {}},

        {"file chain that loops",
         [] {
             CraftedVolume v;
             v.file(0, 0, "LOOP    BIN", 3, 10000);
             // Clusters 3 and 4 point at each other, so a reader that waits for an end mark would
             // never stop. The scan has no error here because it does not follow a file's chain;
             // the next row gives a directory the same loop and both readers report it.
             v.setFat(3, 4);
             v.setFat(4, 3);
             return v.bytes();
         },
         {}, {ell + "LOOP.BIN"}, {"./LOOP.BIN: the cluster chain starting at 3 loops"}, {}},
        {"directory chain that loops",
         [] {
             CraftedVolume v;
             v.directory(0, 0, "DIR        ", 3);
             v.setFat(3, 4);
             v.setFat(4, 3);
             return v.bytes();
         },
         {}, {ell + "DIR"}, {"./DIR: the cluster chain starting at 3 loops"},
         {"Error: the cluster chain starting at 3 loops"}},
        {"directory that contains itself",
         [] {
             CraftedVolume v;
             v.directory(0, 0, "LOOP       ", 3);
             v.chain({3});
             // SELF starts in the cluster that holds its own entry. It is shown in the tree but
             // not entered, and A.TXT after it must still be listed: one bad folder does not end
             // its parent's listing.
             v.directory(3, 0, "SELF       ", 3);
             v.file(3, 1, "A       TXT", 0, 0);
             return v.bytes();
         },
         {}, {ell + "LOOP", "     " + tee + "SELF", "     " + ell + "A.TXT"},
         {"./LOOP/SELF: ./LOOP/SELF is stored in the same clusters as ./LOOP: the directory tree is cross-linked"},
         {"Error: ./LOOP/SELF is stored in the same clusters as ./LOOP: the directory tree is cross-linked"}},
        {"directory that contains its ancestor",
         [] {
             CraftedVolume v;
             v.directory(0, 0, "A          ", 3);
             v.chain({3});
             v.directory(3, 0, "B          ", 4);
             v.chain({4});
             // The repeat is two levels up, so comparing a folder with its direct parent would
             // miss it.
             v.directory(4, 0, "UP         ", 3);
             return v.bytes();
         },
         {}, {ell + "A", "     " + ell + "B", "          " + ell + "UP"},
         {"./A/B/UP: ./A/B/UP is stored in the same clusters as ./A: the directory tree is cross-linked"},
         {"Error: ./A/B/UP is stored in the same clusters as ./A: the directory tree is cross-linked"}},
        {"two directories in the same clusters",
         [] {
             CraftedVolume v;
             v.directory(0, 0, "X          ", 3);
             // Neither folder is an ancestor of the other, so clusters must be remembered across
             // the whole walk. The first to claim them is listed, here X with F.TXT, and the later
             // one is refused.
             v.directory(0, 1, "Y          ", 3);
             v.chain({3});
             v.file(3, 0, "F       TXT", 0, 0);
             return v.bytes();
         },
         {}, {tee + "X", "  │  " + ell + "F.TXT", ell + "Y"},
         {"./Y: ./Y is stored in the same clusters as ./X: the directory tree is cross-linked"},
         {"Error: ./Y is stored in the same clusters as ./X: the directory tree is cross-linked"}},
        {"FAT entries past the last cluster",
         [] {
             CraftedVolume v;
             v.file(0, 0, "FAR     BIN", 4300, 100);
             v.file(0, 1, "NEXT    BIN", 3, 5000);
             // 0xFFF0 is neither a cluster of this volume nor a FAT16 end mark, which starts at
             // 0xFFF8. The file needs three 2 KiB clusters for its 5000 bytes, so the reader has
             // to go on past cluster 3 and finds the chain broken there.
             v.setFat(3, 0xFFF0);
             v.directory(0, 2, "FARDIR     ", 60000);
             v.setFat(4203, 3);   // slack behind the last entry of the FAT
             return v.bytes();
         },
         {}, {tee + "FAR.BIN", tee + "NEXT.BIN", ell + "FARDIR"},
         {"./FAR.BIN: a cluster chain points to cluster 4300, outside the volume",
          "./NEXT.BIN: the cluster chain starting at 3 is broken at cluster 3",
          "./FARDIR: a cluster chain points to cluster 60000, outside the volume"},
         {"Error: a cluster chain points to cluster 60000, outside the volume"}},
        {"file size far past its chain",
         [] {
             CraftedVolume v;
             // Claims 4 GiB less one byte on a chain of a single cluster. A reader that sized its
             // buffer from the entry would break the memory ceiling checked after the row.
             v.file(0, 0, "HUGE    BIN", 3, 0xFFFFFFFF);
             v.chain({3});
             return v.bytes();
         },
         {}, {ell + "HUGE.BIN"},
         {"./HUGE.BIN: the cluster chain of ./HUGE.BIN is shorter than its size of 4294967295 bytes"}, {}},
        {"long-name pieces with a bad checksum",
         [] {
             CraftedVolume v;
             // 0x41 is the last-piece flag 0x40 plus sequence number 1, a complete one-piece name.
             // XOR with a non-zero value guarantees a checksum that differs, so the short name is
             // shown; the second file has a matching sum and keeps its long name, proving that one
             // bad piece does not spoil the next entry.
             v.longNamePiece(0, 0, 0x41, sumOf("ALONGN~1TXT") ^ 0x5A, u"A long n.txt");
             v.file(0, 1, "ALONGN~1TXT", 0, 0);
             v.longNamePiece(0, 2, 0x41, sumOf("GOODNA~1TXT"), u"Good name.txt");
             v.file(0, 3, "GOODNA~1TXT", 0, 0);
             return v.bytes();
         },
         {}, {tee + "ALONGN~1.TXT", ell + "Good name.txt"}, {}, {}},
        {"long-name pieces with bad sequence numbers",
         [] {
             CraftedVolume v;
             // Two pieces, but the one that starts the name is stored second.
             v.longNamePiece(0, 0, 0x01, sumOf("ORDER~1 TXT"), u"Pieces in the");
             v.longNamePiece(0, 1, 0x42, sumOf("ORDER~1 TXT"), u" wrong order");
             v.file(0, 2, "ORDER~1 TXT", 0, 0);
             // The first piece stored lacks the last-piece flag.
             v.longNamePiece(0, 3, 0x02, sumOf("NOFLAG~1TXT"), u"No flag on th");
             v.longNamePiece(0, 4, 0x01, sumOf("NOFLAG~1TXT"), u"e first piece");
             v.file(0, 5, "NOFLAG~1TXT", 0, 0);
             // The flag with sequence number 0, while numbering starts at 1.
             v.longNamePiece(0, 6, 0x40, sumOf("ZERO~1  TXT"), u"Piece zero");
             v.file(0, 7, "ZERO~1  TXT", 0, 0);
             // 0x5F is the flag plus 31. Pieces hold 13 characters and names at most 255, so 20 is
             // the highest valid number.
             v.longNamePiece(0, 8, 0x5F, sumOf("MANY~1  TXT"), u"Piece 31");
             v.file(0, 9, "MANY~1  TXT", 0, 0);
             // A piece is missing between the first and the last.
             v.longNamePiece(0, 10, 0x43, sumOf("GAP~1   TXT"), u"three");
             v.longNamePiece(0, 11, 0x01, sumOf("GAP~1   TXT"), u"one");
             v.file(0, 12, "GAP~1   TXT", 0, 0);
             return v.bytes();
         },
         {}, {tee + "ORDER~1.TXT", tee + "NOFLAG~1.TXT", tee + "ZERO~1.TXT", tee + "MANY~1.TXT", ell + "GAP~1.TXT"},
         {}, {}},
        {"names that cannot be a path component",
         [] {
             CraftedVolume v;
             // A long name of ".." or one with a slash would lead out of the folder being
             // extracted into, so the reader falls back to the short name. Where the short name
             // itself is unusable, as in the entries further down, the slash becomes U+FFFD and a
             // blank name becomes a single U+FFFD; the folder under it is still listed.
             v.longNamePiece(0, 0, 0x41, sumOf("DOTDOT     "), u"..");
             v.directory(0, 1, "DOTDOT     ", 3);
             v.chain({3});
             v.longNamePiece(0, 2, 0x41, sumOf("ASLASH     "), u"a/..");
             v.directory(0, 3, "ASLASH     ", 4);
             v.chain({4});
             v.file(0, 4, "A/B        ", 0, 0);
             v.directory(0, 5, "           ", 5);
             v.chain({5});
             v.file(5, 0, "IN      TXT", 0, 0);
             return v.bytes();
         },
         {}, {tee + "DOTDOT", tee + "ASLASH", tee + QStringLiteral("A\uFFFDB"), ell + QStringLiteral("\uFFFD"),
              "     " + ell + "IN.TXT"},
         {}, {}},
        {"directory longer than a directory can be",
         [] {
             // 512 KiB clusters: the chain alone would ask for 2 GiB of memory.
             CraftedVolume v(crafted::Geometry{crafted::Width::Fat12, 4096, 128, 2, 128, 4000});
             // Keeps the clusters out of the image, which then ends at byte 24576, after the root
             // directory. The FAT still marks 4000 clusters of 524288 bytes as used, which gives
             // the 2097176576 in the scan's refusal. The engine opens the volume all the same and
             // refuses the folder by its length: 65536 entries of 32 bytes are 2 MiB, or four of
             // these clusters.
             v.leaveUsedClustersOutside();
             v.directory(0, 0, "BIG        ", 2);
             std::vector<std::uint32_t> clusters;
             for (std::uint32_t c = 2; c <= 4001; ++c)
                 clusters.push_back(c);
             v.chain(clusters);
             return v.bytes();
         },
         {}, {},
         {"./BIG: the directory ./BIG spans 4000 clusters, more than the 65536 entries a directory can hold"},
         {}, "the image ends at byte 24576, but its FAT uses clusters up to byte 2097176576: the image is cut short"},
        {"FAT32 directory that holds the root",
         [] {
             CraftedVolume v(crafted::Geometry{crafted::Width::Fat32, 512, 1, 1, 0, 65600});
             v.directory(0, 0, "DIR        ", 3);
             v.chain({3});
             // On FAT32 the root is an ordinary cluster chain, here starting at 2, so an entry can
             // point back to it. The root's clusters must count as taken before its entries are
             // followed.
             v.directory(3, 0, "ROOT       ", 2);
             return v.bytes();
         },
         {}, {ell + "DIR", "     " + ell + "ROOT"},
         {"./DIR/ROOT: ./DIR/ROOT is stored in the same clusters as ./: the directory tree is cross-linked"},
         {"Error: ./DIR/ROOT is stored in the same clusters as ./: the directory tree is cross-linked"}},
        {"files whose chains meet",
         [] {
             CraftedVolume v;
             v.file(0, 0, "A       TXT", 3, 5);
             v.chain({3});
             // SAME shares its first cluster with A, whereas MERGES starts in its own cluster 6
             // and joins LONG at 5, so checking first clusters alone would miss it. E joins D's
             // cluster 7 the same way, and being a folder it is the one case here that the scan
             // reports too.
             v.file(0, 1, "SAME    TXT", 3, 5);
             v.file(0, 2, "LONG    BIN", 4, 3000);
             v.chain({4, 5});
             v.file(0, 3, "MERGES  BIN", 6, 3000);
             v.chain({6, 5});
             v.directory(0, 4, "D          ", 7);
             v.chain({7});
             v.directory(0, 5, "E          ", 8);
             v.chain({8, 7});
             return v.bytes();
         },
         {}, {tee + "A.TXT", tee + "SAME.TXT", tee + "LONG.BIN", tee + "MERGES.BIN", tee + "D", ell + "E"},
         {"./SAME.TXT: ./SAME.TXT shares cluster 3" + crossLinked, "./MERGES.BIN: ./MERGES.BIN shares cluster 5" + crossLinked,
          "./E: ./E shares cluster 7" + crossLinked},
         {"Error: ./E shares cluster 7" + crossLinked}},
        {"short names that start with a dot where none may",
         [] {
             CraftedVolume v(crafted::Geometry{crafted::Width::Fat32, 512, 1, 2, 0, 65600});
             v.file(0, 0, ".HIDDEN TXT", 0, 0);
             // An entry named ".." in the root, which has no parent. It is listed with replacement
             // characters but not entered, so UNDER.TXT does not show up in the tree.
             v.directory(0, 1, "..         ", 3);
             v.chain({3});
             v.file(3, 0, "UNDER   TXT", 0, 0);
             v.directory(0, 2, "D          ", 4);
             v.chain({4});
             v.directory(4, 0, ".          ", 4);
             v.directory(4, 1, "..         ", 0);
             // A third entry in D, after its genuine "." and "..". Those two are accepted
             // silently; this one is a file and is reported. These faults lie in the names, so the
             // scan sees them while listing, even for files.
             v.file(4, 2, ".          ", 0, 0);
             return v.bytes();
         },
         {}, {tee + ".HIDDEN.TXT", tee + QStringLiteral("\uFFFD\uFFFD"), ell + "D", "     " + ell + QStringLiteral("\uFFFD")},
         {"./.HIDDEN.TXT: " + strayDot, QStringLiteral("./\uFFFD\uFFFD: ") + strayDot,
          QStringLiteral("./D/\uFFFD: ") + strayDot},
         {"Error: ./.HIDDEN.TXT: " + strayDot, QStringLiteral("Error: ./\uFFFD\uFFFD: ") + strayDot,
          QStringLiteral("Error: ./D/\uFFFD: ") + strayDot}},
        {"directories nested deeper than any host path", [] { return nestedDirectories(2049); }, {},
         nestedLines(2049), {nestedPath(2049) + ": a directory nested 2049 levels deep: listings stop at 2048 levels"},
         {"Error: a directory nested 2049 levels deep: listings stop at 2048 levels"}},
    };
    return all;
}

// The process's high-water mark, which Linux gives in KiB. It never falls, so once a row passes
// the ceiling the rows after it fail as well: the first failure names the culprit.
long peakMemoryMiB()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

// Far above what any case needs, far below what the damaged structures used to ask for (1 to
// 16 GiB). AddressSanitizer keeps up to 256 MiB of freed memory aside and adds its shadow.
#if defined(__SANITIZE_ADDRESS__)
constexpr long memoryCeilingMiB = 1024;
#else
constexpr long memoryCeilingMiB = 512;
#endif

// Reads the lines as UTF-8, which the U+FFFD characters in expected paths depend on, and yields a
// type that QCOMPARE can compare element by element.
QStringList fromStd(const std::vector<std::string> &lines)
{
    QStringList out;
    for (const std::string &line : lines)
        out << QString::fromStdString(line);
    return out;
}

} // namespace

// Files and folders in 2 KiB clusters, the image cut at a byte the row names. `fileEnd` 0 keeps
// the whole image.
struct CutShortCase
{
    std::function<CraftedVolume()> make;
    // Receives the finished volume so that a cut can be placed relative to a cluster's offset. An
    // empty function leaves the image uncut.
    std::function<std::uint64_t(const CraftedVolume &)> fileEnd;
    QStringList walkFailures;
};

namespace {

// A.BIN's 5000 bytes take 2048, 2048 and 904 bytes of clusters 3 to 5. These are adjacent, so one
// `fill` from cluster 3 covers the file. B.TXT follows in cluster 6, the last one used, and is
// lost with any cut before it.
CraftedVolume filesInThreeClusters()
{
    CraftedVolume v;
    v.file(0, 0, "A       BIN", 3, 5000);
    v.chain({3, 4, 5});
    v.fill(3, std::string(5000, 'a'));
    v.file(0, 1, "B       TXT", 6, 10);
    v.chain({6});
    v.fill(6, "0123456789");
    return v;
}

CraftedVolume fileInAFolder(crafted::Width width)
{
    // The cluster count has to fit the width, since readers tell the FAT types apart by it: 4200
    // lies in the FAT16 range and 65600 in that of FAT32. Four 512-byte sectors give the 2 KiB
    // clusters.
    CraftedVolume v(crafted::Geometry{width, 512, 4, 2, 512, width == crafted::Width::Fat32 ? 65600u : 4200u});
    v.directory(0, 0, "D          ", 3);
    v.chain({3});
    v.file(3, 0, "IN      TXT", 4, 3);
    v.chain({4});
    v.fill(4, "abc");
    return v;
}

} // namespace

// Lets QVariant carry the struct, which `addColumn` and QFETCH need. The macro has to stand
// outside any namespace, and so does the type it names here.
Q_DECLARE_METATYPE(CutShortCase)

class CraftedImagesTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls this before each data row, not once per run.
    void init();

    // Qt Test pairs a test with its rows by the `_data` suffix; sharing `addRows` keeps the engine
    // and the scan on the same cases.
    void throughTheEngine_data() { addRows(); }
    void throughTheEngine();
    void throughTheScan_data() { addRows(); }
    void throughTheScan();

    void cutShortImages_data();
    void cutShortImages();

private:
    // Not a slot, so Qt Test does not run it as a test.
    static void addRows();
    // The row's case, its image written to imagePath.
    const CraftedCase &writeCurrentCase();

    // Lives as long as the test object and is removed with it. Rows overwrite the same file in it,
    // so they must not rely on what an earlier row wrote.
    QTemporaryDir work;
    QString imagePath;
};

void CraftedImagesTest::addRows()
{
    // The column holds an index into `cases()`, so the case type itself needs no metatype. Its
    // name and type must match the QFETCH in `writeCurrentCase`.
    QTest::addColumn<int>("index");
    for (std::size_t i = 0; i < cases().size(); ++i)
        QTest::newRow(cases()[i].name) << static_cast<int>(i);
}

void CraftedImagesTest::init()
{
    QVERIFY(work.isValid());
    imagePath = work.filePath(QStringLiteral("crafted.bin"));
}

// Failure ends the program through qFatal, because QVERIFY leaves by a plain `return`, which a
// function returning a reference cannot do. The local QFile is closed on return, so the bytes are
// in the file before a reader opens it.
const CraftedCase &CraftedImagesTest::writeCurrentCase()
{
    QFETCH(int, index);
    const CraftedCase &c = cases()[static_cast<std::size_t>(index)];
    const Bytes bytes = c.make();
    QFile out(imagePath);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<qint64>(bytes.size()))
            != static_cast<qint64>(bytes.size()))
        qFatal("cannot write %s", qPrintable(imagePath));
    return c;
}

// A fault in the volume or its root throws and lands in the catch; faults deeper down are
// collected in the report and the walk goes on. A row with a refusal must therefore take the
// catch, and a row without one must not: both branches check this, so neither outcome can pass for
// the other.
void CraftedImagesTest::throughTheEngine()
{
    const CraftedCase &c = writeCurrentCase();

    try {
        fat::Volume volume(QFile::encodeName(imagePath).toStdString(), fat::Volume::Access::ReadOnly);
        const fuzzing::WalkReport report = fuzzing::walkVolume(volume);
        // Closed inside the try, so an error raised on closing is judged like one from opening.
        volume.close();
        QVERIFY2(c.refusal.isEmpty(), "the volume was listed");
        QCOMPARE(fromStd(report.failures), c.walkFailures);
    } catch (const fat::Error &e) {
        QVERIFY2(!c.refusal.isEmpty(), e.what());
        QVERIFY2(QString::fromUtf8(e.what()).contains(c.refusal), e.what());
    }
    QVERIFY2(peakMemoryMiB() < memoryCeilingMiB, qPrintable(QString::number(peakMemoryMiB())));
}

void CraftedImagesTest::throughTheScan()
{
    const CraftedCase &c = writeCurrentCase();

    QStringList lines;
    // Created before the scan runs, because the "Error: " lines go to standard output and not to
    // the callback that fills `lines`.
    const CapturedConsole printed;
    const trees::ImageScan scan([&lines](const std::string &line) { lines << QString::fromStdString(line); });
    const trees::ImageScan::Outcome outcome = scan.scan_image(imagePath.toStdString());

    QVERIFY(!lines.isEmpty());
    // Takes the path line off the list, so the checks below see the tree alone, or in a refusal
    // exactly one line.
    QCOMPARE(lines.takeFirst(), imagePath);
    // The engine's reason applies to the scan as well; `scanRefusal` matters just where the engine
    // opens an image that the scan turns down.
    const QString refusal = c.refusal.isEmpty() ? c.scanRefusal : c.refusal;
    if (refusal.isEmpty()) {
        // A folder that could not be listed leaves the listing incomplete, and `ls` says so by its status.
        QCOMPARE(outcome, c.scanErrors.isEmpty() ? trees::ImageScan::Outcome::Listed : trees::ImageScan::Outcome::Incomplete);
        QCOMPARE(lines, c.treeLines);
    } else {
        QCOMPARE(outcome, trees::ImageScan::Outcome::Unreadable);
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().startsWith(QLatin1String("Cannot list this image: ")), qPrintable(lines.first()));
        QVERIFY2(lines.first().contains(refusal), qPrintable(lines.first()));
    }
    // Checked for refused images too: their rows list no errors, so a refusal must not print such
    // a line in addition.
    QCOMPARE(printed.lines().filter(QRegularExpression(QStringLiteral("^Error: "))), c.scanErrors);
    QVERIFY2(peakMemoryMiB() < memoryCeilingMiB, qPrintable(QString::number(peakMemoryMiB())));
}

void CraftedImagesTest::cutShortImages_data()
{
    QTest::addColumn<CutShortCase>("row");
    // Captures by value, since the returned function runs long after this one has ended.
    const auto at = [](std::uint32_t cluster, std::uint64_t plus) {
        return [cluster, plus](const CraftedVolume &v) { return v.clusterOffset(cluster) + plus; };
    };
    QTest::newRow("whole image") << CutShortCase{filesInThreeClusters, {}, {}};
    // Cluster 5 holds bytes 4096 to 4999 of A.BIN, so a cut 100 bytes into it loses the last 804,
    // and B.TXT in cluster 6 is gone entirely.
    QTest::newRow("cut inside a file's data")
        << CutShortCase{filesInThreeClusters, at(5, 100),
                        {"./A.BIN: the data of ./A.BIN lies past the end of the image, which is cut short",
                         "./B.TXT: the data of ./B.TXT lies past the end of the image, which is cut short"}};
    // B.TXT's ten bytes survive and just unused space is missing, so the walk finds no fault. The
    // scan still refuses the image, because it measures by whole used clusters.
    QTest::newRow("cut right after a file's last byte, inside its last cluster")
        << CutShortCase{filesInThreeClusters, at(6, 10), {}};
    // The FAT16 root directory lies before the clusters, so D's entry can still be read although
    // its contents cannot. In the FAT32 row the root and D are in clusters 2 and 3, and the cut at
    // 4 takes the file alone.
    QTest::newRow("cut before a folder")
        << CutShortCase{[] { return fileInAFolder(crafted::Width::Fat16); }, at(3, 0),
                        {"./D: the directory ./D lies past the end of the image, which is cut short"}};
    QTest::newRow("FAT32, cut before a file in a folder")
        << CutShortCase{[] { return fileInAFolder(crafted::Width::Fat32); }, at(4, 0),
                        {"./D/IN.TXT: the data of ./D/IN.TXT lies past the end of the image, which is cut short"}};
}

// Past the end of its file a volume reads as zeros: without these checks a cut-short image
// lists and extracts with zero-filled files and empty folders, and no word about it.
void CraftedImagesTest::cutShortImages()
{
    QFETCH(CutShortCase, row);
    CraftedVolume volume = row.make();
    // Must be read before the cut, or both ends would be equal and the row would be taken for a
    // whole image.
    const std::uint64_t usedEnd = volume.bytes().size();   // the crafted image ends at its last used cluster
    if (row.fileEnd)
        volume.truncate(static_cast<std::size_t>(row.fileEnd(volume)));
    const std::uint64_t fileEnd = volume.bytes().size();
    volume.writeTo(QFile::encodeName(imagePath).toStdString());

    {
        fat::Volume opened(QFile::encodeName(imagePath).toStdString(), fat::Volume::Access::ReadOnly);
        // The extent comes from opening the volume, before the walk, so the two ends are known
        // without reading a single file.
        const fat::ImageExtent extent = opened.extent();
        QCOMPARE(extent.fileEnd, fileEnd);
        QCOMPARE(extent.usedEnd, usedEnd);
        QCOMPARE(fromStd(fuzzing::walkVolume(opened).failures), row.walkFailures);
    }

    QStringList lines;
    const trees::ImageScan scan([&lines](const std::string &line) { lines << QString::fromStdString(line); });
    const trees::ImageScan::Outcome outcome = scan.scan_image(QFile::encodeName(imagePath).toStdString());
    // True for the uncut row alone; the others go on to expect a refusal.
    if (fileEnd == usedEnd) {
        QCOMPARE(outcome, trees::ImageScan::Outcome::Listed);
        return;
    }
    QCOMPARE(outcome, trees::ImageScan::Outcome::Unreadable);
    // The whole output is compared, so a refused image must not show even a part of its tree.
    QCOMPARE(lines, (QStringList{imagePath,
                                 QStringLiteral("Cannot list this image: the image ends at byte %1, but its FAT uses "
                                                "clusters up to byte %2: the image is cut short")
                                     .arg(fileEnd)
                                     .arg(usedEnd)}));
}

// Runs on a QCoreApplication, so no display is needed. The moc output has to be included after it
// because the Q_OBJECT class is defined in a source file, not a header.
QTEST_GUILESS_MAIN(CraftedImagesTest)
#include "CraftedImagesTest.moc"
