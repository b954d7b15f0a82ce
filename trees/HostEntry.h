#pragma once

#include "HostFileId.h"
#include "HostStatus.h"

#include <cstdint>

#include <string>
#include <vector>

namespace trees {

// A host file the copy leaves out wherever it meets it, known by its device and inode so no
// other name or link for it slips through: an output of the build inside the folder copied.
struct HostFileToSkip
{
    fat::HostFileId id;
    std::string reason;   // as the report gives it, e.g. "the firmware image this build replaces"
};

// The file of `filesToSkip` that `id` is, if any.
const HostFileToSkip *fileToSkip(const fat::HostFileId &id, const std::vector<HostFileToSkip> &filesToSkip);

// What a tree copy makes of one host entry, decided alike by the check before the copy and by
// the copy itself.
struct HostEntry
{
    enum class Kind : std::uint8_t { File, Directory, Skipped };
    HostStatus status;        // of what a link leads to
    Kind kind = Kind::Skipped;
    bool throughLink = false;  // the entry is a symbolic link
    std::string skipReason;   // for a skipped entry, as its "Skipped" line gives it

    // Links are followed; broken links, FIFOs, sockets, devices and `filesToSkip` are skipped.
    // Throws Error when the entry cannot be examined.
    static HostEntry examine(const std::string &hostPath, const std::vector<HostFileToSkip> &filesToSkip);
    // The same for the entry `name` of the folder open as `folderFd`, skipping nothing: looked at
    // from the open folder, with one call when the listing says it is no link (`listedType`, a
    // DT_ value). `folderPath` and `name` name it in the reason; the path is put together only
    // then, as a tree of thousands of files fails seldom.
    static HostEntry examineAt(int folderFd, const std::string &name, unsigned char listedType,
                               const std::string &folderPath);

    fat::HostFileId id() const { return status.id; }
};

} // namespace trees
