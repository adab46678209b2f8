#pragma once

#include <condition_variable>
#include <cstdint>
#include <future>
#include <mutex>
#include <string>

// Watches a scope from a thread of its own and logs "Execution time too long : <name>" (category
// "common", error) every further second once the scope has lasted longer than the threshold.
// The watcher counts in steps of 50 ms; destruction wakes it and waits for it to end.
class CLogLock
{
public:
    static constexpr int kStepMs = 50;

    CLogLock(const std::string& inName, int32_t inThresholdMs);
    ~CLogLock();

    CLogLock(const CLogLock&) = delete;
    CLogLock& operator=(const CLogLock&) = delete;

private:
    void Watch();

    std::string mName;
    int32_t mThresholdMs;
    bool mDone = false; // guarded by mMutex
    std::mutex mMutex;
    std::condition_variable mWake;
    std::future<void> mWatcher;
};
