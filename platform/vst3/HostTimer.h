#pragma once
// A periodic timer on a thread of its own that calls an ITimerCallback. Tests open a ScopedManualTimers: timers
// created meanwhile start no thread, and the test calls onTimer itself.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "pluginterfaces/base/ftypes.h"
#include "pluginterfaces/base/funknown.h"

namespace Steinberg
{
namespace Vst
{
class HostTimer;
}

// What a timer calls; the subset does not declare it.
class ITimerCallback
{
public:
    virtual ~ITimerCallback() = default;
    virtual void onTimer(Vst::HostTimer* timer) = 0;
};

namespace Vst
{

class HostTimer
{
public:
    // Starts calling callback every periodMs milliseconds (unless timers are manual).
    HostTimer(ITimerCallback& callback, uint32 periodMs);
    // Stops the thread; returns after its last onTimer ended.
    ~HostTimer();
    HostTimer(const HostTimer&) = delete;
    HostTimer& operator=(const HostTimer&) = delete;

    void stop();
    bool isManual() const { return mManual; }

private:
    void run();

    ITimerCallback& mCallback;
    const uint32 mPeriodMs;
    const bool mManual;
    std::mutex mMutex;
    std::condition_variable mWake;
    bool mStopping = false;
    std::thread mThread;
};

// While one lives, newly created timers are manual.
class ScopedManualTimers
{
public:
    ScopedManualTimers();
    ~ScopedManualTimers();
    ScopedManualTimers(const ScopedManualTimers&) = delete;
    ScopedManualTimers& operator=(const ScopedManualTimers&) = delete;

    static bool active();

private:
    static std::atomic<int> sCount;
};

} // namespace Vst
} // namespace Steinberg
