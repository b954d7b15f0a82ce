// How host modification times become the dates the copy writes, with and without
// SOURCE_DATE_EPOCH, and how the dates of a volume read back as host times.
#include "DatePolicy.h"
#include "Error.h"
#include "FatTime.h"
#include "LocalTimeZone.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace {

struct DateCase
{
    const char *name;
    const char *sourceDateEpoch;   // nullptr: not set
    std::time_t hostTime;
    long nanoseconds;
    std::time_t expected;          // the moment written, read back in the zone used
    bool utc;
};

// 2023-11-14 22:13:20 UTC, and moments around it.
constexpr std::time_t epoch = 1700000000;

class Dates : public ::testing::TestWithParam<DateCase>
{
protected:
    // Far from UTC, so a date written in local time would show.
    void SetUp() override
    {
        ::setenv("TZ", "JST-9", 1);
        ::tzset();
    }
    void TearDown() override
    {
        ::unsetenv("TZ");
        ::tzset();
    }
};

TEST_P(Dates, AreCappedAndWrittenInTheRightZone)
{
    const DateCase &c = GetParam();
    const trees::DatePolicy policy = trees::DatePolicy::fromSourceDateEpoch(c.sourceDateEpoch);
    std::tm when {};
    if (c.utc)
        gmtime_r(&c.expected, &when);
    else
        localtime_r(&c.expected, &when);
    const fat::FatTimestamp expected = fat::FatTimestamp::fromHostTime(std::mktime(&when), 0);
    const fat::FatTimestamp stamp = policy.stamp(c.hostTime, c.nanoseconds);
    EXPECT_EQ(stamp.date, expected.date);
    EXPECT_EQ(stamp.time, expected.time);
}

INSTANTIATE_TEST_SUITE_P(
    Policies, Dates,
    ::testing::Values(DateCase{"NotSetKeepsTheLocalDate", nullptr, epoch + 3600, 0, epoch + 3600, false},
                      DateCase{"EmptyIsNotSet", "", epoch + 3600, 0, epoch + 3600, false},
                      DateCase{"LaterDateTakesTheEpochInUtc", "1700000000", epoch + 3600, 0, epoch, true},
                      DateCase{"AFractionPastTheEpochIsLater", "1700000000", epoch, 500000000, epoch, true},
                      DateCase{"EarlierDateStaysAndIsWrittenInUtc", "1700000000", epoch - 86400, 0, epoch - 86400,
                               true}),
    [](const ::testing::TestParamInfo<DateCase> &row) { return std::string(row.param.name); });

TEST(SourceDateEpoch, ThatIsNotAWholeNumberOfSecondsIsRefused)
{
    for (const char *value : {"yesterday", "17e8", "-5", " 1700000000", "1700000000 ", "99999999999999999999999"})
        EXPECT_THROW(trees::DatePolicy::fromSourceDateEpoch(value), fat::Error) << value;
}

fat::FatTimestamp stampOf(int year, int month, int day, int hour, int minute, int second)
{
    fat::FatTimestamp stamp;
    stamp.date = static_cast<std::uint16_t>(((year - 1980) << 9) | (month << 5) | day);
    stamp.time = static_cast<std::uint16_t>((hour << 11) | (minute << 5) | (second / 2));
    return stamp;
}

