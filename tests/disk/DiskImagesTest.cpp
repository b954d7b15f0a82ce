// Disk images made by `disk`: GPT and MBR tables judged by sgdisk and sfdisk, every FAT partition
// by fsck.fat, mtools (reading it inside the disk) and the device's FAT library, raw partitions
// byte for byte, empty ones as holes; the same inputs give the same bytes; genimage puts the same
// partitions at the same places; and every problem is refused with nothing written.
#include "Crc32.h"
#include "FatTestSupport.h"
#include "SpecPairs.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <sys/stat.h>

namespace {

using namespace fattest;

// Both constants are 64-bit, so products such as 40 * MiB, and the offsets worked out from them,
// are computed in 64 bits.
constexpr std::uint64_t KiB = 1024, MiB = 1024 * KiB;

// The environment is a command prefix, not a list of variables. The default one removes
// SOURCE_DATE_EPOCH, so a value set in the developer's shell or on a build machine cannot change
// the identifiers a test compares. The arguments are pasted in as they are, so callers quote their
// own paths.
ToolResult runCli(const std::string &arguments, const std::string &environment = "env -u SOURCE_DATE_EPOCH")
{
    return runTool(environment + " " + fattest::quoted(TARNWICK_CLI) + " " + arguments);
}

// The result opens with a quote character, which damagedDiskSource relies on when it inserts a key
// at position 1.
std::string q(const fs::path &path)
{
    return fattest::quoted(path.string());
}

// One partition as sfdisk reads it.
struct SfdiskRow
{
    unsigned number = 0;
    std::uint64_t start = 0;
    // Start and length both count the disk's own sectors, 512 or 4096 bytes, so callers multiply
    // by the sector size before comparing bytes.
    std::uint64_t sectors = 0;
    // As the tool prints it: an upper-case GUID on a GPT disk, bare hexadecimal such as "c" or
    // "83" on an MBR one.
    std::string type;
    std::string name;
    // Set from the MBR boot flag or from GPT's LegacyBIOSBootable attribute, so one test field
    // serves both tables.
    bool bootable = false;
};

// `sfdisk -J`, its JSON flattened by python3 into one line per partition. sfdisk reads a file
// in 512-byte sectors only, so a 4Kn disk is read by `fdisk -b 4096 -l` and its columns instead.
std::vector<SfdiskRow> sfdiskRows(const fs::path &image, std::uint32_t sectorSize)
{
    // The partition number is taken from the digits that end the node name, so "disk.img3" gives
    // 3. The name is printed last because it may hold spaces and would otherwise run into the next
    // field.
    const std::string fromJson
        = "import json,sys,re\n"
          "t=json.load(sys.stdin)['partitiontable']\n"
          "for p in t.get('partitions',[]):\n"
          "  n=re.search(r'(\\d+)$',p['node']).group(1)\n"
          "  boot=1 if p.get('bootable') or 'LegacyBIOSBootable' in p.get('attrs','') else 0\n"
          "  print(n,p['start'],p['size'],p['type'],boot,p.get('name',''))\n";
    // A cell is cut out by where its heading starts and where the next heading starts, not by
    // splitting at spaces. An empty Boot or Attrs cell therefore stays empty instead of shifting
    // the cells after it. Name runs to the end of the line, which is why the column list below
    // asks for it last.
    const std::string fromColumns
        = "import sys,re\n"
          "lines=sys.stdin.read().splitlines()\n"
          "h=[i for i,l in enumerate(lines) if l.startswith('Device')][0]\n"
          "head=lines[h]\n"
          "cols=[(m.group(),m.start()) for m in re.finditer(r'\\S+',head)]\n"
          "for l in lines[h+1:]:\n"
          "  if not l.strip(): continue\n"
          "  f={}\n"
          "  for k,(name,at) in enumerate(cols):\n"
          "    end=cols[k+1][1] if k+1<len(cols) else len(l)\n"
          "    f[name]=l[at:end].strip() if name!='Name' else l[at:].strip()\n"
          "  n=re.search(r'(\\d+)$',f['Device']).group(1)\n"
          "  boot=1 if f.get('Boot')=='*' or 'LegacyBIOSBootable' in f.get('Attrs','') else 0\n"
          "  print(n,f['Start'],f['Sectors'],f.get('Type-UUID') or f.get('Id'),boot,f.get('Name',''))\n";
    // A GPT header fills the disk's second sector, so its signature "EFI PART" lies at byte
    // sectorSize. `od -c` prints three spaces between the letters, hence the odd search text. The
    // answer is used for the fdisk branch below, where the two tables have different columns to
    // ask for.
    const bool gpt = runTool("od -An -c -j" + std::to_string(sectorSize) + " -N8 " + q(image)).output.find("E   F   I")
        != std::string::npos;
    const std::string list = sectorSize == 512
        ? std::string(SFDISK_PROGRAM) + " -J " + q(image) + " | python3 -c " + fattest::quoted(fromJson)
        : std::string(FDISK_PROGRAM) + " -b " + std::to_string(sectorSize) + " -l -o "
            + (gpt ? "Device,Start,Sectors,Type-UUID,Attrs,Name " : "Device,Boot,Start,Sectors,Id ") + q(image)
            + " | python3 -c " + fattest::quoted(fromColumns);
    const ToolResult result = runTool(list);
    // The shell gives the exit code of the last command in the pipe, python3, whose script fails
    // in turn when it gets no JSON or no heading line. This is an EXPECT because a fatal assertion
    // cannot be used in a function that returns a value, so callers check the number of rows
    // themselves.
    EXPECT_EQ(result.exitCode, 0) << result.output;
    std::vector<SfdiskRow> rows;
    std::istringstream lines(result.output);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        SfdiskRow row;
        int boot = 0;
        fields >> row.number >> row.start >> row.sectors >> row.type >> boot;
        row.bootable = boot != 0;
        // std::ws drops the separating space and getline takes the rest, so "my data" stays one
        // name. With no name, the stream is already at its end and row.name keeps its empty
        // initial value.
        std::getline(fields >> std::ws, row.name);
        // The extended partition holds the logical ones; it is not one of those asked for.
        if (row.type != "f" && row.type != "5")
            rows.push_back(row);
    }
    return rows;
}

