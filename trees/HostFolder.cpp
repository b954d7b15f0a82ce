#include "HostFolder.h"

#include "FolderNames.h"

#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <sys/stat.h>

namespace trees::HostFolder {
namespace {

bool isLink(const std::string &address, unsigned char type)
{
    struct stat st {};
    return type == DT_LNK || (type == DT_UNKNOWN && ::lstat(address.c_str(), &st) == 0 && S_ISLNK(st.st_mode));
}

// `type` is what the folder's listing says the entry is: a regular file or a folder is taken at
// its word, which spares a look at each of thousands of files.
TreeEntry entryFor(const std::string &folder, const std::string &name, unsigned char type)
{
    const std::string address = !folder.empty() && folder.back() == '/' ? folder + name : folder + "/" + name;
    struct stat st {};
    // Follows links, as the file and directory tests must.
    const bool descend = type == DT_DIR
        || (type != DT_REG && ::stat(address.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
    return TreeEntry{name, descend, address, descend ? canonicalPath(address) : std::string(),
                     descend && isLink(address, type)};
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
    host::forEachEntry(path, [&](const char *name, unsigned char type) {
        found.push_back(entryFor(path, name, type));
        return true;
    });
    return found;
}

} // namespace trees::HostFolder
