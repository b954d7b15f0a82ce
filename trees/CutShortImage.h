#pragma once

#include <optional>
#include <string>

namespace fat { class Volume; }

namespace trees {

// An image whose file ends before the last cluster its FAT uses has lost data, yet reads as a
// volume: past the end a read gives zeros, so files would come out zero-filled and folders empty
// without a word. The reason to report, starting in lower case like every reason, or nothing
// when the file holds every cluster its FAT uses.
std::optional<std::string> cutShortReason(const fat::Volume &volume);

} // namespace trees
