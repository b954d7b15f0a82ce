// How host modification times become the dates the copy writes, with and without
// SOURCE_DATE_EPOCH.
#include "DatePolicy.h"
#include "Error.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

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
    const fat::DatePolicy policy = fat::DatePolicy::fromSourceDateEpoch(c.sourceDateEpoch);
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
        EXPECT_THROW(fat::DatePolicy::fromSourceDateEpoch(value), fat::Error) << value;
}

} // namespace
