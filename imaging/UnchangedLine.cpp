/*
 * Records which output paths hold an image and words the closing sentence of a failed build from
 * such a list.
 */
#include "UnchangedLine.h"

#include <sys/stat.h>

namespace imaging {

std::string unchangedLine(const std::vector<std::string> &oldImages)
{
    const std::string start = "No image was written";
    if (oldImages.empty())
        return start + ".";
    if (oldImages.size() == 1)
        return start + "; the old image " + oldImages.front() + " is unchanged.";
    std::string names;
    // Three names read "a, b and c", two read "a and b".
    for (std::size_t i = 0; i < oldImages.size(); ++i)
        names += (i == 0 ? "" : i + 1 == oldImages.size() ? " and " : ", ") + oldImages[i];
    return start + "; the old images " + names + " are unchanged.";
}

std::vector<std::string> existingImages(const std::vector<std::string> &paths)
{
    std::vector<std::string> existing;
    for (const std::string &path : paths) {
        struct stat st {};
        // stat follows symbolic links, so a link to a regular file counts, under the link's own
        // path.
        if (!path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            existing.push_back(path);
    }
    return existing;
}

} // namespace imaging