// A short read fails the test but still returns a buffer of the asked length, so a caller that
// goes on indexing it stays within bounds.
Bytes readRange(const fs::path &file, std::uint64_t offset, std::uint64_t length)
{
    Bytes bytes(length);
    std::ifstream in(file, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(reinterpret_cast<char *>(bytes.data()), static_cast<std::streamsize>(length));
    EXPECT_EQ(static_cast<std::uint64_t>(in.gcount()), length) << file;
    return bytes;
}

std::uint64_t allocatedBytes(const fs::path &file)
{
    struct stat st {};
    EXPECT_EQ(::stat(file.c_str(), &st), 0);
    // st_blocks counts 512-byte units on Linux whatever the file system's block size. Holes are
    // not counted, so this can be far below the file's size.
    return static_cast<std::uint64_t>(st.st_blocks) * 512;
}

// A value already on a unit stays as it is: 4 MiB gives 4 MiB, while 3 MiB + 5 bytes also gives 4
// MiB. The unit must not be zero.
std::uint64_t roundUp(std::uint64_t value, std::uint64_t unit)
{
    return (value + unit - 1) / unit * unit;
}

// The size a FAT volume's boot sector declares.
std::uint64_t declaredVolumeBytes(const Bytes &bootSector)
{
    // FAT fields are little-endian. The bytes are widened to 64 bits before the shift, so the
    // combined values below cannot overflow an int.
    const auto get16 = [&](std::size_t at) { return std::uint64_t{bootSector[at]} | (std::uint64_t{bootSector[at + 1]} << 8); };
    // The 16-bit sector count at offset 19 is zero when the count is kept in the 32-bit field at
    // offset 32 instead. Offset 11 holds the bytes per sector, so 2048 sectors of 512 bytes
    // declare 1 MiB.
    const std::uint64_t total16 = get16(19);
    const std::uint64_t total = total16 != 0 ? total16 : get16(32) | (get16(34) << 16);
    return total * get16(11);
}

// A partition of a test layout: what goes in, the SPEC's other keys, and what sfdisk must show.
struct PartSpec
{
    // Folder is a host folder that becomes a FAT volume, File is copied in byte for byte, and
    // Empty has no content, so its spec consists of the keys alone.
    enum Kind { Folder, File, Empty } kind;
    std::uint64_t fileBytes;   // File: its size; Empty: size=
    std::string keys;          // type=, name=, bootable, size= ...
    // Compared as text with SfdiskRow::type, so it must be spelled as the tool prints it:
    // type=0xda is expected back as "da", and GUIDs are in upper case.
    std::string sfdiskType;
    std::string name;
    bool bootable = false;
    // When set, the partition must have exactly this many bytes. When zero, a folder or file
    // partition must be its content rounded up to a whole MiB.
    std::uint64_t givenSize = 0;   // 0: auto
};

struct DiskCase
{
    // Becomes the end of the GoogleTest test name, so it must be unique and hold only letters,
    // digits and underscores.
    std::string name;
    std::string table;
    std::uint32_t sectorSize;
    std::vector<PartSpec> parts;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name on failure; without
// it the struct would be dumped as raw bytes.
void PrintTo(const DiskCase &row, std::ostream *out)
{
    *out << row.name;
}

// These are what sfdisk prints for the types the rows ask for by word, and the esp and linux ones
// also go into genimage's configuration. A folder partition with no type= on a GPT disk is
// expected to be dataGuid, a file or empty one linuxGuid.
const std::string espGuid = "C12A7328-F81F-11D2-BA4B-00A0C93EC93B";
const std::string linuxGuid = "0FC63DAF-8483-4772-8E79-3D69D8477DE4";
const std::string dataGuid = "EBD0A0A2-B9E5-4433-87C0-68B6B72699C7";
const std::string swapGuid = "0657FD6D-A4AB-43C4-84E5-0933C84B4F4F";

// The rows live in a function-local static, so the references and pointers tests keep into the
// table stay valid for the whole run.
const std::vector<DiskCase> &diskCases()
{
    // The order matters: DiskReproducibility takes rows 0 and 1 by index. MbrWithLogicalPartitions
    // has six partitions because an MBR holds four entries, which forces an extended partition.
    // Rows that leave out type= check the defaults: on MBR, fat=12, 16 and 32 are expected as
    // types 1, e and c. "EFI\\,boot" reaches the program as EFI\,boot and must come back as the
    // name "EFI,boot".
    static const std::vector<DiskCase> all{
        {"EfiDisk", "gpt", 512,
         {{PartSpec::Folder, 0, "type=esp,name=EFI\\,boot,bootable", espGuid, "EFI,boot", true},
          {PartSpec::File, 3 * MiB + 5, "type=linux,name=root", linuxGuid, "root"},
          {PartSpec::Empty, 8 * MiB, "type=swap,size=8M", swapGuid, "", false, 8 * MiB}}},
        {"SdCard", "mbr", 512,
         {{PartSpec::Folder, 0, "fat=32,size=40M,bootable", "c", "", true, 40 * MiB},
          {PartSpec::File, 2 * MiB, "type=0x83", "83", ""}}},
        {"MbrWithLogicalPartitions", "mbr", 512,
         {{PartSpec::Folder, 0, "fat=16", "e", ""},
          {PartSpec::File, 1 * MiB + 512, "", "83", ""},
          {PartSpec::Empty, 2 * MiB, "type=swap,size=2M", "82", ""},
          {PartSpec::Folder, 0, "fat=12,label=LOGICAL", "1", ""},
          {PartSpec::File, 700 * KiB, "type=0xda,bootable", "da", "", true},
          {PartSpec::Empty, 3 * MiB, "size=3M", "83", ""}}},
        {"GptFatOfEveryWidth", "gpt", 512,
         {{PartSpec::Folder, 0, "fat=12", dataGuid, ""},
          {PartSpec::Folder, 0, "fat=16,free=1M", dataGuid, ""},
          {PartSpec::Folder, 0, "fat=32,label=DATA,name=data", dataGuid, "data"}}},
        {"Gpt4Kn", "gpt", 4096,
         {{PartSpec::Folder, 0, "type=esp,label=ESP", espGuid, ""},
          {PartSpec::File, 5 * MiB + 4096, "type=linux,name=root", linuxGuid, "root"},
          {PartSpec::Empty, 4 * MiB, "size=4M,name=data", linuxGuid, "data"}}},
        {"Mbr4Kn", "mbr", 4096,
         {{PartSpec::Folder, 0, "fat=16,fats=1", "e", ""},
          {PartSpec::File, 2 * MiB, "bootable", "83", "", true},
          {PartSpec::Empty, 4 * MiB, "size=4M,type=0x0c", "c", ""}}},
    };
    return all;
}

// A small tree for a FAT partition: files in folders, a long name, a file of many clusters.
void makeTree(const fs::path &root, unsigned seed)
{
    // The three files take consecutive seeds, so their bytes differ and data placed under the
    // wrong name shows up. Callers that build several trees keep their seeds at least three apart
    // for the same reason.
    writeHostFile(root / "EFI/BOOT/BOOTX64.EFI", patternBytes(70000, seed));
    writeHostFile(root / "a long file name, with a comma.txt", patternBytes(3000, seed + 1));
    writeHostFile(root / "config/notes.txt", patternBytes(10, seed + 2));
    // A folder with nothing in it exists only as a directory entry. It is also the fourth folder
    // of the tree, after EFI, EFI/BOOT and config, and the rows that expect "Extracted 4 folders"
    // depend on that number.
    fs::create_directories(root / "empty folder");
}

struct BuiltDisk
{
    fs::path image;
    std::vector<fs::path> contents;   // per partition: the folder or file, empty for an empty one
};

// Turns a row into one command line, creating each partition's content under the work folder as
// content1, content2 and so on. A failed build is recorded but does not stop the caller, so
// callers follow with ASSERT_FALSE(HasFailure()) before they read the image.
BuiltDisk buildDisk(const DiskCase &row, const fs::path &work, const std::string &environment = "env -u SOURCE_DATE_EPOCH")
{
    BuiltDisk built{work / "disk.img", {}};
    std::string arguments = "disk -o " + q(built.image) + " --table " + row.table + " --sector-size "
        + std::to_string(row.sectorSize);
    for (std::size_t i = 0; i < row.parts.size(); ++i) {
        const PartSpec &part = row.parts[i];
        const fs::path content = work / ("content" + std::to_string(i + 1));
        std::string spec;
        if (part.kind == PartSpec::Folder) {
            // Steps of ten leave room for the three seeds makeTree uses: the first partition's
            // tree takes 0 to 2, the second's 10 to 12. Two folder partitions swapped on the disk
            // would therefore not compare equal.
            makeTree(content, static_cast<unsigned>(i * 10));
            spec = "folder=" + content.string();
        } else if (part.kind == PartSpec::File) {
            writeHostFile(content, patternBytes(part.fileBytes, static_cast<unsigned>(i)));
            spec = "file=" + content.string();
        }
        // An empty partition gets an entry too, so contents[i] stays in step with parts[i].
        built.contents.push_back(part.kind == PartSpec::Empty ? fs::path() : content);
        // The comma is added only after a folder= or file= key. An empty partition's spec is then
        // just its keys, such as "type=swap,size=8M", because a spec that starts with a comma is
        // refused.
        if (!part.keys.empty())
            spec += (spec.empty() ? "" : ",") + part.keys;
        // The whole spec is quoted for the shell, which would otherwise eat the backslash in a
        // name such as EFI\,boot.
        arguments += " --part " + fattest::quoted(spec);
    }
    const ToolResult result = runCli(arguments, environment);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    return built;
}

// Gives the tree in hostTree's form, folders with a trailing slash and files without, so the two
// sets compare directly. It takes two listings: the headings of the first tell which paths are
// folders, and the second gives full paths for the files.
std::set<std::string> mtoolsTreeAt(const fs::path &image, std::uint64_t offset)
{
    // mtools reads a volume inside a larger file when the byte offset follows the name after "@@",
    // so the partition need not be copied out first.
    const std::string drive = fattest::quoted(image.string() + "@@" + std::to_string(offset));
    std::set<std::string> tree;
    const ToolResult dirs = runTool("mdir -/ -a -i " + drive + " ::");
    std::istringstream dirLines(dirs.output);
    // A recursive mdir prints one such heading per folder. The root's heading has nothing after
    // this text, and the size check below leaves it out.
    const std::string heading = "Directory for ::/";
    for (std::string line; std::getline(dirLines, line);)
        if (line.rfind(heading, 0) == 0 && line.size() > heading.size())
            tree.insert(line.substr(heading.size()) + "/");
    const ToolResult files = runTool("mdir -/ -b -a -i " + drive + " ::");
    std::istringstream fileLines(files.output);
    for (std::string line; std::getline(fileLines, line);) {
        if (line.rfind("::/", 0) != 0)
            continue;
        // Drops the leading "::/". A folder's trailing slash goes as well, so the check below can
        // look it up among the folders already found and not add it again as a file.
        std::string path = line.substr(3);
        if (!path.empty() && path.back() == '/')
            path.pop_back();
        if (!path.empty() && !tree.count(path + "/"))
            tree.insert(path);
    }
    return tree;
}

class DiskLayouts : public ::testing::TestWithParam<DiskCase>
{
};

// Builds the row's disk, lets independent tools judge the table, then compares each partition's
// place, type, name and flag with the row, and finally its bytes with the content that went in.
// Start sectors are predicted from the previous partition, so one wrong size also shows up as a
// wrong start after it.
TEST_P(DiskLayouts, TheTableAndEveryPartitionReadAsAsked)
{
    const DiskCase &row = GetParam();
    TempDir work;
    const BuiltDisk built = buildDisk(row, work.path());
    // buildDisk records a failed build without stopping, and what follows needs an image to read.
    ASSERT_FALSE(HasFailure());
    // 1 MiB counted in the disk's sectors: 2048 of 512 bytes, or 256 of 4096 bytes.
    const std::uint64_t align = 1 * MiB / row.sectorSize;

    // sgdisk and sfdisk read files in 512-byte sectors; fdisk -b reads a 4Kn disk and says what is wrong.
    if (row.sectorSize != 512) {
        const ToolResult listed = runTool(std::string(FDISK_PROGRAM) + " -b 4096 -l " + q(built.image));
        EXPECT_EQ(listed.exitCode, 0) << listed.output;
        // The exit code alone is not relied on: the listing is also searched for the words fdisk
        // uses when it complains about a table.
        for (const std::string complaint : {"corrupt", "mismatch", "does not start", "overlap", "invalid"})
            EXPECT_EQ(listed.output.find(complaint), std::string::npos) << listed.output;
    } else if (row.table == "gpt") {
        const ToolResult verified = runTool(std::string(SGDISK_PROGRAM) + " -v " + q(built.image));
        EXPECT_NE(verified.output.find("No problems found"), std::string::npos) << verified.output;
    } else {
        const ToolResult verified = runTool(std::string(SFDISK_PROGRAM) + " --verify " + q(built.image));
        EXPECT_EQ(verified.exitCode, 0) << verified.output;
        EXPECT_NE(verified.output.find("No errors detected"), std::string::npos) << verified.output;
    }

    const std::vector<SfdiskRow> rows = sfdiskRows(built.image, row.sectorSize);
    // Fatal on a mismatch, because the loops below index both lists with the same i.
    ASSERT_EQ(rows.size(), row.parts.size());
    // With more than four partitions the first three are primary and the fourth slot holds the
    // extended one, so index 3 and up are logical.
    const bool logical = row.table == "mbr" && row.parts.size() > 4;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE("partition " + std::to_string(i + 1));
        const PartSpec &part = row.parts[i];
        const SfdiskRow &read = rows[i];
        // Logical partitions are numbered from 5, since 4 is the extended one that sfdiskRows
        // leaves out. Six partitions are therefore expected as 1, 2, 3, 5, 6, 7, and index 3 gives
        // 3 + 2 = 5.
        EXPECT_EQ(read.number, logical && i >= 3 ? i + 2 : i + 1);
        EXPECT_EQ(read.type, part.sfdiskType);
        EXPECT_EQ(read.name, part.name);
        EXPECT_EQ(read.bootable, part.bootable);
        EXPECT_EQ(read.start % align, 0u);
        if (i > 0) {
            // The next aligned start after the partition before, one unit later for a logical one's record.
            const std::uint64_t previousEnd = rows[i - 1].start + rows[i - 1].sectors;
            // For 512-byte sectors, if partition 3 ends at sector 8192, the first logical
            // partition starts at 8192 + 2048 = 10240. The unit in between has room for the record
            // that describes it. A primary partition in the same place would start at 8192.
            EXPECT_EQ(read.start, roundUp(previousEnd, align) + (logical && i >= 3 ? align : 0));
        }
        const std::uint64_t offset = read.start * row.sectorSize;
        const std::uint64_t bytes = read.sectors * row.sectorSize;
        const Bytes held = readRange(built.image, offset, bytes);
        if (part.givenSize != 0) {
            EXPECT_EQ(bytes, part.givenSize);
        }
        if (part.kind == PartSpec::File) {
            if (part.givenSize == 0) {
                // With no size= the partition grows to whole MiBs: the 3 MiB + 5 byte file of
                // EfiDisk takes 4 MiB.
                EXPECT_EQ(bytes, roundUp(part.fileBytes, 1 * MiB));
            }
            const Bytes original = readHostFile(built.contents[i]);
            EXPECT_TRUE(std::equal(original.begin(), original.end(), held.begin()));
            // What lies past the file's end must be zeros, so padding cannot carry stray bytes
            // into the image.
            EXPECT_TRUE(std::all_of(held.begin() + static_cast<std::ptrdiff_t>(original.size()), held.end(),
                                    [](std::uint8_t b) { return b == 0; }));
        } else if (part.kind == PartSpec::Empty) {
            EXPECT_TRUE(std::all_of(held.begin(), held.end(), [](std::uint8_t b) { return b == 0; }));
        } else {
            // The fields read from here all lie within the first 36 bytes, so 512 bytes are enough
            // even when the volume's sectors are larger.
            const Bytes boot(held.begin(), held.begin() + 512);
            if (part.givenSize == 0) {
                // The volume may be smaller than its partition, but by less than 1 MiB: the
                // partition is the declared volume size rounded up.
                EXPECT_EQ(bytes, roundUp(declaredVolumeBytes(boot), 1 * MiB));
            }
            // The boot sector says where its partition starts, in its own sectors, as mkfs.fat --offset writes it.
            const std::uint64_t volumeSector = boot[11] | boot[12] << 8;
            // The top byte is widened first because shifting it by 24 as an int could reach the
            // sign bit.
            const std::uint64_t hidden = boot[28] | boot[29] << 8 | boot[30] << 16 | std::uint64_t{boot[31]} << 24;
            // The division is by the volume's own sector size, which need not be the disk's. A
            // partition at 1 MiB gives 2048 with 512-byte volume sectors and 256 with 4096-byte
            // ones.
            EXPECT_EQ(hidden, offset / volumeSector);
            const fs::path volume = work / ("volume" + std::to_string(i + 1));
            // The stream is a temporary, so it is flushed and closed at the end of this statement,
            // before fsck opens the copy.
            std::ofstream(volume, std::ios::binary).write(reinterpret_cast<const char *>(held.data()),
                                                          static_cast<std::streamsize>(held.size()));
            // Both helpers return the problems as text, and the empty string means none were
            // found. They check the copied-out volume, while mtools below reads the same volume
            // inside the disk and so depends on the offset being right too.
            EXPECT_EQ(fsckProblems(volume), "");
            EXPECT_EQ(deviceProblems(volume, built.contents[i], false), "");
            const std::set<std::string> expected = hostTree(built.contents[i]);
            EXPECT_EQ(mtoolsTreeAt(built.image, offset), expected);
            const std::string drive = fattest::quoted(built.image.string() + "@@" + std::to_string(offset));
            // The listing shows that names are in place; copying out the 70000-byte file also
            // checks its cluster chain. -n keeps mcopy from asking before it overwrites.
            const ToolResult copied = runTool("mcopy -n -i " + drive + " " + fattest::quoted("::/EFI/BOOT/BOOTX64.EFI") + " "
                                              + q(work / "copied"));
            ASSERT_EQ(copied.exitCode, 0) << copied.output;
            EXPECT_EQ(readHostFile(work / "copied"), readHostFile(built.contents[i] / "EFI/BOOT/BOOTX64.EFI"));
            // Removed so that the next folder partition cannot be compared with a file left over
            // from this one.
            fs::remove(work / "copied");
        }
    }
    // A device handed the whole MBR disk finds its first FAT partition itself.
    if (row.table == "mbr" && row.sectorSize == 512) {
        // Stops at the third partition because later ones are logical when the table has more than
        // four. The break matters as well: the device is expected to choose the first FAT
        // partition, so a later one's tree would not match.
        for (std::size_t i = 0; i < rows.size() && i < 3; ++i) {
            if (row.parts[i].kind == PartSpec::Folder) {
                EXPECT_EQ(deviceProblems(built.image, built.contents[i], false), "");
                break;
            }
        }
    }
    // Empty partitions and the space between partitions take no disk.
    std::uint64_t emptyBytes = 0;
    // Adds up the sizes read from the table rather than those asked for, so the bound below
    // follows what is really on the disk.
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (row.parts[i].kind == PartSpec::Empty)
            emptyBytes += rows[i].sectors * row.sectorSize;
    // An upper bound, since a file system may also store other zero areas as holes. For EfiDisk at
    // least the 8 MiB of the swap partition must be missing from the allocated blocks. The test
    // needs a file system that supports sparse files.
    EXPECT_LE(allocatedBytes(built.image), fs::file_size(built.image) - emptyBytes);
}

INSTANTIATE_TEST_SUITE_P(Tables, DiskLayouts, ::testing::ValuesIn(diskCases()),
                         [](const ::testing::TestParamInfo<DiskCase> &row) { return row.param.name; });

// Two checkouts of one tree at different paths, built in two time zones with SOURCE_DATE_EPOCH
// set, or with one --seed, give the same bytes; different seeds give different identifiers.
TEST(DiskReproducibility, SameInputsGiveTheSameBytes)
{
    // Taken by position, so reordering diskCases changes what is tested here: one GPT disk and one
    // MBR disk, each with a folder and a raw file.
    const DiskCase &efi = diskCases()[0];
    const DiskCase &sd = diskCases()[1];
    for (const DiskCase *row : {&efi, &sd}) {
        SCOPED_TRACE(row->name);
        TempDir first, second, third;
        // Between a and b the work folder and the time zone differ, and neither may reach the
        // image. Between a and c the epoch differs by one second, which must be enough to change
        // the identifiers.
        const BuiltDisk a = buildDisk(*row, first.path(), "env SOURCE_DATE_EPOCH=1700000000 TZ=UTC");
        const BuiltDisk b = buildDisk(*row, second.path(), "env SOURCE_DATE_EPOCH=1700000000 TZ=Asia/Tokyo");
        const BuiltDisk c = buildDisk(*row, third.path(), "env SOURCE_DATE_EPOCH=1700000001 TZ=UTC");
        ASSERT_FALSE(HasFailure());
        EXPECT_EQ(readHostFile(a.image), readHostFile(b.image));
        // Another epoch: other identifiers (the dates too, capped by it, may stay as they were).
        const Bytes table = readRange(a.image, 0, 3 * 512), otherTable = readRange(c.image, 0, 3 * 512);
        // The first three sectors hold the MBR with its disk signature and, on the GPT disk, the
        // header with the disk GUID and the first entries. Comparing just these keeps a difference
        // in the file data from satisfying the check.
        EXPECT_NE(table, otherTable);
    }
}

TEST(DiskReproducibility, ASeedGivesTheSameIdentifiersAndNoSeedRandomOnes)
{
    TempDir work;
    writeHostFile(work / "root.img", patternBytes(1000, 1));
    // Builds a one-partition disk and returns its identifiers as text: the disk GUID and partition
    // 1's details as sgdisk prints them, followed by the MBR signature.
    const auto identifiers = [&](const std::string &seed, const std::string &name) {
        const fs::path image = work / name;
        const ToolResult built = runCli("disk -o " + q(image) + " --table gpt " + seed + " --part "
                                        + fattest::quoted("file=" + (work / "root.img").string()));
        EXPECT_EQ(built.exitCode, 0) << built.output;
        const ToolResult dump = runTool(std::string(SGDISK_PROGRAM) + " -p -i 1 " + q(image));
        // The four-byte disk signature of the MBR, at offset 440. It is read raw and added to what
        // sgdisk printed.
        const ToolResult mbr = runTool("od -An -tx1 -j440 -N4 " + q(image));
        // Cut from "Disk identifier" on because the lines before it name the image file, and a.img
        // and b.img would then differ whatever their identifiers are.
        return dump.output.substr(dump.output.find("Disk identifier")) + mbr.output;
    };
    EXPECT_EQ(identifiers("--seed board-7", "a.img"), identifiers("--seed board-7", "b.img"));
    EXPECT_NE(identifiers("--seed board-7", "c.img"), identifiers("--seed board-8", "d.img"));
    // runCli's default environment removes SOURCE_DATE_EPOCH, so neither a seed nor an epoch is
    // given here and two builds must differ.
    EXPECT_NE(identifiers("", "e.img"), identifiers("", "f.img"));
}

// genimage, given the same partitions and align = 1M, puts them at the same starts and sizes.
TEST(DiskAgainstGenimage, SameStartsAndSizes)
{
    // The program's path is fixed when the test is compiled, and an empty one means genimage was
    // not found then. The test is skipped rather than failed.
    if (std::string(GENIMAGE_PROGRAM).empty())
        GTEST_SKIP() << "genimage is not installed";
    for (const std::string table : {"gpt", "mbr"}) {
        SCOPED_TRACE(table);
        TempDir work;
        fs::create_directories(work / "input");
        // Pattern bytes rather than a real FAT volume: what is compared below is where the
        // partitions lie and their types, not what they hold.
        writeHostFile(work / "input/boot.vfat", patternBytes(static_cast<std::size_t>(3 * MiB), 1));
        writeHostFile(work / "input/root.img", patternBytes(static_cast<std::size_t>(5 * MiB), 2));
        // The temporary stream closes at the end of this long statement, so the configuration is
        // complete on disk before genimage runs.
        std::ofstream(work / "genimage.cfg")
            << "image disk.img {\n  hdimage {\n    partition-table-type = \"" << (table == "gpt" ? "gpt" : "mbr")
            << "\"\n    align = 1M\n  }\n"
            << "  partition boot {\n    image = \"boot.vfat\"\n    "
            << (table == "gpt" ? "partition-type-uuid = \"" + espGuid + "\"" : std::string("partition-type = 0xC"))
            << "\n    bootable = true\n  }\n"
            << "  partition root {\n    image = \"root.img\"\n    size = 8M\n    "
            << (table == "gpt" ? "partition-type-uuid = \"" + linuxGuid + "\"" : std::string("partition-type = 0x83"))
            << "\n  }\n"
            << "  partition spare {\n    size = 2M\n    "
            << (table == "gpt" ? "partition-type-uuid = \"" + linuxGuid + "\"" : std::string("partition-type = 0x83"))
            << "\n  }\n}\n";
        const ToolResult theirs = runTool(std::string(GENIMAGE_PROGRAM) + " --config " + q(work / "genimage.cfg")
                                          + " --inputpath " + q(work / "input") + " --outputpath " + q(work / "out")
                                          + " --rootpath " + q(work / "input") + " --tmppath " + q(work / "tmp"));
        ASSERT_EQ(theirs.exitCode, 0) << theirs.output;
        // The same three partitions: 3 MiB of boot, 5 MiB of root in a partition of 8 MiB, and an
        // empty one of 2 MiB. At 1 MiB alignment they belong at sectors 2048, 8192 and 24576. No
        // --align is given, so the default is compared with genimage's align = 1M.
        const ToolResult ours = runCli("disk -o " + q(work / "ours.img") + " --table " + table + " --part "
                                       + fattest::quoted("file=" + (work / "input/boot.vfat").string()
                                                + (table == "gpt" ? ",type=esp" : ",type=0x0c") + ",bootable")
                                       + " --part " + fattest::quoted("file=" + (work / "input/root.img").string()
                                                             + ",type=linux,size=8M")
                                       + " --part type=linux,size=2M");
        ASSERT_EQ(ours.exitCode, 0) << ours.output;
        // Both images go through the same reader, so a difference comes from the tables and not
        // from how they were parsed.
        const std::vector<SfdiskRow> expected = sfdiskRows(work / "out/disk.img", 512);
        const std::vector<SfdiskRow> got = sfdiskRows(work / "ours.img", 512);
        ASSERT_EQ(got.size(), expected.size());
        for (std::size_t i = 0; i < got.size(); ++i) {
            // Names are not compared, because genimage's configuration names its partitions and
            // the other command line gives no names.
            EXPECT_EQ(got[i].start, expected[i].start) << i;
            EXPECT_EQ(got[i].sectors, expected[i].sectors) << i;
            EXPECT_EQ(got[i].type, expected[i].type) << i;
        }
    }
}

// Every problem is found before anything is written: the old image stays, byte for byte.
struct Refusal
{
    std::string name;
    std::string arguments;   // after "disk -o IMAGE"; {dir} is the work folder
    // In these rows 2 stands for a mistake in the arguments themselves, and 1 for a problem that
    // depends on the files or on the resulting sizes.
    int exitCode;
    // A part of the message that must appear in the output, not the whole of it.
    std::string says;
};

void PrintTo(const Refusal &row, std::ostream *out)
{
    *out << row.name;
}

class DiskRefusals : public ::testing::TestWithParam<Refusal>
{
};

// Starts from a work folder with three entries, one of them an older disk.img at the output path.
// After the refusal that file must hold its old bytes and the folder must still have three
// entries.
TEST_P(DiskRefusals, NothingIsWritten)
{
    const Refusal &row = GetParam();
    TempDir work;
    makeTree(work / "tree", 1);
    writeHostFile(work / "root.img", patternBytes(static_cast<std::size_t>(3 * MiB), 2));
    writeHostFile(work / "disk.img", patternBytes(1000, 3));
    std::string arguments = row.arguments;
    // Replaces the five characters of "{dir}" until none are left. The loop ends because the work
    // folder's path does not contain that text itself.
    for (std::size_t at; (at = arguments.find("{dir}")) != std::string::npos;)
        arguments.replace(at, 5, work.path().string());
    const ToolResult result = runCli("disk -o " + q(work / "disk.img") + " " + arguments);
    EXPECT_EQ(result.exitCode, row.exitCode) << result.output;
    EXPECT_NE(result.output.find(row.says), std::string::npos) << result.output;
    // The pattern is generated again with the seed used above, so no copy of the old image has to
    // be kept.
    EXPECT_EQ(readHostFile(work / "disk.img"), patternBytes(1000, 3));
    std::size_t entries = 0;
    for ([[maybe_unused]] const auto &entry : fs::directory_iterator(work.path()))
        ++entries;
    // The three are tree, root.img and disk.img. The iterator does not go into folders, so tree
    // counts as one.
    EXPECT_EQ(entries, 3u) << "a scratch file was left behind";
}

// MissingFile and MissingFolderToo run the same command and look for different paths, so together
// they require both missing inputs to be reported in one run. OneGuidTwice spells one GUID in two
// cases, so the comparison must ignore case. DiskTooSmall asks for 3 MiB, which the 3 MiB file
// alone would fill, leaving no room for the table and the alignment before it.
INSTANTIATE_TEST_SUITE_P(
    Problems, DiskRefusals,
    ::testing::Values(
        Refusal{"NoTable", "--part file={dir}/root.img", 2, "--table gpt or --table mbr"},
        Refusal{"UnknownTable", "--table apm --part file={dir}/root.img", 2, "gpt or mbr"},
        Refusal{"NoPartition", "--table gpt", 2, "at least one --part"},
        Refusal{"OddSectorSize", "--table gpt --sector-size 1024 --part file={dir}/root.img", 2, "512 or 4096"},
        Refusal{"UnknownKey", "--table gpt --part file={dir}/root.img,colour=red", 2, "unknown key \"colour\""},
        Refusal{"UnknownType", "--table gpt --part file={dir}/root.img,type=ntfs", 2, "type=ntfs"},
        Refusal{"MbrTypeOfTheExtendedKind", "--table mbr --part file={dir}/root.img,type=0x05", 2, "type=0x05"},
        Refusal{"FolderAndFile", "--table gpt --part folder={dir}/tree,file={dir}/root.img", 2, "not both"},
        Refusal{"EmptyWithoutSize", "--table gpt --part type=linux", 2, "needs its size="},
        Refusal{"SizeOfPartSectors", "--table gpt --part type=linux,size=1000", 2, "whole number of 512-byte"},
        Refusal{"NameTooLong", "--table gpt --part type=linux,size=1M,name=" + std::string(37, 'n'), 2, "36"},
        Refusal{"NameOnMbr", "--table mbr --part type=linux,size=1M,name=root", 2, "GPT partition's"},
        Refusal{"BadWidth", "--table gpt --part folder={dir}/tree,fat=13", 2, "fat=13"},
        Refusal{"FreeWithGivenSize", "--table gpt --part folder={dir}/tree,size=8M,free=1M", 2, "free="},
        Refusal{"ThreeFats", "--table gpt --part folder={dir}/tree,fats=3", 2, "fats=3"},
        Refusal{"OddVolumeSectors", "--table gpt --part folder={dir}/tree,sector-size=1000", 2, "sector-size=1000"},
        Refusal{"TrailingBackslash", "--table gpt --part 'file={dir}/root.img\\'", 2, "backslash"},
        Refusal{"MissingFile", "--table gpt --part file={dir}/gone.img --part folder={dir}/gone", 1, "gone.img"},
        Refusal{"MissingFolderToo", "--table gpt --part file={dir}/gone.img --part folder={dir}/gone", 1, "gone:"},
        Refusal{"FileLargerThanItsSize", "--table gpt --part file={dir}/root.img,size=2M", 1, "more than size="},
        Refusal{"FolderLargerThanItsSize", "--table gpt --part folder={dir}/tree,size=64K", 1, "partition 1"},
        Refusal{"DiskTooSmall", "--table gpt --size 3M --part file={dir}/root.img", 1, "--size 3145728"},
        Refusal{"PartitionOfNoBytes", "--table gpt --part type=linux,size=0", 2, "size=0: a partition's size is more than zero"},
        Refusal{"AlignmentOfNoBytes", "--table gpt --align 0 --part type=linux,size=1M", 2,
                "--align 0: the alignment is more than zero"},
        // An empty slot to every reader: the partition would vanish once written.
        Refusal{"GptTypeOfZeros", "--table gpt --part type=00000000-0000-0000-0000-000000000000,size=1M", 2,
                "marks an empty slot"},
        Refusal{"OneGuidTwice", "--table gpt --part type=linux,size=1M,uuid=2E9C1F3A-5B7D-4E60-8A1B-3C5D7E9F0A2B "
                "--part type=linux,size=1M,uuid=2e9c1f3a-5b7d-4e60-8a1b-3c5d7e9f0a2b", 2, "is partition 1's too"},
        // More logical partitions than a reader follows before taking the chain for a loop.
        Refusal{"MbrChainLongerThanReadersFollow", "--table mbr" + [] {
                    // Builds 1100 partitions in a loop, comfortably over the 1027 named in the
                    // expected message.
                    std::string parts;
                    for (int i = 0; i < 1100; ++i)
                        parts += " --part type=linux,size=512";
                    return parts;
                }(), 2, "at most 1027 partitions"},
        // Past 2^32 sectors an MBR disk's space can be neither partitioned nor reached.
        Refusal{"MbrDiskOverTwoTiB", "--table mbr --size 3T --part type=linux,size=1M", 1, "use --table gpt"}),
    [](const ::testing::TestParamInfo<Refusal> &row) { return row.param.name; });

// A folder partition's keys are bin's volume options: a value one refuses, the other refuses for
// the same reason, each naming it in its own spelling (--fat 13, fat=13).
TEST(FolderPartitionKeys, RefuseWhatBinRefusesForTheSameReason)
{
    struct Row
    {
        std::string key, value;
        std::string alongside;   // another volume option the refusal depends on, as "key value"
    };
    // The last row's cluster size is refused because of its companion: a cluster of 1024 bytes is
    // smaller than a sector of 2048. The others are wrong on their own.
    const std::vector<Row> rows{
        {"fat", "13", ""},           {"cluster-size", "3000", ""}, {"sector-size", "1000", ""},
        {"fats", "3", ""},           {"label", "A*B", ""},         {"volume-id", "XYZ", ""},
        {"free", "12Q", ""},         {"cluster-size", "1024", "sector-size 2048"},
    };
    TempDir work;
    makeTree(work / "tree", 1);
    // The text after "NAME: " on the refusal's line.
    const auto reasonAfter = [](const std::string &output, const std::string &name) {
        // The search includes the ": " after the name, and the two added below skip it. If no
        // newline follows, the length is still larger than what is left and substr stops at the
        // end of the output.
        const std::size_t at = output.find(name + ": ");
        if (at == std::string::npos)
            return std::string();
        const std::size_t start = at + name.size() + 2;
        return output.substr(start, output.find('\n', start) - start);
    };
    for (const Row &row : rows) {
        // The space splits "sector-size 2048" so that it can be written both ways: " --sector-size
        // 2048" for bin and ",sector-size=2048" for disk. With no companion, both additions stay
        // empty and the position is not used.
        const std::size_t space = row.alongside.find(' ');
        const std::string binAlongside = row.alongside.empty() ? "" : " --" + row.alongside;
        const std::string partAlongside
            = row.alongside.empty() ? "" : "," + row.alongside.substr(0, space) + "=" + row.alongside.substr(space + 1);
        // The value stands in single quotes because the shell could otherwise expand the star in
        // A*B as a file pattern.
        const ToolResult bin = runCli("bin " + q(work / "tree") + " -o " + q(work / "v.bin") + " --size auto --"
                                      + row.key + " '" + row.value + "'" + binAlongside);
        const ToolResult disk = runCli("disk -o " + q(work / "d.img") + " --table gpt --part 'folder="
                                       + (work / "tree").string() + "," + row.key + "=" + row.value + partAlongside + "'");
        EXPECT_EQ(bin.exitCode, 2) << bin.output;
        EXPECT_EQ(disk.exitCode, 2) << disk.output;
        const std::string reason = reasonAfter(bin.output, "--" + row.key + " " + row.value);
        // reasonAfter returns an empty string when the name is not found. Without this check, two
        // outputs that both lack a reason would compare as equal.
        EXPECT_FALSE(reason.empty()) << bin.output;
        EXPECT_EQ(reasonAfter(disk.output, row.key + "=" + row.value), reason) << disk.output;
    }
    // Checked once after the loop: no row removes these files, so one written by any refused
    // command would still be here.
    EXPECT_FALSE(fs::exists(work / "v.bin"));
    EXPECT_FALSE(fs::exists(work / "d.img"));
}

// Bytes of a disk image changed in place, as damage or a hostile tool leaves them.
void patch(const fs::path &image, std::uint64_t offset, const Bytes &bytes)
{
    // Opening for both reading and writing keeps the existing content; opening for writing alone
    // would truncate the image. The file must already exist.
    std::fstream file(image, std::ios::binary | std::ios::in | std::ios::out);
    file.seekp(static_cast<std::streamoff>(offset));
    file.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Keeps the low 32 bits, lowest byte first: 4095 becomes FF 0F 00 00. GPT sector numbers take
// eight bytes, so patching one with this relies on its upper half being zero already, as it is on
// these small disks.
Bytes le32(std::uint64_t value)
{
    return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value >> 16),
            static_cast<std::uint8_t>(value >> 24)};
}

