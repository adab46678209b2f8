/*
 * Tests RunLoop's descriptor handlers and timers. Descriptor handlers must be called only when
 * readable, be held by reference while registered, and reject duplicate or invalid registrations.
 * Timers must fire when due and honour unregistering from inside a callback. Pumping with a long
 * timeout must sleep until a short timer is due. The handlers live on the stack and count
 * references by hand without ever deleting themselves, so the tests can check the loop's addRef
 * and release calls by value.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>

#include "platform/vst3/RunLoop.h"

using namespace Steinberg;
using namespace Steinberg::Linux;
using Velmaro::Platform::RunLoop;

namespace
{
class Counted
{
public:
    // Starts at 1 for the test's own hold. The loop adds one while a handler or timer is
    // registered.
    uint32 refs = 1;
};

class FdHandler : public IEventHandler, public Counted
{
public:
    void PLUGIN_API onFDIsSet(FileDescriptor fd) SMTG_OVERRIDE
    {
        char c;
        // Reading the byte drains the pipe, so a later pump finds it unreadable unless something
        // is written again. Only successful reads are counted.
        if (::read(fd, &c, 1) == 1)
            ++calls;
    }
    tresult PLUGIN_API queryInterface(const TUID, void** obj) SMTG_OVERRIDE
    {
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() SMTG_OVERRIDE { return ++refs; }
    uint32 PLUGIN_API release() SMTG_OVERRIDE { return --refs; }
    int calls = 0;
};

class TimerProbe : public ITimerHandler, public Counted
{
public:
    void PLUGIN_API onTimer() SMTG_OVERRIDE
    {
        ++calls;
        // Lets a test run code inside the timer callback, such as unregistering timers mid-pump.
        if (action)
            action();
    }
    tresult PLUGIN_API queryInterface(const TUID, void** obj) SMTG_OVERRIDE
    {
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() SMTG_OVERRIDE { return ++refs; }
    uint32 PLUGIN_API release() SMTG_OVERRIDE { return --refs; }
    int calls = 0;
    std::function<void()> action;
};

struct Pipe
{
    // fds[0] is the read end that gets registered; Poke writes one byte to fds[1] to make it
    // readable.
    Pipe() { EXPECT_EQ(::pipe(fds), 0); }
    ~Pipe()
    {
        ::close(fds[0]);
        ::close(fds[1]);
    }
    void Poke() { EXPECT_EQ(::write(fds[1], "x", 1), 1); }
    int fds[2] = {-1, -1};
};
}

TEST(RunLoop, CallsTheHandlerOfAReadableDescriptorOnly)
{
    FdHandler handler; // outlives the loop, which may still hold it
    Pipe pipe;
    IPtr<RunLoop> loop(new RunLoop, false);
    ASSERT_EQ(loop->registerEventHandler(&handler, pipe.fds[0]), kResultOk);
    EXPECT_EQ(handler.refs, 2u); // held while registered
    // Pump(0) polls without waiting and returns how many callbacks it made.
    EXPECT_EQ(loop->Pump(0), 0);
    pipe.Poke();
    EXPECT_EQ(loop->Pump(0), 1);
    EXPECT_EQ(handler.calls, 1);
    EXPECT_EQ(loop->TimerCallCount(), 0u); // a descriptor call is no timer call

    EXPECT_EQ(loop->registerEventHandler(&handler, pipe.fds[0]), kResultFalse); // same pair twice
    EXPECT_EQ(loop->registerEventHandler(nullptr, pipe.fds[0]), kInvalidArgument);
    // A negative descriptor is rejected the same way as a null handler.
    EXPECT_EQ(loop->registerEventHandler(&handler, -1), kInvalidArgument);

    ASSERT_EQ(loop->unregisterEventHandler(&handler), kResultOk);
    EXPECT_EQ(handler.refs, 1u);
    EXPECT_EQ(loop->unregisterEventHandler(&handler), kResultFalse);
    pipe.Poke();
    // Once unregistered, a readable pipe triggers no call.
    EXPECT_EQ(loop->Pump(0), 0);
    EXPECT_EQ(handler.calls, 1);
}

TEST(RunLoop, FiresDueTimersAndHonoursUnregisteringFromACallback)
{
    TimerProbe every, later, victim;
    IPtr<RunLoop> loop(new RunLoop, false);
    ASSERT_EQ(loop->registerTimer(&every, 0), kResultOk);
    // Due in one hour, so it never fires during the test and is the one timer left at the end.
    ASSERT_EQ(loop->registerTimer(&later, 3600 * 1000), kResultOk);
    ASSERT_EQ(loop->registerTimer(&victim, 0), kResultOk);
    // The first due timer removes the other due one before its turn, and itself.
    every.action = [&] {
        loop->unregisterTimer(&victim);
        loop->unregisterTimer(&every);
    };
    // Both zero-delay timers are due, but the first callback removes the second, so only one call
    // is made.
    EXPECT_EQ(loop->Pump(0), 1);
    EXPECT_EQ(every.calls, 1);
    EXPECT_EQ(victim.calls, 0);
    EXPECT_EQ(later.calls, 0);
    EXPECT_EQ(loop->TimerCallCount(), 1u);
    EXPECT_EQ(loop->TimerCount(), 1u);
    // Both unregistered timers are back to the test's single reference, so the loop released each
    // one once, including the one unregistered during its own callback.
    EXPECT_EQ(every.refs, 1u);
    EXPECT_EQ(victim.refs, 1u);
    EXPECT_EQ(loop->registerTimer(nullptr, 10), kInvalidArgument);
    EXPECT_EQ(loop->unregisterTimer(&victim), kResultFalse);
}

// A host pumping with a long timeout sleeps until the next timer is due, never in a busy loop of zero waits
// through its last millisecond.
TEST(RunLoop, WaitsForATimerDueInLessThanAMillisecond)
{
    TimerProbe timer;
    IPtr<RunLoop> loop(new RunLoop, false);
    // A 5 ms timer pumped with a 1000 ms timeout must fire within two pumps. Many zero-length
    // waits before it is due would exhaust that limit.
    ASSERT_EQ(loop->registerTimer(&timer, 5), kResultOk);
    int pumps = 0;
    while (timer.calls == 0 && pumps < 1000)
    {
        loop->Pump(1000);
        ++pumps;
    }
    EXPECT_EQ(timer.calls, 1);
    EXPECT_LE(pumps, 2);
    loop->unregisterTimer(&timer);
}
