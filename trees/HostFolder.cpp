#include "HostFolder.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <stdexcept>
#include <sys/stat.h>

namespace HostFolder {
namespace {

std::runtime_error readFailure(const std::string &path, int error)
{
    return std::runtime_error("cannot read the folder " + path + ": " + std::strerror(error));
}

bool isDotOrDotDot(const char *name)
{
    return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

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
    std::unique_ptr<DIR, int (*)(DIR *)> dir(::opendir(path.c_str()), &::closedir);
    if (!dir)
        throw readFailure(path, errno);

    std::vector<TreeEntry> found;
    errno = 0;
    while (const dirent *raw = ::readdir(dir.get())) {
        if (!isDotOrDotDot(raw->d_name))
            found.push_back(entryFor(path, raw->d_name));
        errno = 0;
    }
    // readdir gives nullptr both at the end and on failure; only errno tells them apart.
    if (errno != 0)
        throw readFailure(path, errno);
    return found;
}

} // namespace HostFolder