// Returns 64 bits so that callers can multiply a sector number by 512 without overflow.
std::uint64_t readLe32(const fs::path &image, std::uint64_t offset)
{
    const Bytes b = readRange(image, offset, 4);
    return std::uint64_t{b[0]} | std::uint64_t{b[1]} << 8 | std::uint64_t{b[2]} << 16 | std::uint64_t{b[3]} << 24;
}

// A GPT header's CRC made right again after a field was changed, so only the field lies.
void resealGptHeader(const fs::path &image, std::uint64_t lba)
{
    // A GPT header is 92 bytes, and its CRC at offset 16 is computed with that field set to zero.
    // Call this after the other header fields have been changed, since a later change makes the
    // CRC wrong again.
    Bytes header = readRange(image, lba * 512, 92);
    std::fill_n(header.begin() + 16, 4, 0);
    patch(image, lba * 512 + 16, le32(imaging::Crc32::of(header.data(), header.size())));
}

// Both GPT tables' entry CRCs, then both headers', made right again after an entry was changed.
void resealGptEntries(const fs::path &image)
{
    // The 16384 bytes are 128 entries of 128 bytes, starting at sector 2. They are copied over the
    // backup's entries, so a caller changes the primary table alone and both copies end up with
    // the same change.
    const Bytes entries = readRange(image, 2 * 512, 16384);
    patch(image, (fs::file_size(image) / 512 - 33) * 512, entries);
    // The primary header is at sector 1 and the backup header in the last sector. The backup's
    // entries take the 32 sectors before it, hence the 33 above.
    for (const std::uint64_t lba : {std::uint64_t{1}, fs::file_size(image) / 512 - 1}) {
        // The entries' CRC is a field of the header, so it has to be written before the header's
        // own CRC is computed.
        patch(image, lba * 512 + 88, le32(imaging::Crc32::of(entries.data(), entries.size())));
        resealGptHeader(image, lba);
    }
}

