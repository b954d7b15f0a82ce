/*
 * Builds host folders and FAT images for the tests, then shows what is in an image as seen by
 * fsck.fat, mtools, 7z, the device's library and the engine itself. The trees come back in one
 * form, a set of paths relative to the root with folders ending in a slash, so a test can compare
 * them directly with the host folder. The command-line readers get a temporary second file from
 * paddedCopy, run through runTool and removed by the caller; the device's library and the engine
 * open the image itself. The "problems" functions return an empty string when there is nothing to
 * report.
 */
#include "FatTestSupport.h"

#include "TreeCopy.h"
#include "VolumeFormatter.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <utime.h>

namespace fattest {

namespace {

// The least length paddedCopy gives a file it has to copy, used when the boot sector declares a
// smaller volume.
constexpr std::uint64_t fullVolumeSize = 120569856;

// mtools reads names in the locale's character set and checks nothing about the geometry.
const std::string toolEnvironment = "LC_ALL=C.UTF-8 MTOOLS_SKIP_CHECK=1 ";

} // namespace

TempDir::TempDir()
{
    std::string pattern = (fs::temp_directory_path() / "tarnwick-fat-XXXXXX").string();
    // mkdtemp replaces the six X's in place, so the pattern has to be a writable string and holds
    // the real folder name only after the call.
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("cannot create a temporary folder");
    root = pattern;
}

TempDir::~TempDir()
{
    // Taking an error code keeps remove_all from throwing for a file it cannot delete; an
    // exception leaving a destructor would end the test program.
    std::error_code ignored;
    fs::remove_all(root, ignored);
}

Bytes readHostFile(const fs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

Bytes templateBytes()
{
    return readHostFile(TARNWICK_TEMPLATE_PATH);
}

void writeTemplate(const fs::path &image)
{
    const Bytes bytes = templateBytes();
    std::ofstream out(image, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + image.string());
}

// Lays a blank volume down as a sparse file: only the pieces the formatter returns are written,
// and the rest reads as zeros without taking disk space. That makes volumes of terabytes usable in
// tests.
void writeFormatted(const fs::path &image, const fat::FormatRequest &request)
{
    const fat::BlankVolume blank = fat::formatVolume(fat::planLayout(request), fat::FormatIdentity{});
    {
        std::ofstream create(image, std::ios::binary | std::ios::trunc);
    }
    fs::resize_file(image, blank.size);
    // Opened for reading as well as writing because an output-only stream would truncate the file
    // and lose the length just set.
    std::fstream out(image, std::ios::in | std::ios::out | std::ios::binary);
    for (const fat::BlankVolume::Piece &piece : blank.pieces) {
        out.seekp(static_cast<std::streamoff>(piece.offset));
        out.write(reinterpret_cast<const char *>(piece.bytes.data()), static_cast<std::streamsize>(piece.bytes.size()));
    }
    if (!out)
        throw std::runtime_error("cannot write " + image.string());
}

void writeHostFile(const fs::path &path, const Bytes &data, std::time_t mtime)
{
    fs::create_directories(path.parent_path());
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(data.data()), static_cast<std::streamsize>(data.size()));
        if (!out)
            throw std::runtime_error("cannot write " + path.string());
    }
    // Set after the stream has closed, since a later flush would move the modification time to
    // now.
    const utimbuf times{mtime, mtime};
    ::utime(path.c_str(), &times);
}

std::time_t localTime(int year, int month, int day, int hour, int minute, int second)
{
    std::tm local {};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    // Lets mktime decide whether summer time applies on that date in the current TZ; a fixed 0
    // would put summer dates an hour off where clocks change.
    local.tm_isdst = -1;
    return std::mktime(&local);
}

// The same size and seed give the same bytes on every platform, because the C++ standard fixes the
// sequence of mt19937. Each byte is the low eight bits of one draw.
Bytes patternBytes(std::size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    Bytes bytes(size);
    for (auto &b : bytes)
        b = static_cast<std::uint8_t>(random());
    return bytes;
}

