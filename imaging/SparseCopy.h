#pragma once

#include "InputFile.h"
#include "OutputFile.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace imaging {

// Where a copy puts what it read: `length` bytes for offset `offset` of the target.
using CopyWriter = std::function<void(std::uint64_t offset, const std::uint8_t *bytes, std::size_t length)>;

// Copies `source` from its start to its size when opened through `write`, each byte to `offset` plus its offset in
// the source, handing over only what holds data: holes, and blocks of zeros inside data, are
// skipped, so they stay holes in a target that starts as one. Returns the bytes handed over.
// Throws fat::Error with the system's reason, or when the file shrinks while it is copied.
std::uint64_t copySparse(InputFile &source, std::uint64_t offset, const CopyWriter &write);
// The same from the file at `sourcePath` into a new file, at `offset`.
std::uint64_t copySparse(const std::string &sourcePath, output::ReplacingFile &out, std::uint64_t offset);

} // namespace imaging