// The backup GPT header is in this sector and its entries start 32 sectors earlier. It assumes
// 512-byte sectors, which the damaged disks use.
std::uint64_t lastLba(const fs::path &image)
{
    return fs::file_size(image) / 512 - 1;
}

struct Damage
{
    std::string name;
    std::string table;
    // Changes the built image in place. To reach the check it is meant for, it either hits both
    // GPT copies or repairs the CRCs, since otherwise the backup or a CRC error would answer
    // first.
    std::function<void(const fs::path &)> apply;
    std::string says;
};

void PrintTo(const Damage &row, std::ostream *out)
{
    *out << row.name;
}

// MBR disk: a FAT partition, then five more, the fourth on logical, each behind its EBR. GPT
// disk: a FAT partition and a raw one.
fs::path damagedDiskSource(const std::string &table, const fs::path &work)
{
    makeTree(work / "tree", 1);
    writeHostFile(work / "root.img", patternBytes(static_cast<std::size_t>(1 * MiB), 2));
    const fs::path image = work / "disk.img";
    // insert(1, ...) puts the key just inside the opening quote, so '/x/tree' becomes
    // 'folder=/x/tree' and the spec stays one shell word.
    std::string parts = " --part " + q(work / "tree").insert(1, "folder=") + " --part " + q(work / "root.img").insert(1, "file=");
    if (table == "mbr")
        parts += " --part type=linux,size=1M --part type=linux,size=1M --part type=linux,size=1M --part type=linux,size=1M";
    const ToolResult built = runCli("disk -o " + q(image) + " --table " + table + " --seed damage" + parts);
    EXPECT_EQ(built.exitCode, 0) << built.output;
    return image;
}

