/*
 * Parses a latest allowed time from text and caps host times at it before they become FAT
 * timestamps.
 */
#include "DatePolicy.h"

#include "Error.h"

#include <cerrno>
#include <cstdlib>
#include <string>

namespace trees {

fat::FatTimestamp DatePolicy::stamp(std::time_t seconds, long nanoseconds) const
{
    if (!latest)
        return fat::FatTimestamp::fromHostTime(seconds, nanoseconds);
    // Nanoseconds beyond the limit's whole second count as later too: with a limit of 100, 100 s
    // and 5 ns becomes 100 s and 0 ns.
    if (seconds > *latest || (seconds == *latest && nanoseconds > 0)) {
        seconds = *latest;
        nanoseconds = 0;
    }
    return fat::FatTimestamp::fromHostTime(seconds, nanoseconds, fat::FatTimestamp::Zone::Utc);
}

DatePolicy DatePolicy::fromSourceDateEpoch(const char *value)
{
    if (value == nullptr || *value == '\0')
        return {};
    char *end = nullptr;
    errno = 0;
    const long long seconds = std::strtoll(value, &end, 10);
    // strtoll accepts a leading sign or space, so the first character is tested as well: "-0"
    // parses to 0 and would pass the range test.
    if (errno != 0 || *end != '\0' || seconds < 0 || value[0] == '-' || value[0] == '+' || value[0] == ' ')
        throw fat::Error(fat::ErrorKind::BadSetting,
                    std::string("SOURCE_DATE_EPOCH is \"") + value + "\", not a whole number of seconds since 1970");
    return DatePolicy{static_cast<std::time_t>(seconds)};
}

} // namespace trees