// Sets TZ for one test and leaves it unset after.
class ZoneScope
{
public:
    explicit ZoneScope(const char *zone)
    {
        if (zone != nullptr)
            ::setenv("TZ", zone, 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
    ~ZoneScope()
    {
        ::unsetenv("TZ");
        ::tzset();
    }
};

struct EdgeCase
{
    const char *name;
    fat::FatTimestamp stamp;
    std::time_t expected;
    std::time_t alsoRight;   // an hour that happens twice may be read as either moment
};

// Central European rules (summer time from the last Sunday of March, 02:00 -> 03:00, to the last
// Sunday of October, 03:00 -> 02:00), given as a rule so no zone file is needed.
class SummerTimeEdges : public ::testing::TestWithParam<EdgeCase>
{
};

TEST_P(SummerTimeEdges, ReadBackAsTheLocalTimeTheyName)
{
    const ZoneScope zone("CET-1CEST,M3.5.0,M10.5.0/3");
    const EdgeCase &edge = GetParam();
    const std::optional<std::time_t> host = edge.stamp.toHostTime();
    ASSERT_TRUE(host.has_value());
    EXPECT_TRUE(*host == edge.expected || *host == edge.alsoRight) << *host;
}

INSTANTIATE_TEST_SUITE_P(
    LocalTimes, SummerTimeEdges,
    ::testing::Values(EdgeCase{"Winter", stampOf(2021, 1, 1, 0, 0, 0), 1609455600, 0},
                      EdgeCase{"Summer", stampOf(2021, 7, 1, 12, 0, 0), 1625133600, 0},
                      EdgeCase{"LastWinterMinute", stampOf(2021, 3, 28, 1, 58, 0), 1616893080, 0},
                      EdgeCase{"SpringGapStart", stampOf(2021, 3, 28, 2, 0, 0), 1616893200, 0},
                      EdgeCase{"InsideTheSpringGap", stampOf(2021, 3, 28, 2, 30, 0), 1616895000, 0},
                      EdgeCase{"FirstSummerHour", stampOf(2021, 3, 28, 3, 0, 0), 1616893200, 0},
                      EdgeCase{"BeforeTheRepeatedHour", stampOf(2021, 10, 31, 1, 58, 0), 1635638280, 0},
                      EdgeCase{"RepeatedHourStart", stampOf(2021, 10, 31, 2, 0, 0), 1635638400, 1635642000},
                      EdgeCase{"InsideTheRepeatedHour", stampOf(2021, 10, 31, 2, 30, 0), 1635640200, 1635643800},
                      EdgeCase{"AfterTheRepeatedHour", stampOf(2021, 10, 31, 3, 0, 0), 1635645600, 0},
                      EdgeCase{"FirstDay", stampOf(1980, 1, 1, 0, 0, 0), 315529200, 0},
                      EdgeCase{"LastDay", stampOf(2107, 12, 31, 23, 59, 58), 4354815598, 0}),
    [](const ::testing::TestParamInfo<EdgeCase> &row) { return std::string(row.param.name); });

TEST(SummerTimeEdges, StampsWithNoRealDateReadAsNothing)
{
    for (const fat::FatTimestamp &stamp : {fat::FatTimestamp{}, stampOf(2021, 13, 1, 0, 0, 0),
                                           stampOf(2021, 1, 1, 24, 0, 0), stampOf(2021, 1, 0, 0, 0, 0)})
        EXPECT_FALSE(stamp.toHostTime().has_value()) << stamp.date << ' ' << stamp.time;
}

// Pinned, the zone reads every stamp as the unset TZ did; a TZ the user set stays as it is.
TEST(LocalTimeZone, IsNamedOnlyWhenUnsetAndReadsStampsAsBefore)
{
    std::vector<fat::FatTimestamp> stamps;
    for (int month = 1; month <= 12; ++month)
        stamps.push_back(stampOf(2021, month, 15, 2, 30, 0));
    const ZoneScope unset(nullptr);
    std::vector<std::optional<std::time_t>> before;
    for (const fat::FatTimestamp &stamp : stamps)
        before.push_back(stamp.toHostTime());
    pinLocalTimeZone();
    ASSERT_NE(std::getenv("TZ"), nullptr);
    EXPECT_STREQ(std::getenv("TZ"), ":/etc/localtime");
    for (std::size_t i = 0; i < stamps.size(); ++i)
        EXPECT_EQ(stamps[i].toHostTime(), before[i]) << "month " << i + 1;

    for (const char *set : {"JST-9", ""}) {
        const ZoneScope zone(set);
        pinLocalTimeZone();
        EXPECT_STREQ(std::getenv("TZ"), set);
    }
}

} // namespace
