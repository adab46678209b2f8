#include "wrapperlib/src/VelmaroProcessor/CLogLock.h"

#include <chrono>
#include <exception>

#include "log/CLog.h"

CLogLock::CLogLock(const std::string& inName, int32_t inThresholdMs) : mName(inName), mThresholdMs(inThresholdMs)
{
    try
    {
        mWatcher = std::async(std::launch::async, [this] { Watch(); });
    }
    catch (const std::exception& e)
    {
        // Without a watcher the scope simply goes unwatched.
        CLog::LogError("common", "CLogLock : could not start the watcher ", e.what());
    }
}

CLogLock::~CLogLock()
{
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mDone = true;
    }
    mWake.notify_all();
    try
    {
        if (mWatcher.valid())
            mWatcher.get();
    }
    catch (...)
    {
        CLog::LogError("common", "CLogLock : exception on dtor");
    }
}

void CLogLock::Watch()
{
    try
    {
        int64_t elapsedMs = 0;
        auto deadline = std::chrono::steady_clock::now();
        std::unique_lock<std::mutex> lock(mMutex);
        while (!mDone)
        {
            deadline += std::chrono::milliseconds(kStepMs);
            if (mWake.wait_until(lock, deadline, [this] { return mDone; }))
                break;
            elapsedMs += kStepMs;
            if (elapsedMs > mThresholdMs && elapsedMs % 1000 == 0)
                CLog::LogError("common", "Execution time too long : ", mName);
        }
    }
    catch (...)
    {
        // A watcher never takes its thread down.
    }
}
