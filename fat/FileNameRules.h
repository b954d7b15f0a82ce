#pragma once

#include "Utf.h"

#include <optional>
#include <string>

namespace fat {

// Why a long name cannot be stored in a FAT directory, or empty when it can. `name` is UTF-8.
// Refused: the empty name, "." and "..", a name ending in a dot or a blank, more than 255
// UTF-16 units, text that is not UTF-8, control characters and any of " * / : < > ? \ |.
std::string fatNameProblem(const std::string &name);
// The same for a name its caller has converted already: `units` is utf8ToUtf16(name).
std::string fatNameProblem(const std::string &name, const std::optional<Utf16> &units);

} // namespace fat
