#pragma once

#include "OutputFile.h"

#include <cstdint>
#include <string>

namespace disk {

// Copies the file at `sourcePath` into `out` at `offset`, writing only what holds data: holes and
// blocks of zeros in the source stay holes in the new file, which starts as one. Returns the bytes
// actually written. Throws with the system's reason.
std::uint64_t copySparse(const std::string &sourcePath, imaging::output::ReplacingFile &out, std::uint64_t offset);

} // namespace disk
