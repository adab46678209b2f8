// The framework's event loop driven by nothing but a host's run loop: its timers and posted messages run,
// descriptors it adds or drops later follow, and several users of one run loop share one registration.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "jucedwrapperlib/src/RunLoopBridge.h"
#include "tests/jucedwrapperlib/windows/HostRunLoopTestSupport.h"

namespace Bridge = Velmaro::JucedWrapperLib::RunLoopBridge;
using HostRunLoopTest::CountingRunLoop;
using HostRunLoopTest::PumpHostUntil;

namespace
{
// Counts its callbacks in an atomic, so the condition that PumpHostUntil polls can read the count
// safely.
struct BridgeCountingTimer : juce::Timer
{
    std::atomic<int> mFired{0};
    void timerCallback() override { ++mFired; }
};

// The framework's own descriptors as the bridge reports them; each test compares a loop's
// registrations against this list.
std::vector<int> FrameworkFds()
{
    return Bridge::GetFrameworkFds();
}

// The fixture's SetUp starts the framework without acquiring, so each test acquires mLoop itself;
// TearDown releases whatever count is left before the framework ends.
class RunLoopBridgeTest : public HostRunLoopTest::BridgeFixture
{
};
}

TEST_F(RunLoopBridgeTest, TimersAndPostedMessagesRunFromTheHostsLoopAlone)
{
    // After one acquire, the bridge's record equals the framework's list and each live descriptor
    // carries exactly one handler.
    Bridge::Acquire(mLoop);
    ASSERT_FALSE(FrameworkFds().empty());
    EXPECT_EQ(Bridge::GetRegisteredFds(mLoop), FrameworkFds());
    for (const auto& [fd, handlers] : mLoop->LiveFds())
        EXPECT_EQ(handlers, 1) << fd;

    BridgeCountingTimer timer;
    // Waiting for three firings at a 5 ms period shows the timer keeps repeating when only the
    // host's pump drives it.
    timer.startTimer(5);
    EXPECT_TRUE(PumpHostUntil(*mLoop, [&] { return timer.mFired >= 3; }));
    timer.stopTimer();

    std::atomic<bool> delivered{false};
    // The message is posted from another thread, so delivery depends on the host's loop being
    // woken, not on any loop of the framework.
    std::thread poster([&] { juce::MessageManager::callAsync([&] { delivered = true; }); });
    poster.join();
    EXPECT_TRUE(PumpHostUntil(*mLoop, [&] { return delivered.load(); }));

    // Releasing the only acquire drops every registration, both on the run loop and in the
    // bridge's record.
    Bridge::Release(mLoop);
    EXPECT_TRUE(mLoop->LiveFds().empty());
    EXPECT_TRUE(Bridge::GetRegisteredFds(mLoop).empty());
}

TEST_F(RunLoopBridgeTest, UsersOfOneRunLoopShareOneRegistration)
{
    Steinberg::IPtr<CountingRunLoop> other = Steinberg::owned(new CountingRunLoop());
    // Two acquires raise mLoop's user count to 2, yet each descriptor is registered once per loop,
    // as the counts of 1 below check.
    Bridge::Acquire(mLoop);
    Bridge::Acquire(mLoop);
    Bridge::Acquire(other);
    EXPECT_EQ(Bridge::GetUserCount(mLoop), 2);
    for (const int fd : FrameworkFds())
    {
        EXPECT_EQ(mLoop->mRegistrations[fd], 1) << fd;
        EXPECT_EQ(other->mRegistrations[fd], 1) << fd;
    }

    // This only lowers mLoop's count from 2 to 1, so all of its descriptors stay live; releasing
    // other leaves mLoop untouched.
    Bridge::Release(mLoop);
    EXPECT_EQ(mLoop->LiveFds().size(), FrameworkFds().size());
    Bridge::Release(other);
    EXPECT_TRUE(other->LiveFds().empty());
    EXPECT_EQ(mLoop->LiveFds().size(), FrameworkFds().size());
    Bridge::Release(mLoop);
    EXPECT_TRUE(mLoop->LiveFds().empty());

    // A release without a matching acquire changes nothing.
    Bridge::Release(mLoop);
    EXPECT_EQ(Bridge::GetUserCount(mLoop), 0);
}

TEST_F(RunLoopBridgeTest, DescriptorsTheFrameworkAddsLaterFollowOnEitherThread)
{
    Bridge::Acquire(mLoop);
    int pipeFds[2] = {-1, -1};
    ASSERT_EQ(::pipe(pipeFds), 0);
    std::atomic<int> readable{0};
    // Reads one byte per call, so each write counts once and the pipe is drained again.
    const auto onReadable = [&](int fd) {
        char byte = 0;
        if (::read(fd, &byte, 1) == 1)
            ++readable;
    };

    // Registered on the message thread, the descriptor reaches the host's loop at once, before any
    // pump.
    juce::LinuxEventLoop::registerFdCallback(pipeFds[0], onReadable);
    EXPECT_EQ(mLoop->LiveFds().count(pipeFds[0]), 1u);
    ASSERT_EQ(::write(pipeFds[1], "x", 1), 1);
    EXPECT_TRUE(PumpHostUntil(*mLoop, [&] { return readable == 1; }));

    juce::LinuxEventLoop::unregisterFdCallback(pipeFds[0]);
    EXPECT_EQ(mLoop->LiveFds().count(pipeFds[0]), 0u);

    // Off the message thread the change reaches the host's thread through the message descriptor.
    std::thread other([&] { juce::LinuxEventLoop::registerFdCallback(pipeFds[0], onReadable); });
    other.join();
    EXPECT_TRUE(PumpHostUntil(*mLoop, [&] { return mLoop->LiveFds().count(pipeFds[0]) == 1; }));
    ASSERT_EQ(::write(pipeFds[1], "y", 1), 1);
    EXPECT_TRUE(PumpHostUntil(*mLoop, [&] { return readable == 2; }));
    juce::LinuxEventLoop::unregisterFdCallback(pipeFds[0]);
    // mRegistrations is never decremented, so the two registrations of the same descriptor add up
    // to 2.
    EXPECT_EQ(mLoop->mRegistrations[pipeFds[0]], 2);

    ::close(pipeFds[0]);
    ::close(pipeFds[1]);
}
