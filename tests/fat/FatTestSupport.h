#pragma once

#include "FormatLayout.h"
#include "TreeCopy.h"
#include "Volume.h"

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace fattest {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// A fresh folder under the system's temporary folder, removed with everything in it.
class TempDir
{
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const fs::path &path() const { return root; }
    fs::path operator/(const std::string &name) const { return root / name; }

private:
    fs::path root;
};

// The blank volume template, as the build generates it.
Bytes templateBytes();
// Writes the template to `image`, as every build of the product starts.
void writeTemplate(const fs::path &image);
// Writes a blank volume formatted from nothing to `image`, sparse, as bin --size starts.
void writeFormatted(const fs::path &image, const fat::FormatRequest &request);

Bytes readHostFile(const fs::path &path);
// Writes a host file, creating its folders, with the given modification time.
void writeHostFile(const fs::path &path, const Bytes &data, std::time_t mtime = 1700000000);
Bytes patternBytes(std::size_t size, unsigned seed);
// A moment given in local time, the zone FAT stores its dates in.
std::time_t localTime(int year, int month, int day, int hour, int minute, int second);

struct ToolResult
{
    int exitCode = -1;
    std::string output;   // standard output and standard error together
};
ToolResult runTool(const std::string &command);
std::string quoted(const std::string &text);

// The volume's size as its boot sector declares it.
std::uint64_t declaredSize(const fs::path &image);
// A copy of the image padded to the volume's full length (fsck.fat reads its last sector); a
// second name for the image itself when it already has that length.
fs::path paddedCopy(const fs::path &image);
// fsck.fat -n on a padded copy; its report when it finds something, empty when the volume is clean.
std::string fsckProblems(const fs::path &image);

// Everything mtools sees below the root: directories end in "/", paths relative to the root.
std::set<std::string> mtoolsTree(const fs::path &image);
// What 7-Zip lists: the same form.
std::set<std::string> sevenZipTree(const fs::path &image);
// The host folder's tree in the same form.
std::set<std::string> hostTree(const fs::path &folder);
// Extracts the whole volume with 7-Zip into `out`; its report on failure, empty on success.
std::string sevenZipExtract(const fs::path &image, const fs::path &out);
// A file's bytes as mcopy copies them out.
Bytes mcopyOut(const fs::path &image, const std::string &pathInVolume);

// The device's FAT library (FatFs, run by node) walks the volume, opens every file by its path
// and compares it with `folder` plus what the blank template already held: one line per
// difference, empty when it reads the folder exactly, or when the build has no judge. A volume
// formatted from nothing holds no template entries: `withTemplate` false.
std::string deviceProblems(const fs::path &image, const fs::path &folder, bool withTemplate = true);
// The same judge once in each code page the library can be set to: its exit code (0 when every
// code page reads the folder exactly, and when the build has no judge), its differences, each
// naming its code page, and a count per code page.
ToolResult deviceReadInEveryCodePage(const fs::path &image, const fs::path &folder, bool withTemplate = true);
// Changes `image` through the device's library, as a device writes to its volume; `operations`
// are the judge's (--mkdir PATH, --create PATH HOSTFILE, --append, --delete, --rename FROM TO).
ToolResult deviceWrite(const fs::path &image, const std::vector<std::string> &operations);
// False in a build configured with TARNWICK_DEVICE_JUDGE=OFF.
bool deviceJudgeBuiltIn();

// What a device typically does to a volume built from `source`: makes a folder with a new file in
// it, appends to notes.txt, deletes "old log.txt", renames `renameFrom` to `renameTo` and adds a
// file with a long name to the folder "crowded" (holding `crowdedEntry`). The same changes are
// made to a copy of `source` in `work`, whose path is returned: the volume must now match it.
fs::path makeDeviceChanges(const fs::path &image, const fs::path &source, const fs::path &work,
                           const std::string &renameFrom, const std::string &renameTo, const Bytes &crowdedEntry);

// The entries of a volume directory below `path` as the engine lists them, same form.
std::set<std::string> engineTree(const fat::Volume &volume, const std::string &path = "./");

// The kind of the fat::Error `work` throws; nothing when it throws none.
std::optional<fat::ErrorKind> errorKindOf(const std::function<void()> &work);

// Builds `source` into a fresh copy of the template at `image` and closes the volume.
trees::CopyReport buildImage(const fs::path &source, const fs::path &image);

} // namespace fattest
