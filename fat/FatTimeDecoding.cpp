/*
 * Unpacks a stamp's date and time words, rejects fields outside their calendar ranges and lets
 * mktime turn the rest, taken as local time, into host time.
 */
#include "FatTimeDecoding.h"

namespace fat {

namespace {

constexpr int firstYear = 1980;

} // namespace

std::optional<std::time_t> hostTimeOf(const FatTimestamp &stamp)
{
    const int day = stamp.date & 0x1F;
    const int month = (stamp.date >> 5) & 0x0F;
    const int year = firstYear + (stamp.date >> 9);
    const int seconds = (stamp.time & 0x1F) * 2;
    const int minute = (stamp.time >> 5) & 0x3F;
    const int hour = stamp.time >> 11;
    // The bit fields can hold more than a clock shows: five bits of two-second steps reach 62, six
    // bits of minutes 63.
    if (day == 0 || month == 0 || month > 12 || hour > 23 || minute > 59 || seconds > 59)
        return std::nullopt;
    std::tm local {};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = seconds;
    local.tm_isdst = -1;   // the rules of that date decide whether summer time applied
    const std::time_t host = std::mktime(&local);
    if (host == static_cast<std::time_t>(-1))
        return std::nullopt;
    return host;
}

} // namespace fat
