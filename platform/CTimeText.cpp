/*
 * Formats a time as the C library's ctime text in local time, with fixed English day and month
 * names rather than locale ones. The text is weekday, month, zero-padded day, time and year,
 * followed by a newline. Any out-of-range or failed step gives an empty string.
 */
#include "platform/CTimeText.h"

#include <cstdio>

namespace Velmaro::Platform
{
namespace
{
// 3000-12-31 23:59:59 UTC: the last time the 64-bit C library functions accept.
constexpr std::time_t kLastAcceptedTime = 32535215999;

const char* const kWeekDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
}

std::string FormatCTime(std::time_t seconds)
{
    // Negative times are refused, so the earliest accepted is the epoch.
    if (seconds < 0 || seconds > kLastAcceptedTime)
        return {};
    std::tm local{};
    // The fields are checked before they index the name tables.
    if (localtime_r(&seconds, &local) == nullptr || local.tm_wday < 0 || local.tm_wday > 6 || local.tm_mon < 0 ||
        local.tm_mon > 11)
        return {};

    char text[64];
    const int length = std::snprintf(text, sizeof text, "%s %s %02d %02d:%02d:%02d %d\n", kWeekDays[local.tm_wday],
                                     kMonths[local.tm_mon], local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                                     local.tm_year + 1900);
    // snprintf returns the length it would have written, so a value at or above the buffer size
    // means truncation.
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof text)
        return {};
    return std::string(text, static_cast<std::size_t>(length));
}
}
