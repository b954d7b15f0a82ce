#pragma once

#include <string>
#include <vector>

namespace imaging {

// The last line of a build that failed: which old images it left as they were. `oldImages` are
// the paths that held an image when the build started; none, and nothing was there to keep.
std::string unchangedLine(const std::vector<std::string> &oldImages);

// The paths among `paths` that hold a regular file now (anything else there is refused): taken before a build touches anything.
std::vector<std::string> existingImages(const std::vector<std::string> &paths);

} // namespace imaging
