#include "wrapperlib/src/VelmaroProcessor/CLogLock.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

#include "log/CLog.h"

using Clock = std::chrono::steady_clock;

namespace
{
// Set once the watcher is destroyed (module unload, process exit): a scope still running on another
// thread then goes unwatched instead of touching the destroyed watcher.
std::atomic<bool> sWatcherGone{false};
}

// The process's one watcher. Scopes come and go many times a second: linking one in never wakes the
// thread, whose next wake is never later than a new scope's first report (the earliest first report of
// any scope seen so far, counted from the start of the sleep).
class CLogLockWatcher
{
public:
    static CLogLockWatcher& Get()
    {
        static CLogLockWatcher watcher;
        return watcher;
    }

    ~CLogLockWatcher()
    {
        sWatcherGone.store(true);
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mStop = true;
        }
        mWake.notify_all();
        if (mThread.joinable())
            mThread.join();
    }

    bool Add(CLogLock& ioScope)
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (!mThread.joinable())
        {
            try
            {
                mThread = std::thread([this] { Run(); });
            }
            catch (const std::exception& e)
            {
                // Without a watcher the scope simply goes unwatched.
                CLog::LogError("common", "CLogLock : could not start the watcher ", e.what());
                return false;
            }
        }
        ioScope.mNext = mHead;
        if (mHead != nullptr)
            mHead->mPrevious = &ioScope;
        mHead = &ioScope;
        ++mAdded;
        // Only a watcher asleep for good, or asleep for longer than this scope's first report, must be woken.
        if (mShortestFirstReport == 0 || ioScope.mNextSecond < mShortestFirstReport)
        {
            mShortestFirstReport = ioScope.mNextSecond;
            mRescan = true;
            mWake.notify_one();
        }
        if (mSleepingForGood)
        {
            mSleepingForGood = false;
            mWake.notify_one();
        }
        return true;
    }

    void Remove(CLogLock& ioScope)
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (ioScope.mPrevious != nullptr)
            ioScope.mPrevious->mNext = ioScope.mNext;
        else
            mHead = ioScope.mNext;
        if (ioScope.mNext != nullptr)
            ioScope.mNext->mPrevious = ioScope.mPrevious;
        ioScope.mPrevious = nullptr;
        ioScope.mNext = nullptr;
    }

private:
    CLogLockWatcher() = default;

    void Run()
    {
        try
        {
            std::unique_lock<std::mutex> lock(mMutex);
            while (!mStop)
            {
                const Clock::time_point now = Clock::now();
                mRescan = false;
                // While scopes keep coming, no longer a sleep than the earliest first report, so that a new
                // one is never due before the next wake.
                Clock::time_point wake = now + std::chrono::seconds(std::max<int64_t>(mShortestFirstReport, 1));
                for (CLogLock* scope = mHead; scope != nullptr; scope = scope->mNext)
                {
                    while (scope->mStart + std::chrono::seconds(scope->mNextSecond) <= now)
                    {
                        CLog::LogError("common", "Execution time too long : ", scope->mName);
                        ++scope->mNextSecond;
                    }
                    const Clock::time_point due = scope->mStart + std::chrono::seconds(scope->mNextSecond);
                    if (due < wake)
                        wake = due;
                }
                if (mHead == nullptr && mAdded == mAddedAtLastWake)
                {
                    // Nothing watched since the last wake: sleep until a scope arrives.
                    mSleepingForGood = true;
                    mWake.wait(lock, [this] { return mStop || !mSleepingForGood; });
                }
                else
                {
                    mAddedAtLastWake = mAdded;
                    mWake.wait_until(lock, wake, [this] { return mStop || mRescan; });
                }
            }
        }
        catch (...)
        {
            // A watcher never takes its thread down.
        }
    }

    std::mutex mMutex;
    std::condition_variable mWake;
    std::thread mThread;
    CLogLock* mHead = nullptr;
    uint64_t mAdded = 0;
    uint64_t mAddedAtLastWake = 0;
    // In whole seconds (no scope reports earlier than a second after its start); 0 before the first scope.
    int64_t mShortestFirstReport = 0;
    bool mSleepingForGood = false;
    bool mRescan = false; // a scope came that may fall due before the planned wake
    bool mStop = false;
};

CLogLock::CLogLock(const char* inName, int32_t inThresholdMs)
    : mName(inName != nullptr ? inName : ""), mStart(Clock::now())
{
    // Reports fall on whole seconds strictly past the threshold.
    mNextSecond = inThresholdMs < 0 ? 1 : static_cast<int64_t>(inThresholdMs) / 1000 + 1;
    try
    {
        mWatched = !sWatcherGone.load() && CLogLockWatcher::Get().Add(*this);
    }
    catch (...)
    {
        CLog::LogError("common", "CLogLock : could not watch ", mName);
    }
}

CLogLock::~CLogLock()
{
    try
    {
        if (mWatched && !sWatcherGone.load())
            CLogLockWatcher::Get().Remove(*this);
    }
    catch (...)
    {
        CLog::LogError("common", "CLogLock : exception on dtor");
    }
}
