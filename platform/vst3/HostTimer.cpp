/*
 * Runs a timer thread that waits on a condition variable for one period or a stop request, and
 * calls the callback between waits with the mutex released. A process-wide count of
 * ScopedManualTimers decides at construction whether a timer starts a thread at all. stop sets the
 * flag under the mutex and wakes the thread. It then joins the thread, or detaches it when called
 * from the callback.
 */
#include "platform/vst3/HostTimer.h"

#include <chrono>

namespace Steinberg
{
namespace Vst
{

std::atomic<int> ScopedManualTimers::sCount{0};

ScopedManualTimers::ScopedManualTimers()
{
    ++sCount;
}

ScopedManualTimers::~ScopedManualTimers()
{
    --sCount;
}

bool ScopedManualTimers::active()
{
    return sCount.load() > 0;
}

HostTimer::HostTimer(ITimerCallback& callback, uint32 periodMs)
    : mCallback(callback), mPeriodMs(periodMs > 0 ? periodMs : 1), mManual(ScopedManualTimers::active())
{
    if (!mManual)
        mThread = std::thread([this] { run(); });
}

HostTimer::~HostTimer()
{
    stop();
}

void HostTimer::stop()
{
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mStopping = true;
    }
    mWake.notify_all();
    if (!mThread.joinable())
        return;
    // Stopped from its own callback: the thread ends after that callback returns.
    if (mThread.get_id() == std::this_thread::get_id())
        mThread.detach();
    else
        mThread.join();
}

void HostTimer::run()
{
    std::unique_lock<std::mutex> lock(mMutex);
    while (!mStopping)
    {
        // The predicate is true only on stop, so a timeout or a spurious wake falls through to the
        // callback.
        if (mWake.wait_for(lock, std::chrono::milliseconds(mPeriodMs), [this] { return mStopping; }))
            break;
        lock.unlock();
        try
        {
            mCallback.onTimer(this);
        }
        catch (...) // a callback's failure must not end the thread
        {
        }
        lock.lock();
    }
}

} // namespace Vst
} // namespace Steinberg
