#pragma once

#include "FatTime.h"

#include <ctime>
#include <optional>

namespace trees {

// How the copy turns host modification times into the dates it writes. By default each date is
// the host's, in local time. For reproducible builds (SOURCE_DATE_EPOCH) no date is later than a
// given moment and every date is written in UTC, so checkouts made at different times and
// builds in different time zones give the same bytes.
struct DatePolicy
{
    std::optional<std::time_t> latest;

    fat::FatTimestamp stamp(std::time_t seconds, long nanoseconds) const;

    // The policy for a SOURCE_DATE_EPOCH value: the default when there is none (a null or empty
    // text); throws Error when the text is not a whole number of seconds.
    static DatePolicy fromSourceDateEpoch(const char *value);
};

} // namespace trees
