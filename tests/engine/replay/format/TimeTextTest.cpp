/*
 * Checks how times and durations are turned into text, and that the clock counts from 1970. The
 * first two tests run tables of inputs against exact strings, and the last one holds the clock
 * against the C library's.
 */
#include <Korvex/TimeText.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <string>

// The times replay files carry, as korvex-demo shows them and as saved
// replays are named: to the millisecond, any year the calendar holds.
TEST(TimeText, UtcTimesAreShownToTheMillisecond)
{
    struct Case {
        std::uint64_t milliseconds;
        const char* text;
        const char* stamp;
    };
    // The stamp has eight date digits through the year 9999, then grows with the year instead of
    // cutting it. The last row is the largest 64-bit count.
    const Case cases[] = {
        {0, "1970-01-01 00:00:00.000 UTC", "19700101-000000-000"},
        {999, "1970-01-01 00:00:00.999 UTC", "19700101-000000-999"},
        {1798687191744, "2026-12-31 03:19:51.744 UTC", "20261231-031951-744"},
        {253402300799999, "9999-12-31 23:59:59.999 UTC", "99991231-235959-999"},
        {253402300800000, "10000-01-01 00:00:00.000 UTC", "100000101-000000-000"},
        {18446744073709551615ull, "584556019-04-03 14:25:51.615 UTC", "5845560190403-142551-615"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.milliseconds);
        EXPECT_EQ(Korvex::utcText(c.milliseconds), c.text);
        EXPECT_EQ(Korvex::utcStamp(c.milliseconds), c.stamp);
    }
}

TEST(TimeText, DurationsAreCutNotRounded)
{
    struct Case {
        std::uint64_t steps;
        std::uint32_t rate;
        int decimals;
        const char* text;
    };
    // 59 steps at 60 a second last 0.98333 s, shown as 0.983 or 0.9, never as 1.0. Minutes run on
    // past 60 without hours. A rate of 0 counts as one step a second, so 5 steps give 5 seconds.
    const Case cases[] = {
        {1260, 60, 3, "0:21.000"}, {59, 60, 3, "0:00.983"},
        {7, 3, 3, "0:02.333"},     {216000, 60, 3, "60:00.000"},
        {744, 60, 1, "0:12.4"},    {3900, 60, 1, "1:05.0"},
        {59, 60, 1, "0:00.9"},     {216000, 60, 1, "60:00.0"},
        {3959, 60, 0, "1:05"},     {1000000000, 60, 3, "277777:46.666"},
        {5, 0, 1, "0:05.0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.steps << " steps at " << c.rate << ", " << c.decimals << " places");
        EXPECT_EQ(Korvex::durationText(c.steps, c.rate, c.decimals), c.text);
    }
}

TEST(TimeText, TheClockCountsMillisecondsSince1970)
{
    const std::time_t before = std::time(nullptr);
    // Read between two calls of std::time and compared in whole seconds, so a second that turns
    // over meanwhile does no harm.
    const std::uint64_t now = Korvex::millisecondsNow();
    const std::time_t after = std::time(nullptr);
    EXPECT_GE(now / 1000, static_cast<std::uint64_t>(before));
    EXPECT_LE(now / 1000, static_cast<std::uint64_t>(after));
}
