#include "log/CTiming.h"

#include <gtest/gtest.h>

#include <regex>
#include <stdexcept>

#include "log/CLog.h"
#include "tests/log/LogTestSupport.h"

using LogTest::Messages;

namespace
{
// A timer whose scope started a given number of 100-nanosecond units ago.
class StartedTiming : public Velmaro::CTiming
{
public:
    StartedTiming(const std::string& name, bool inMilliseconds, int64_t ticksAgo) : CTiming(name, inMilliseconds)
    {
        mStartTime = Now() - ticksAgo;
    }
    // What the last GetElapsed measured, in 100-nanosecond units.
    int64_t Ticks() const { return mEndTime - mStartTime; }
};

class CTimingTest : public LogTest::LoggerFixture
{
};

TEST_F(CTimingTest, ElapsedIsTruncatedInTheTimersUnit)
{
    StartLogger(nullptr);
    // 1.5 ms gives 1 (truncated, not rounded). The expectation is taken from the measured ticks so that a
    // thread preempted between the two statements cannot fail the test.
    StartedTiming ms("a", true, 15000);
    const int64_t msElapsed = ms.GetElapsed();
    ASSERT_GE(ms.Ticks(), 15000);
    EXPECT_EQ(msElapsed, ms.Ticks() / 10000);
    if (ms.Ticks() < 20000)
    {
        EXPECT_EQ(msElapsed, 1);
    }
    EXPECT_STREQ(ms.GetUnit(), "ms");

    StartedTiming micros("b", false, 15000);
    const int64_t elapsed = micros.GetElapsed();
    EXPECT_GE(elapsed, 1500);
    EXPECT_EQ(elapsed, micros.Ticks() / 10);
    EXPECT_STREQ(micros.GetUnit(), "micros");

    StartedTiming none("c", true, 5000); // 0.5 ms
    const int64_t noneElapsed = none.GetElapsed();
    EXPECT_EQ(noneElapsed, none.Ticks() / 10000);
    if (none.Ticks() < 10000)
    {
        EXPECT_EQ(noneElapsed, 0);
    }
}

TEST_F(CTimingTest, ReportsWhenTheScopeEndsEvenByAnException)
{
    StartLogger("timing notice\n");
    {
        StartedTiming t("Refresh Presets", true, 10100); // 1.01 ms
    }
    try
    {
        StartedTiming t("Load", false, 20);
        throw std::runtime_error("x");
    }
    catch (const std::runtime_error&)
    {
    }
    const std::string out = Output();
    const std::vector<std::string> messages = Messages(out, "timing");
    ASSERT_EQ(messages.size(), 2u);
    // The scope lasted at least 1.01 ms; a loaded machine may add to it, so the figure is read, not pinned.
    std::smatch figure;
    ASSERT_TRUE(std::regex_match(messages[0], figure, std::regex("Refresh Presets : ([0-9]+) ms"))) << messages[0];
    EXPECT_GE(std::stoi(figure[1].str()), 1);
    EXPECT_EQ(messages[1].rfind("Load : ", 0), 0u);
    EXPECT_EQ(messages[1].substr(messages[1].size() - 7), " micros");
    EXPECT_NE(out.find(" | timing          | notice | " + messages[0] + "\n"), std::string::npos);
}

TEST_F(CTimingTest, NothingWrittenAboveTheConfiguredLevel)
{
    StartLogger("timing warning\n");
    {
        Velmaro::CTiming t("quiet", true);
    }
    EXPECT_TRUE(Messages(Output(), "timing").empty());
}
} // namespace
