#pragma once

#include "FatTime.h"

#include <ctime>
#include <optional>

namespace fat {

// The host time of a stored date and time word, read as local time as FAT stores them; the
// hundredths are ignored. Nothing when the fields hold no real date (a zero date, month 13,
// hour 25), as entries written by tools that leave the stamp empty do.
std::optional<std::time_t> hostTimeOf(const FatTimestamp &stamp);

} // namespace fat
