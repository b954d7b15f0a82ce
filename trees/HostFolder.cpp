#include "HostFolder.h"

#include "FolderNames.h"

#include <climits>
#include <cstdlib>
#include <sys/stat.h>

namespace HostFolder {
namespace {

TreeEntry entryFor(const std::string &folder, const std::string &name)
{
    const std::string address = !folder.empty() && folder.back() == '/' ? folder + name : folder + "/" + name;
    struct stat st {};
    // Follows links, as the file and directory tests must.
    const bool descend = ::stat(address.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    return TreeEntry{name, descend, address, descend ? canonicalPath(address) : std::string()};
}

} // namespace

std::string canonicalPath(const std::string &path)
{
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

std::vector<TreeEntry> entries(const std::string &path)
{
    std::vector<TreeEntry> found;
    fat::host::forEachName(path, [&](const char *name) {
        found.push_back(entryFor(path, name));
        return true;
    });
    return found;
}

} // namespace HostFolder