// Makes one shell word of any text. Within single quotes only the quote itself is special, so it
// closes the quoting, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string quoted(const std::string &text)
{
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

ToolResult runTool(const std::string &command)
{
    ToolResult result;
    // The environment settings stand before the command, so they hold for that command alone. Its
    // error output is merged into the same pipe, so messages reach the test's failure text.
    FILE *pipe = ::popen((toolEnvironment + command + " 2>&1").c_str(), "r");
    if (pipe == nullptr)
        return result;
    std::array<char, 4096> buffer;
    std::size_t n;
    while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
        result.output.append(buffer.data(), n);
    const int status = ::pclose(pipe);
    // A tool ended by a signal has no exit code of its own; -1 keeps it from passing as success.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// The volume's size in bytes by its own boot sector, which may be more than the file holds. The
// sector count is the 16-bit field at 19, or when that is zero the 32-bit one at 32, read as two
// halves: bytes 00 00 01 00 give 0 | (1 << 16) = 65536 sectors, which at 512 bytes each is
// 33554432. A file too short to reach these fields leaves them zero, so the result is 0.
std::uint64_t declaredSize(const fs::path &image)
{
    Bytes sector(512, 0);
    std::ifstream in(image, std::ios::binary);
    in.read(reinterpret_cast<char *>(sector.data()), static_cast<std::streamsize>(sector.size()));
    const auto get16 = [&](std::size_t at) { return std::uint32_t{sector[at]} | (std::uint32_t{sector[at + 1]} << 8); };
    const std::uint32_t total16 = get16(19);
    const std::uint64_t total = total16 != 0 ? total16 : (get16(32) | (get16(34) << 16));
    return total * get16(11);
}

// Gives the outside tools a file at least as long as the volume declares. The caller removes it
// afterwards. It can share its data with the image through a hard link, so it must only be read: a
// tool that wrote to it would change the image under test.
fs::path paddedCopy(const fs::path &image)
{
    const fs::path padded = image.string() + ".padded";
    // A name left by an earlier run would make create_hard_link fail.
    fs::remove(padded);
    const std::uint64_t full = std::max<std::uint64_t>(declaredSize(image), fullVolumeSize);
    if (fs::file_size(image) >= declaredSize(image)) {
        // Already whole (a formatted volume, sparse and maybe gigabytes long): a second name for
        // it is what the readers get, and removing that name leaves the image.
        fs::create_hard_link(image, padded);
        return padded;
    }
    fs::copy_file(image, padded, fs::copy_options::overwrite_existing);
    fs::resize_file(padded, std::max<std::uint64_t>(full, fs::file_size(image)));
    return padded;
}

std::string fsckProblems(const fs::path &image)
{
    const fs::path padded = paddedCopy(image);
    // With -n fsck.fat only reports and repairs nothing, which matters because the padded name may
    // be the image itself.
    const ToolResult result = runTool(std::string(FSCK_FAT_PROGRAM) + " -n " + quoted(padded.string()));
    fs::remove(padded);
    if (result.exitCode == 0)
        return {};
    return "fsck.fat exit " + std::to_string(result.exitCode) + ":\n" + result.output;
}

// Combines two listings: the full one names the folders in its headings, and the bare one gives
// the paths. Folders must be gathered first, since they are what tells a folder's line from a
// file's in the second pass.
std::set<std::string> mtoolsTree(const fs::path &image)
{
    const fs::path padded = paddedCopy(image);
    std::set<std::string> tree;
    // Every directory gets a "Directory for ::/path" heading, empty ones included.
    const ToolResult dirs = runTool("mdir -/ -a -i " + quoted(padded.string()) + " ::");
    std::istringstream dirLines(dirs.output);
    const std::string heading = "Directory for ::/";
    for (std::string line; std::getline(dirLines, line);) {
        // The root's own heading has nothing after the prefix and is left out, as hostTree leaves
        // out the folder it starts from.
        if (line.rfind(heading, 0) == 0 && line.size() > heading.size())
            tree.insert(line.substr(heading.size()) + "/");
    }
    const ToolResult files = runTool("mdir -/ -b -a -i " + quoted(padded.string()) + " ::");
    std::istringstream fileLines(files.output);
    for (std::string line; std::getline(fileLines, line);) {
        // A bare line "::/data" is dropped when "data/" is already in the tree; "::/notes.txt"
        // goes in as "notes.txt".
        if (line.rfind("::/", 0) == 0 && tree.count(line.substr(3) + "/") == 0)
            tree.insert(line.substr(3));
    }
    fs::remove(padded);
    return tree;
}

std::set<std::string> sevenZipTree(const fs::path &image)
{
    const fs::path padded = paddedCopy(image);
    const ToolResult result = runTool("7z l -slt " + quoted(padded.string()));
    fs::remove(padded);
    std::set<std::string> tree;
    std::istringstream lines(result.output);
    std::string path;
    bool inEntries = false;
    for (std::string line; std::getline(lines, line);) {
        // The properties before this line describe the archive and include a Path of their own,
        // which must not be taken for an entry.
        if (line.rfind("----------", 0) == 0)
            inEntries = true;
        else if (inEntries && line.rfind("Path = ", 0) == 0)
            path = line.substr(7);
        else if (inEntries && line.rfind("Folder = ", 0) == 0)
            tree.insert(line == "Folder = +" ? path + "/" : path);
    }
    return tree;
}

std::set<std::string> hostTree(const fs::path &folder)
{
    std::set<std::string> tree;
    for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
        const std::string relative = fs::relative(it->path(), folder).string();
        tree.insert(it->is_directory() ? relative + "/" : relative);
    }
    return tree;
}

std::string sevenZipExtract(const fs::path &image, const fs::path &out)
{
    const fs::path padded = paddedCopy(image);
    const ToolResult result = runTool("7z x -y -o" + quoted(out.string()) + " " + quoted(padded.string()));
    fs::remove(padded);
    return result.exitCode == 0 ? std::string() : "7z exit " + std::to_string(result.exitCode) + ":\n" + result.output;
}

// Copies one file out with mtools and returns its contents, read before the temporary folder goes.
// A failed copy throws, so it cannot be mistaken for an empty file.
Bytes mcopyOut(const fs::path &image, const std::string &pathInVolume)
{
    TempDir out;
    const fs::path padded = paddedCopy(image);
    const fs::path target = out / "copied";
    const ToolResult result = runTool("mcopy -n -i " + quoted(padded.string()) + " " + quoted("::/" + pathInVolume)
                                      + " " + quoted(target.string()));
    fs::remove(padded);
    if (result.exitCode != 0)
        throw std::runtime_error("mcopy failed for " + pathInVolume + ": " + result.output);
    return readHostFile(target);
}

bool deviceJudgeBuiltIn()
{
    return *TARNWICK_DEVICE_JUDGE != '\0';
}

std::string deviceProblems(const fs::path &image, const fs::path &folder, bool withTemplate)
{
    // Without the device's library this returns the same empty string as a good result, so a test
    // that depends on its verdict has to ask deviceJudgeBuiltIn first.
    if (!deviceJudgeBuiltIn())
        return {};
    const ToolResult result = runTool(quoted(TARNWICK_NODE_PROGRAM) + " " + quoted(TARNWICK_DEVICE_JUDGE) + " read "
                                      + quoted(image.string()) + " " + quoted(folder.string())
                                      + (withTemplate ? " --template " + quoted(TARNWICK_TEMPLATE_PATH) : ""));
    if (result.exitCode == 0)
        return {};
    return "device library exit " + std::to_string(result.exitCode) + ":\n" + result.output;
}

ToolResult deviceReadInEveryCodePage(const fs::path &image, const fs::path &folder, bool withTemplate)
{
    if (!deviceJudgeBuiltIn())
        return {0, {}};
    return runTool(quoted(TARNWICK_NODE_PROGRAM) + " " + quoted(TARNWICK_DEVICE_JUDGE) + " read "
                   + quoted(image.string()) + " " + quoted(folder.string())
                   + (withTemplate ? " --template " + quoted(TARNWICK_TEMPLATE_PATH) : "") + " --every-code-page");
}

// Each flag and each operand is a separate element of the list and is quoted separately, so names
// with spaces arrive as one argument.
ToolResult deviceWrite(const fs::path &image, const std::vector<std::string> &operations)
{
    std::string command = quoted(TARNWICK_NODE_PROGRAM) + " " + quoted(TARNWICK_DEVICE_JUDGE) + " write "
        + quoted(image.string());
    for (const std::string &operation : operations)
        command += " " + quoted(operation);
    return runTool(command);
}

// Makes the same changes twice, on the image through the device's library and on a copy of the
// source folder, and returns that copy for comparison. The source must hold "notes.txt", "old
// log.txt", renameFrom and the folder renameTo goes into.
fs::path makeDeviceChanges(const fs::path &image, const fs::path &source, const fs::path &work,
                           const std::string &renameFrom, const std::string &renameTo, const Bytes &crowdedEntry)
{
    const Bytes created = patternBytes(70000, 10), appended = patternBytes(4000, 11);
    writeHostFile(work / "payload/created", created);
    writeHostFile(work / "payload/appended", appended);
    writeHostFile(work / "payload/crowded", crowdedEntry);
    const ToolResult written = deviceWrite(
        image, {"--mkdir", "device made", "--create", "device made/log.bin", (work / "payload/created").string(),
                "--append", "notes.txt", (work / "payload/appended").string(), "--delete", "old log.txt",
                "--rename", renameFrom, renameTo, "--create", "crowded/one more entry with a long name",
                (work / "payload/crowded").string()});
    // A failed expectation does not stop this function, so the caller checks HasFailure before it
    // trusts the returned folder.
    EXPECT_EQ(written.exitCode, 0) << written.output;

    const fs::path expected = work / "expected";
    fs::copy(source, expected, fs::copy_options::recursive);
    writeHostFile(expected / "device made/log.bin", created);
    Bytes notes = readHostFile(expected / "notes.txt");
    notes.insert(notes.end(), appended.begin(), appended.end());
    writeHostFile(expected / "notes.txt", notes);
    fs::remove(expected / "old log.txt");
    fs::rename(expected / renameFrom, expected / renameTo);
    writeHostFile(expected / "crowded/one more entry with a long name", crowdedEntry);
    return expected;
}

std::set<std::string> engineTree(const fat::Volume &volume, const std::string &path)
{
    std::set<std::string> tree;
    // Paths start with "./", which is cut off to match the other trees: "./data" gives the prefix
    // "data/", so an entry readings.csv becomes "data/readings.csv". The root gives an empty
    // prefix.
    const std::string prefix = path == "./" ? "" : path.substr(2) + "/";
    for (const fat::DirectoryEntry &entry : volume.list(path)) {
        if (entry.type == fat::EntryType::Directory) {
            tree.insert(prefix + entry.name + "/");
            for (const std::string &below : engineTree(volume, "./" + prefix + entry.name))
                tree.insert(below);
        } else {
            tree.insert(prefix + entry.name);
        }
    }
    return tree;
}

trees::CopyReport buildImage(const fs::path &source, const fs::path &image)
{
    writeTemplate(image);
    fat::Volume volume(image.string(), fat::Volume::Access::ReadWrite);
    trees::CopyReport report = trees::copyTree(source, volume);
    // Closed before returning, so the readers that open the image by path come after the engine is
    // done with it.
    volume.close();
    return report;
}

// Nothing is returned when the work finishes without an error. Only fat::Error is caught; any
// other exception passes through and fails the test.
std::optional<fat::ErrorKind> errorKindOf(const std::function<void()> &work)
{
    try {
        work();
    } catch (const fat::Error &e) {
        return e.kind();
    }
    return std::nullopt;
}

} // namespace fattest
