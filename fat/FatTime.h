#pragma once

#include <cstdint>
#include <ctime>
#include <optional>

namespace fat {

// A moment as directory entries store it: local date and time, two-second steps for the time
// word, with the creation time's hundredths carrying the odd second and the fraction.
struct FatTimestamp
{
    std::uint16_t date = 0;
    std::uint16_t time = 0;
    std::uint8_t hundredths = 0;

    enum class Zone { Local, Utc };

    // Clamped to what the fields can hold: 1980-01-01 00:00:00 to 2107-12-31 23:59:59.
    static FatTimestamp fromHostTime(std::time_t seconds, long nanoseconds, Zone zone = Zone::Local);

    // The host time of the date and time words, read as local time as FAT stores them; the
    // hundredths are ignored. Nothing when the fields hold no real date (a zero date, month 13,
    // hour 25), as entries written by tools that leave the stamp empty do.
    std::optional<std::time_t> toHostTime() const;
};

} // namespace fat