class DamagedTables : public ::testing::TestWithParam<Damage>
{
};

// info, ls and extract each refuse the disk with a sentence and exit 1, and never hang.
TEST_P(DamagedTables, AreRefusedWithASentence)
{
    const Damage &row = GetParam();
    TempDir work;
    const fs::path image = damagedDiskSource(row.table, work.path());
    // The damage functions read positions from the table, so they need a disk that was really
    // built.
    ASSERT_FALSE(HasFailure());
    row.apply(image);
    // Partition 1 is asked for although most rows damage something else: a broken table is refused
    // as a whole, not just for the partition it spoils.
    for (const std::string &command : {"info " + q(image), "ls " + q(image),
                                      "extract " + q(image) + " " + q(work / "out") + " --partition 1"}) {
        SCOPED_TRACE(command);
        const ToolResult result = runCli(command);
        EXPECT_EQ(result.exitCode, 1) << result.output;
        EXPECT_NE(result.output.find(row.says), std::string::npos) << result.output;
    }
}

// The offsets used below: MBR entries start at byte 446 and take 16 bytes, with the start sector
// at +8 and the count at +12. A GPT header has its entry count at +80, the entry size at +84 and
// the entries' CRC at +88. A GPT entry takes 128 bytes, with its first sector at +32, its last at
// +40 and its name at +56.
INSTANTIATE_TEST_SUITE_P(
    Tables, DamagedTables,
    ::testing::Values(
        // The second EBR links back to the first, at the extended partition's start.
        Damage{"EbrChainThatLoops", "mbr",
               [](const fs::path &image) {
                   // The fourth MBR slot holds the extended partition, and its start is counted
                   // from the beginning of the disk.
                   const std::uint64_t extended = readLe32(image, 446 + 3 * 16 + 8);
                   // The second entry of an EBR links to the next one, counted from the start of
                   // the extended partition and not from the EBR it is in.
                   const std::uint64_t second = extended + readLe32(image, extended * 512 + 446 + 16 + 8);
                   // A link of 0 therefore points at the extended partition's first sector, where
                   // the first EBR is, and closes the loop.
                   patch(image, second * 512 + 446 + 16 + 8, le32(0));
               },
               "loops back to sector"},
        Damage{"PartitionPastTheDisksEnd", "mbr",
               [](const fs::path &image) { patch(image, 446 + 16 + 12, le32(1ULL << 30)); }, "outside the disk"},
        Damage{"OverlappingPartitions", "mbr",
               [](const fs::path &image) {
                   const Bytes start = readRange(image, 446 + 8, 4);
                   // Partition 1 starts at sector 2048, stored as 00 08 00 00. Adding 8 to the low
                   // byte gives 2056 with no carry, which puts partition 2 inside partition 1.
                   patch(image, 446 + 16 + 8, {static_cast<std::uint8_t>(start[0] + 8), start[1], start[2], start[3]});
               },
               "overlap"},
        Damage{"GptEntryCountThatLies", "gpt",
               [](const fs::path &image) {
                   // Both headers get the same false count and a correct CRC. With one left alone,
                   // the disk could be read from the sound copy, and with a bad CRC the count
                   // itself would not be what is refused.
                   for (const std::uint64_t lba : {std::uint64_t{1}, lastLba(image)}) {
                       patch(image, lba * 512 + 80, le32(100000));
                       resealGptHeader(image, lba);
                   }
               },
               "100000 entries"},
        Damage{"GptEntrySizeThatLies", "gpt",
               [](const fs::path &image) {
                   for (const std::uint64_t lba : {std::uint64_t{1}, lastLba(image)}) {
                       patch(image, lba * 512 + 84, le32(100));
                       resealGptHeader(image, lba);
                   }
               },
               "entry size of 100"},
        Damage{"GptTablesWithBadCrcs", "gpt",
               [](const fs::path &image) {
                   // Changes the first byte of partition 1's name in both tables and leaves the
                   // CRCs as they were, so neither copy matches its checksum.
                   patch(image, 2 * 512 + 56, {'X'});
                   patch(image, (lastLba(image) - 32) * 512 + 56, {'X'});
               },
               "bad CRC"},
        Damage{"GptPartitionPastTheEnd", "gpt",
               [](const fs::path &image) {
                   // The second entry starts 128 bytes in, and its last sector is at +40. Both
                   // copies are moved 100 sectors past the end of the disk.
                   for (const std::uint64_t table : {std::uint64_t{2}, lastLba(image) - 32})
                       patch(image, table * 512 + 128 + 40, le32(lastLba(image) + 100));
                   // Both tables got the same change, so one CRC over the primary's entries is
                   // right for both headers.
                   const Bytes entries = readRange(image, 2 * 512, 16384);
                   for (const std::uint64_t lba : {std::uint64_t{1}, lastLba(image)}) {
                       patch(image, lba * 512 + 88, le32(imaging::Crc32::of(entries.data(), entries.size())));
                       resealGptHeader(image, lba);
                   }
               },
               "outside the disk"},
        Damage{"GptOfNoEntries", "gpt",
               [](const fs::path &image) {
                   for (const std::uint64_t lba : {std::uint64_t{1}, lastLba(image)}) {
                       patch(image, lba * 512 + 80, le32(0));
                       resealGptHeader(image, lba);
                   }
               },
               "gives 0 entries; a table holds at least one"},
        // Partition 2 ends before it starts: the message gives both ends as the table does.
        Damage{"GptEntryEndingBeforeItStarts", "gpt",
               [](const fs::path &image) {
                   // Only the primary entry is changed here; resealGptEntries then copies it to
                   // the backup and repairs the CRCs. The first sector becomes 4095 and the last
                   // 2048, the two numbers the message must repeat.
                   patch(image, 2 * 512 + 128 + 32, le32(4095));
                   patch(image, 2 * 512 + 128 + 40, le32(2048));
                   resealGptEntries(image);
               },
               "partition 2 (sectors 4095 to 2048) ends before it starts"}),
    [](const ::testing::TestParamInfo<Damage> &row) { return row.param.name; });

