#include "RenameOrder.h"

#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <vector>

namespace output {
namespace {

std::vector<std::string> words(const std::string &line)
{
    std::istringstream in(line);
    std::vector<std::string> found;
    for (std::string word; in >> word;)
        found.push_back(word);
    return found;
}

bool hasOption(const std::string &options, const std::string &option)
{
    return ("," + options + ",").find("," + option + ",") != std::string::npos;
}

// One line of the table: "ID PARENT MAJOR:MINOR ROOT MOUNTPOINT OPTIONS [TAGS...] - TYPE SOURCE
// SUPER-OPTIONS"; the file system's own options are the last field.
bool lineKeepsRenameOrder(const std::vector<std::string> &fields)
{
    std::size_t separator = 6;
    while (separator < fields.size() && fields[separator] != "-")
        ++separator;
    if (separator + 3 >= fields.size())
        return false;
    const std::string &type = fields[separator + 1];
    const std::string &options = fields[separator + 3];
    return type == "ext4" && !hasOption(options, "noauto_da_alloc") && !hasOption(options, "data=writeback");
}

} // namespace

bool mountKeepsRenameOrder(const std::string &mountinfo, unsigned major, unsigned minor)
{
    const std::string device = std::to_string(major) + ":" + std::to_string(minor);
    std::istringstream table(mountinfo);
    for (std::string line; std::getline(table, line);) {
        const std::vector<std::string> fields = words(line);
        if (fields.size() >= 10 && fields[2] == device)
            return lineKeepsRenameOrder(fields);
    }
    return false;
}

bool renameOverKeepsDataOrder(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return false;
    std::ifstream file("/proc/self/mountinfo");
    std::ostringstream table;
    table << file.rdbuf();
    return mountKeepsRenameOrder(table.str(), major(st.st_dev), minor(st.st_dev));
}

} // namespace output
