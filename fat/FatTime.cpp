/*
 * Converts between host time and the packed date and time words of a FAT directory entry. Going
 * in, the moment is broken into calendar fields, clamped to the years the date word can hold, then
 * packed; coming back, the fields are unpacked, range-checked and handed to mktime as local time.
 */
#include "FatTime.h"

namespace fat {

namespace {

constexpr int firstYear = 1980;
constexpr int lastYear = 2107;

} // namespace

FatTimestamp FatTimestamp::fromHostTime(std::time_t seconds, long nanoseconds, Zone zone)
{
    std::tm local {};
    const std::tm *converted = zone == Zone::Utc ? gmtime_r(&seconds, &local) : localtime_r(&seconds, &local);
    if (converted == nullptr)
        local.tm_year = seconds < 0 ? 0 : 9999;   // beyond what the system can convert: clamp below
    int year = local.tm_year + 1900;
    if (year < firstYear) {
        // Clearing everything leaves month 0, January, and midnight; only the day needs setting,
        // as it counts from 1.
        local = std::tm {};
        local.tm_mday = 1;
        year = firstYear;
        nanoseconds = 0;
    } else if (year > lastYear) {
        local = std::tm {};
        local.tm_mon = 11;
        local.tm_mday = 31;
        local.tm_hour = 23;
        local.tm_min = 59;
        local.tm_sec = 59;
        year = lastYear;
        nanoseconds = 0;
    }
    const int second = local.tm_sec > 59 ? 59 : local.tm_sec;   // a leap second keeps its minute
    FatTimestamp stamp;
    // Seven bits of year, four of month, five of day: 2024-03-15 gives 44, 3 and 15, packed as
    // 22639.
    stamp.date = static_cast<std::uint16_t>(((year - firstYear) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
    stamp.time = static_cast<std::uint16_t>((local.tm_hour << 11) | (local.tm_min << 5) | (second / 2));
    // Second 37 with 250000000 nanoseconds stores 18 in the time word and 125 here.
    stamp.hundredths = static_cast<std::uint8_t>((second % 2) * 100 + nanoseconds / 10000000);
    return stamp;
}

std::optional<std::time_t> FatTimestamp::toHostTime() const
{
    const int day = date & 0x1F;
    const int month = (date >> 5) & 0x0F;
    const int seconds = (time & 0x1F) * 2;
    const int minute = (time >> 5) & 0x3F;
    const int hour = time >> 11;
    if (day == 0 || month == 0 || month > 12 || hour > 23 || minute > 59 || seconds > 59)
        return std::nullopt;
    std::tm local {};
    local.tm_year = firstYear + (date >> 9) - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = seconds;
    local.tm_isdst = -1;   // the rules of that date decide whether summer time applied
    const std::time_t host = std::mktime(&local);
    // No valid stamp collides with this failure value, which as a time lies in 1969.
    if (host == static_cast<std::time_t>(-1))
        return std::nullopt;
    return host;
}

} // namespace fat
