// The framework's timer and time-slice threads, changed to sleep while they have nothing to do: work given
// after a sleep is still done, and a timer started after a sleep still waits its whole period.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "jucedwrapperlib/src/RunLoopBridge.h"
#include "tests/jucedwrapperlib/windows/HostRunLoopTestSupport.h"
#include "tests/support/WaitUntil.h"

namespace Bridge = Velmaro::JucedWrapperLib::RunLoopBridge;
using HostRunLoopTest::CountingRunLoop;
using HostRunLoopTest::PumpHostUntil;
using Clock = std::chrono::steady_clock;

namespace
{
struct StampingTimer : juce::Timer
{
    std::atomic<int> mFired{0};
    Clock::time_point mFirst;
    void timerCallback() override
    {
        if (mFired == 0)
            mFirst = Clock::now();
        ++mFired;
    }
};

struct CountingClient : juce::TimeSliceClient
{
    std::atomic<int> mCalls{0};
    int useTimeSlice() override
    {
        ++mCalls;
        return -1; // done: the thread is left without a client again
    }
};

class FrameworkIdleThreadsTest : public HostRunLoopTest::BridgeFixture
{
protected:
    void SetUp() override
    {
        BridgeFixture::SetUp();
        Bridge::Acquire(mLoop);
    }
};
}

TEST_F(FrameworkIdleThreadsTest, TimerStartedAfterTheTimerThreadSleptWaitsItsPeriod)
{
    // The timer thread exists and then has no timer left: it sleeps until the next one is started.
    StampingTimer warmUp;
    warmUp.startTimer(5);
    ASSERT_TRUE(PumpHostUntil(*mLoop, [&] { return warmUp.mFired >= 1; }));
    warmUp.stopTimer();
    constexpr int kSleptMs = 600;
    std::this_thread::sleep_for(std::chrono::milliseconds(kSleptMs));

    // The time asleep is not taken from the new timer's period (a load only makes it later).
    constexpr int kPeriodMs = 300;
    StampingTimer timer;
    const Clock::time_point started = Clock::now();
    timer.startTimer(kPeriodMs);
    ASSERT_TRUE(PumpHostUntil(*mLoop, [&] { return timer.mFired >= 1; }));
    timer.stopTimer();
    // The framework counts whole milliseconds: a step of its counter may fall inside the period.
    EXPECT_GE(std::chrono::duration_cast<std::chrono::milliseconds>(timer.mFirst - started).count(), kPeriodMs - 2);
}

TEST(FrameworkTimeSliceThread, ClientAddedToAnIdleThreadIsCalledAndTheThreadStops)
{
    juce::TimeSliceThread thread("idle slices");
    thread.startThread();
    CountingClient first;
    thread.addTimeSliceClient(&first);
    ASSERT_TRUE(lumbra_test::WaitUntil([&] { return first.mCalls >= 1 && thread.getNumClients() == 0; }));

    // Now without a client, asleep: a new client wakes it.
    CountingClient second;
    thread.addTimeSliceClient(&second);
    EXPECT_TRUE(lumbra_test::WaitUntil([&] { return second.mCalls >= 1; }));
    EXPECT_TRUE(lumbra_test::WaitUntil([&] { return thread.getNumClients() == 0; }));
    // A sleeping thread is woken by the stop request too.
    EXPECT_TRUE(thread.stopThread(static_cast<int>(lumbra_test::kHangBound.count())));
}
