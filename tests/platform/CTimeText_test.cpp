/*
 * Checks that FormatCTime gives a ctime-style line with a zero-padded day, in the local time zone
 * set by TZ. It also checks that times before 1970 or after the year 3000 give an empty string.
 */
#include "platform/CTimeText.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

using Velmaro::Platform::FormatCTime;

TEST(CTimeText, ZeroPaddedDayInLocalTime)
{
    setenv("TZ", "UTC", 1);
    tzset();
    const struct
    {
        std::time_t time;
        const char* expected;
    } cases[] = {
        {315626635, "Wed Jan 02 02:03:55 1980\n"}, // day zero-padded, not blank-padded
        {0, "Thu Jan 01 00:00:00 1970\n"},
        {1000000000, "Sun Sep 09 01:46:40 2001\n"},
        {32535215999, "Wed Dec 31 23:59:59 3000\n"},
        {-1, ""},
        {32535216000, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatCTime(c.time), c.expected) << c.time;

    // Under the POSIX TZ format "UTC-2" means two hours ahead of UTC. TZ is reset to UTC
    // afterwards because the setting applies to the whole process.
    setenv("TZ", "UTC-2", 1); // two hours east of UTC
    tzset();
    EXPECT_EQ(FormatCTime(315626635), "Wed Jan 02 04:03:55 1980\n");
    setenv("TZ", "UTC", 1);
    tzset();
}
