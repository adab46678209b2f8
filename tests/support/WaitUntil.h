#pragma once

// The one bounded wait of the tests. Waits for a condition that the code under test brings about; the bound
// only ends a hang, so it is generous (a loaded machine may be many times slower than a quiet one). A test
// that decides an outcome by time uses a hook or a flag of the code instead.

#include <chrono>
#include <functional>
#include <thread>

namespace lumbra_test
{
constexpr std::chrono::milliseconds kHangBound{60000};

// True as soon as inDone() holds; false only after inBound without it. inIdle, when given, runs between looks
// (e.g. to pump a message loop); otherwise the thread naps a little.
inline bool WaitUntil(const std::function<bool()>& inDone, std::chrono::milliseconds inBound = kHangBound,
                      const std::function<void()>& inIdle = {})
{
    const auto limit = std::chrono::steady_clock::now() + inBound;
    while (!inDone())
    {
        if (std::chrono::steady_clock::now() > limit)
            return inDone();
        if (inIdle)
            inIdle();
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}
} // namespace lumbra_test
