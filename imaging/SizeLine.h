#pragma once

#include <cstdint>
#include <string>

namespace imaging {

// "The size of "{name}" is: {size_mb} mb, {size} bytes", where {size_mb} is the size in MiB
// rounded to hundredths (an exact half to the even hundredth) in its shortest form: 0.25, 1.0, 0.62.
std::string sizeLine(const std::string &name, std::int64_t size);

// Only the {size_mb} part, computed in integers so no binary fraction can tip the rounding.
std::string megabytesText(std::int64_t size);

} // namespace imaging
