/*
 * Decides from the kernel's own records whether a rename may stand in for forcing data out. The
 * descriptor's device number leads to a block device name, and that name to the two ext4 texts the
 * rule is applied to. A step that fails gives an empty string, and empty ends in false.
 */
#include "RenameOrder.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace imaging::output {
namespace {

std::string fileText(const std::string &path)
{
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// The kernel's name of the block device `device` ("sda1", "dm-0"), which names its ext4 folders;
// empty for a file system on no block device (tmpfs, btrfs, a network one).
std::string blockDeviceName(dev_t device)
{
    const std::string link = "/sys/dev/block/" + std::to_string(major(device)) + ":" + std::to_string(minor(device));
    char target[PATH_MAX];
    const ssize_t length = ::readlink(link.c_str(), target, sizeof target - 1);
    if (length <= 0)
        return {};
    // readlink writes no terminating zero, so the returned length bounds the text.
    const std::string path(target, static_cast<std::size_t>(length));
    // A target ending in "/block/sda/sda1" gives "sda1"; without a slash, npos + 1 wraps to 0 and
    // the whole text is kept.
    return path.substr(path.rfind('/') + 1);
}

} // namespace

bool ext4KeepsRenameOrder(const std::string &options, const std::string &journalTask)
{
    std::string task = journalTask;
    // A trailing newline would fail the digit test: "812\n" has to become "812".
    task.erase(std::remove_if(task.begin(), task.end(), [](unsigned char c) { return std::isspace(c); }), task.end());
    // all_of is true for an empty range, so empty text is ruled out first.
    const bool journalled = !task.empty() && std::all_of(task.begin(), task.end(), [](unsigned char c) { return std::isdigit(c); });
    std::istringstream lines(options);
    for (std::string option; std::getline(lines, option);) {
        if (option == "noauto_da_alloc" || option == "data=writeback")
            return false;
    }
    return journalled;
}

bool renameOverKeepsDataOrder(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return false;
    const std::string name = blockDeviceName(st.st_dev);
    if (name.empty())
        return false;
    const std::string options = fileText("/proc/fs/ext4/" + name + "/options");
    return !options.empty() && ext4KeepsRenameOrder(options, fileText("/sys/fs/ext4/" + name + "/journal_task"));
}

} // namespace imaging::output
