#pragma once

#include <string>
#include <utility>
#include <vector>

namespace disk {

// "folder=boot,type=esp,name=EFI\,boot" -> {folder, boot}, {type, esp}, {name, "EFI,boot"}: pairs
// joined by commas, a comma, equals sign or backslash inside a key or value written after a
// backslash. A pair without '=' is a switch with an empty value ("bootable"). Throws
// fat::Error of kind BadUsage with a sentence for a trailing backslash or an empty key.
std::vector<std::pair<std::string, std::string>> specPairs(const std::string &spec);

} // namespace disk
