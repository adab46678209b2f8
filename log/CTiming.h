#pragma once

#include <cstdint>
#include <string>

namespace Velmaro
{
// Scope timer: when it is destroyed it logs "<name> : <elapsed> <unit>" in the category "timing" at
// level notice.
class CTiming
{
public:
    // inMilliseconds: report whole milliseconds; otherwise whole microseconds.
    CTiming(const std::string& name, bool inMilliseconds);
    virtual ~CTiming();

    CTiming(const CTiming&) = delete;
    CTiming& operator=(const CTiming&) = delete;

    // Elapsed time since construction in the timer's unit, truncated toward zero.
    virtual int64_t GetElapsed();
    // "ms" or "micros".
    virtual const char* GetUnit() const;

    // Now on the system clock, in 100-nanosecond units since 1970.
    static int64_t Now();

protected:
    std::string mName;
    bool mInMilliseconds;
    int64_t mStartTime;
    int64_t mEndTime = 0;
};
}
