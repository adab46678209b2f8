#pragma once
// What the plug-in hosts share to keep an exception from leaving an operation: it is logged, and the operation
// gives the answer it has for "no plug-in".

#include <cstring>
#include <exception>
#include <string>

#include "log/CLog.h"

namespace Tessel
{
inline void LogFailure(const char* method, const std::exception& e)
{
    CLog::Log("fakehost", CLog::kError, "Exception in ", method, " - ", e.what());
}

inline void LogUnknownFailure(const char* method)
{
    CLog::Log("fakehost", CLog::kError, "Unknown exception in ", method);
}

// Runs an operation's body; an exception is logged and swallowed.
template <typename Body>
void Guarded(const char* method, Body&& body) noexcept
{
    try
    {
        body();
    }
    catch (const std::exception& e)
    {
        LogFailure(method, e);
    }
    catch (...)
    {
        LogUnknownFailure(method);
    }
}

// Runs an operation's body and returns its result; an exception is logged and fallback is returned.
template <typename Result, typename Body>
Result Guarded(const char* method, Result fallback, Body&& body) noexcept
{
    try
    {
        return body();
    }
    catch (const std::exception& e)
    {
        LogFailure(method, e);
    }
    catch (...)
    {
        LogUnknownFailure(method);
    }
    return fallback;
}

// Text of a fixed-size char field a plug-in filled, up to its first zero: the field need not hold one.
inline std::string FieldText(const char* field, size_t room)
{
    return std::string(field, strnlen(field, room));
}
}
