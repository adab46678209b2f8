#pragma once

#include <chrono>
#include <cstdint>

// Watches a scope and logs "Execution time too long : <name>" (category "common", error) at every whole
// second of the scope's life past the threshold. One watcher thread serves every scope of the process:
// it starts with the first scope and then lives as long as the module, asleep while nothing can fall due.
// A scope only links itself into the watcher's list: no thread is started per scope.
class CLogLock
{
public:
    // inName is kept, not copied (a scope is entered many times a second): it must outlive the scope.
    CLogLock(const char* inName, int32_t inThresholdMs);
    ~CLogLock();

    CLogLock(const CLogLock&) = delete;
    CLogLock& operator=(const CLogLock&) = delete;

private:
    friend class CLogLockWatcher;

    const char* mName;
    std::chrono::steady_clock::time_point mStart;
    // The next report is due mNextSecond seconds after mStart.
    int64_t mNextSecond = 1;
    bool mWatched = false;
    CLogLock* mPrevious = nullptr;
    CLogLock* mNext = nullptr;
};
