/*
 * Scope timer: construction takes the start time, and the destructor measures the elapsed time and
 * logs it. Now counts 100-nanosecond ticks of the system clock.
 */
#include "log/CTiming.h"

#include <chrono>

#include "log/CLog.h"

namespace Velmaro
{
CTiming::CTiming(const std::string& name, bool inMilliseconds)
    : mName(name), mInMilliseconds(inMilliseconds), mStartTime(Now())
{
}

CTiming::~CTiming()
{
    try
    {
        const int64_t elapsed = CTiming::GetElapsed();
        CLog::Log("timing", CLog::kNotice, mName, " : ", elapsed, " ", CTiming::GetUnit());
    }
    catch (...)
    {
        // A timer's report never throws out of its scope.
    }
}

int64_t CTiming::Now()
{
    using Ticks = std::chrono::duration<int64_t, std::ratio<1, 10000000>>;
    return std::chrono::duration_cast<Ticks>(std::chrono::system_clock::now().time_since_epoch()).count();
}

int64_t CTiming::GetElapsed()
{
    mEndTime = Now();
    const int64_t ticks = mEndTime - mStartTime;
    // Ticks are 100 ns, so 25,000,000 elapsed ticks give 2500 ms or 2,500,000 micros; integer
    // division truncates toward zero.
    return mInMilliseconds ? ticks / 10000 : ticks / 10;
}

const char* CTiming::GetUnit() const
{
    return mInMilliseconds ? "ms" : "micros";
}
}