// A damaged primary GPT with a sound backup: read from the backup, with a line saying so.
TEST(DamagedTables, APrimaryGptWithASoundBackupIsReadFromTheBackup)
{
    TempDir work;
    const fs::path image = damagedDiskSource("gpt", work.path());
    ASSERT_FALSE(HasFailure());
    // Overwrites the stored CRC of the primary header and nothing else, so the backup header and
    // both sets of entries are intact.
    patch(image, 512 + 16, le32(0x12345678));
    const ToolResult info = runCli("info " + q(image));
    // Falling back to the backup counts as success, so the exit code is 0 and the note in the
    // output is the sign that something was wrong.
    EXPECT_EQ(info.exitCode, 0) << info.output;
    EXPECT_NE(info.output.find("read from the backup"), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("Partition 2 (linux)"), std::string::npos) << info.output;
    const ToolResult listed = runCli("ls " + q(image));
    EXPECT_EQ(listed.exitCode, 0) << listed.output;
    EXPECT_NE(listed.output.find("BOOTX64.EFI"), std::string::npos) << listed.output;
    const ToolResult extracted = runCli("extract " + q(image) + " " + q(work / "out") + " --partition 1");
    EXPECT_EQ(extracted.exitCode, 0) << extracted.output;
    EXPECT_EQ(hostTree(work / "out"), hostTree(work / "tree"));
}

// Disks read as sfdisk reads them though a naive reader would not: a 4Kn MBR (which records no
// sector size), slots of no sectors (empty, as every tool takes them), and a GPT disk cut short
// (its whole partitions read, the one cut into named with what the disk holds of it).
struct ReadableDisk
{
    std::string name;
    std::string diskArguments;   // after "disk -o IMAGE"; {dir} is the work folder
    std::function<void(const fs::path &)> change;   // what happened to the disk after it was built
    std::string reader;          // the command; {img} is the disk, {dir} the work folder
    // Can be 1 even when partitions are listed: info and ls on a disk that was cut short print
    // what they can and still exit with 1.
    int exitCode;
    // Each text must appear somewhere in the output; their order is not checked.
    std::vector<std::string> says;
    // Left empty when there is nothing to rule out. The test then skips the check, because an
    // empty string is found in any output.
    std::string saysNot;
};

void PrintTo(const ReadableDisk &row, std::ostream *out)
{
    *out << row.name;
}

// The disk cut `bytesIn` bytes into its GPT partition `number`.
std::function<void(const fs::path &)> cutInto(unsigned number, std::uint64_t bytesIn)
{
    // Captures by value, because the returned function runs long after the arguments of this call
    // are gone.
    return [=](const fs::path &image) {
        // Reads the partition's first sector from the primary table. In gptOfTwo, partition 2
        // starts at sector 4096, so cutting 4096 bytes into it leaves 4096 * 512 + 4096 = 2101248
        // bytes. The backup table at the end of the disk is lost with the rest.
        const std::uint64_t start = readLe32(image, 2 * 512 + (number - 1) * 128 + 32);
        fs::resize_file(image, start * 512 + bytesIn);
    };
}

// The MBR entry `slot` (from 1) given no sectors, its type kept.
std::function<void(const fs::path &)> noSectorsInSlot(unsigned slot)
{
    // Slot 1 has its sector count at byte 446 + 12 = 458. The type byte is left alone, so the slot
    // looks used to a reader that checks the type and not the count.
    return [=](const fs::path &image) { patch(image, 446 + (slot - 1) * 16 + 12, le32(0)); };
}

// On this disk the 1 MiB alignment is 256 sectors, so the folder's 1 MiB partition starts at 256
// and the next at 512, as the rows below expect.
const std::string mbr4Kn = "--table mbr --sector-size 4096 --part folder={dir}/tree,type=fat --part type=linux,size=8M";
const std::string gptOfTwo = "--table gpt --part folder={dir}/tree --part type=linux,size=8M";
// Six partitions on an MBR disk, so the last three are logical and numbered 5 to 7. At 1 MiB each
// with a unit before them, they start at sectors 10240, 14336 and 18432.
const std::string mbrOfSix = "--table mbr --part folder={dir}/tree --part type=linux,size=1M --part type=linux,size=1M "
                             "--part type=linux,size=1M --part type=swap,size=1M --part type=home,size=1M";

class ReadableDisks : public ::testing::TestWithParam<ReadableDisk>
{
};

// Builds the disk, applies the row's change if it has one, runs a single reading command and
// searches its output for the expected texts.
TEST_P(ReadableDisks, AreReadAsPartitioningToolsReadThem)
{
    const ReadableDisk &row = GetParam();
    TempDir work;
    makeTree(work / "tree", 1);
    const auto filled = [&](std::string text) {
        // Both placeholders are filled in by one helper, so it serves the build arguments as well
        // as the reading command.
        for (const auto &[key, value] : {std::pair<std::string, std::string>{"{dir}", work.path().string()},
                                         {"{img}", (work / "disk.img").string()}})
            for (std::size_t at; (at = text.find(key)) != std::string::npos;)
                text.replace(at, key.size(), value);
        return text;
    };
    const ToolResult built = runCli("disk -o " + q(work / "disk.img") + " --seed readable " + filled(row.diskArguments));
    ASSERT_EQ(built.exitCode, 0) << built.output;
    // Rows that leave the disk as built pass nullptr, and calling an empty std::function would
    // throw.
    if (row.change)
        row.change(work / "disk.img");
    const ToolResult result = runCli(filled(row.reader));
    EXPECT_EQ(result.exitCode, row.exitCode) << result.output;
    for (const std::string &line : row.says)
        EXPECT_NE(result.output.find(line), std::string::npos) << line << "\n" << result.output;
    if (!row.saysNot.empty()) {
        EXPECT_EQ(result.output.find(row.saysNot), std::string::npos) << result.output;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Disks, ReadableDisks,
    ::testing::Values(
        ReadableDisk{"Mbr4KnInfo", mbr4Kn, nullptr, "info {img}", 0,
                     {"MBR disk image, 4096-byte sectors", "Partition 1 (fat): type 0x01, start 256, 1048576 bytes, holds FAT12",
                      "Partition 2 (linux): type 0x83, start 512, 8388608 bytes"}, ""},
        ReadableDisk{"Mbr4KnLs", mbr4Kn, nullptr, "ls {img}", 0,
                     {"Partition 1 (fat): 1048576 bytes, FAT12 volume", "BOOTX64.EFI",
                      "Partition 2 (linux): 8388608 bytes, no FAT volume"}, ""},
        ReadableDisk{"Mbr4KnExtract", mbr4Kn, nullptr, "extract {img} {dir}/out --partition 1", 0, {"Extracted 4 folders"}, ""},
        // Nothing inside tells the sector size; the user does.
        ReadableDisk{"Mbr4KnWithoutFatAtTheUsersSectorSize",
                     "--table mbr --sector-size 4096 --part type=linux,size=1M --part type=swap,size=1M", nullptr,
                     "info --sector-size 4096 {img}", 0, {"4096-byte sectors", "start 512, 1048576 bytes"}, ""},
        ReadableDisk{"ReaderSectorSizeOfNeitherSize", gptOfTwo, nullptr, "ls --sector-size 1024 {img}", 2, {"512 or 4096"}, ""},
        ReadableDisk{"LsOfADiskWithoutFat", "--table gpt --part type=linux,size=1M", nullptr, "ls {img}", 1,
                     {"Partition 1 (linux): 1048576 bytes, no FAT volume", "The disk holds no FAT partition."}, ""},
        ReadableDisk{"MbrSlotOfNoSectors", "--table mbr --part type=0x0c,size=1M --part folder={dir}/tree",
                     noSectorsInSlot(1), "info {img}", 0, {"Partition 2 (fat): type 0x01, start 4096", "holds FAT12"},
                     "Partition 1"},
        // Partition 6's record holds an entry of no sectors: 7 is read, and numbered 6 as sfdisk numbers it.
        ReadableDisk{"LogicalOfNoSectors", mbrOfSix,
                     [](const fs::path &image) {
                         const std::uint64_t extended = readLe32(image, 446 + 3 * 16 + 8);
                         const std::uint64_t second = extended + readLe32(image, extended * 512 + 446 + 16 + 8);
                         // The first entry of an EBR describes the logical partition itself. Its
                         // count is cleared and the link in the second entry stays, so the chain
                         // still leads on to the partition at sector 18432, which moves up from
                         // number 7 to 6.
                         patch(image, second * 512 + 446 + 12, le32(0));
                     },
                     "info {img}", 0, {"Partition 5 (linux): type 0x83, start 10240", "Partition 6 (linux): type 0x83, start 18432"},
                     "Partition 7"},
        ReadableDisk{"GptCutShortInfo", gptOfTwo, cutInto(2, 4096), "info {img}", 1,
                     {"it was cut short", "Partition 1 (fat)", "holds FAT12",
                      "Partition 2 (linux): type 0FC63DAF-8483-4772-8E79-3D69D8477DE4, start 4096, 8388608 bytes",
                      "cut short: the disk holds only 4096 of its 8388608 bytes"}, ""},
        ReadableDisk{"GptCutShortLs", gptOfTwo, cutInto(2, 4096), "ls {img}", 1,
                     {"BOOTX64.EFI", "Partition 2 (linux): 8388608 bytes, cut short: the disk holds only 4096 of its"}, ""},
        ReadableDisk{"GptCutShortExtractOfTheWholePartition", gptOfTwo, cutInto(2, 4096),
                     "extract {img} {dir}/out --partition 1", 0, {"Extracted 4 folders"}, ""},
        ReadableDisk{"GptCutShortExtractOfThePartitionCutInto",
                     "--table gpt --part type=linux,size=1M --part folder={dir}/tree", cutInto(2, 4096),
                     "extract {img} {dir}/out --partition 2", 1, {"Partition 2 (fat) of", "cut short"}, ""}),
    [](const ::testing::TestParamInfo<ReadableDisk> &row) { return row.param.name; });

// The volume id of a folder's FAT volume: derived from the seed like the disk's other
// identifiers, so one seed gives one id and two seeds two; volume-id= and SOURCE_DATE_EPOCH
// still give it when present.
TEST(DiskReproducibility, ASeedDerivesTheVolumeIdsToo)
{
    TempDir work;
    makeTree(work / "tree", 1);
    const auto volumeId = [&](const std::string &environment, const std::string &seed, const std::string &keys) {
        const fs::path image = work / "disk.img";
        // Removes the previous image, so a failed build cannot pass by having its predecessor's
        // serial number read.
        fs::remove(image);
        const ToolResult built = runCli("disk -o " + q(image) + " --table mbr " + seed + " --part "
                                        + fattest::quoted("folder=" + (work / "tree").string() + keys), environment);
        EXPECT_EQ(built.exitCode, 0) << built.output;
        // The first partition starts at sector 2048. Offset 39 is where FAT12 and FAT16 keep the
        // serial number; FAT32 keeps it at 67, so this would have to change if the tree's volume
        // ever became FAT32.
        return readLe32(image, 2048 * 512 + 39);   // the FAT12 volume's serial number
    };
    const std::string noEpoch = "env -u SOURCE_DATE_EPOCH";
    EXPECT_EQ(volumeId(noEpoch, "--seed a", ""), volumeId(noEpoch, "--seed a", ""));
    EXPECT_NE(volumeId(noEpoch, "--seed a", ""), volumeId(noEpoch, "--seed b", ""));
    // The two halves form one 32-bit number, high half first, and the given id wins over the seed.
    EXPECT_EQ(volumeId(noEpoch, "--seed a", ",volume-id=1234-ABCD"), 0x1234ABCDu);
    // The epoch also wins over the seed and is itself the id, unchanged.
    EXPECT_EQ(volumeId("env SOURCE_DATE_EPOCH=1700000000", "--seed a", ""), 1700000000u);
}

// info, ls and extract of a sound disk: the table, each FAT partition's tree, one partition whole.
TEST(DiskReading, InfoLsAndExtractReadEveryFatPartition)
{
    TempDir work;
    makeTree(work / "one", 1);
    makeTree(work / "two", 5);
    // A file that exists in the second tree alone, used below to tell which partition a listing or
    // an extraction came from.
    writeHostFile(work / "two/only here.txt", patternBytes(100, 9));
    writeHostFile(work / "root.img", patternBytes(static_cast<std::size_t>(1 * MiB), 2));
    const fs::path image = work / "disk.img";
    const ToolResult built = runCli("disk -o " + q(image) + " --table mbr --part folder=" + q(work / "one")
                                    + ",fat=16,label=FIRST --part file=" + q(work / "root.img")
                                    + " --part type=linux,size=1M --part type=swap,size=1M --part folder="
                                    + q(work / "two") + ",label=SECOND");
    ASSERT_EQ(built.exitCode, 0) << built.output;
    const ToolResult info = runCli("info " + q(image));
    EXPECT_EQ(info.exitCode, 0) << info.output;
    // Five partitions make the fourth and fifth logical, so the swap partition is expected as
    // number 5 and the second folder as number 6.
    for (const std::string line : {"MBR disk image, 512-byte sectors", "Partition 1 (fat): type 0x0e, start 2048",
                                   "holds FAT16 volume \"FIRST\"", "Partition 2 (linux): type 0x83",
                                   "Partition 5 (swap)", "Partition 6 (fat)", "holds FAT12 volume \"SECOND\""})
        EXPECT_NE(info.output.find(line), std::string::npos) << line << "\n" << info.output;
    const ToolResult listed = runCli("ls " + q(image));
    EXPECT_EQ(listed.exitCode, 0) << listed.output;
    const std::size_t first = listed.output.find("Partition 1 (fat):"), second = listed.output.find("Partition 6 (fat):");
    ASSERT_NE(first, std::string::npos) << listed.output;
    ASSERT_NE(second, std::string::npos) << listed.output;
    EXPECT_LT(first, second);
    // The first match in the whole output must equal the first match after partition 6's heading,
    // so the file is not listed under partition 1.
    EXPECT_EQ(listed.output.find("only here.txt"), listed.output.find("only here.txt", second)) << listed.output;
    // With two FAT partitions and no --partition the choice would be a guess, so the command must
    // refuse and name the candidates.
    const ToolResult whole = runCli("extract " + q(image) + " " + q(work / "out"));
    EXPECT_EQ(whole.exitCode, 1) << whole.output;
    EXPECT_NE(whole.output.find("its FAT partitions are 1, 6"), std::string::npos) << whole.output;
    // Partition 2 holds raw pattern bytes, so there is no FAT volume to extract even though its
    // number is valid.
    const ToolResult raw = runCli("extract " + q(image) + " " + q(work / "out") + " --partition 2");
    EXPECT_EQ(raw.exitCode, 1) << raw.output;
    // Uses the same output folder as the two refused runs, so anything they had left there would
    // show up in the tree comparison.
    const ToolResult extracted = runCli("extract " + q(image) + " " + q(work / "out") + " --partition 6");
    EXPECT_EQ(extracted.exitCode, 0) << extracted.output;
    EXPECT_EQ(hostTree(work / "out"), hostTree(work / "two"));
    EXPECT_EQ(readHostFile(work / "out/only here.txt"), patternBytes(100, 9));
}

// SPEC's pairs: commas, equals signs and backslashes inside values after a backslash.
TEST(SpecPairs, SplitAtUnescapedCommasAndTheFirstEquals)
{
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    // The third spec reads a\=b\\c once C++ has taken its own escapes, and its value must be
    // a=b\c. In x=y the second equals sign needs no backslash because the split is at the first
    // one. A bare key and a key followed by "=" both give an empty value, and the pairs keep their
    // order.
    const std::vector<std::pair<std::string, Pairs>> cases{
        {"folder=boot,type=esp", {{"folder", "boot"}, {"type", "esp"}}},
        {"name=EFI\\,boot", {{"name", "EFI,boot"}}},
        {"file=a\\=b\\\\c", {{"file", "a=b\\c"}}},
        {"label=x=y", {{"label", "x=y"}}},
        {"bootable,size=1M", {{"bootable", ""}, {"size", "1M"}}},
        {"name=", {{"name", ""}}},
    };
    for (const auto &[spec, expected] : cases)
        EXPECT_EQ(disk::specPairs(spec), expected) << spec;
    // Refused are an empty spec, an empty pair after or before a comma, a pair without a key, and
    // a backslash with nothing after it to escape.
    for (const std::string bad : {"", "a=b,", ",a=b", "=x", "a=b\\"})
        EXPECT_THROW(disk::specPairs(bad), fat::Error) << bad;
}

} // namespace
