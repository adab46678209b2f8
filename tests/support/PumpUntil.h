#pragma once

// The bounded wait of WaitUntil.h for tests on the UI framework's message thread: the message loop runs between
// looks, so that what the code posts to it happens. The bound only ends a hang.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

#include <juce_events/juce_events.h>

#include "tests/support/WaitUntil.h"

namespace lumbra_test
{
inline bool PumpUntil(const std::function<bool()>& inDone, std::chrono::milliseconds inBound = kHangBound,
                      int inTurnMs = 5)
{
    return WaitUntil(inDone, inBound,
                     [inTurnMs] { juce::MessageManager::getInstance()->runDispatchLoopUntil(inTurnMs); });
}

// Runs the message loop until everything posted before this call was handled; false only after a hang.
inline bool PumpPosted()
{
    auto reached = std::make_shared<std::atomic<bool>>(false);
    juce::MessageManager::callAsync([reached] { reached->store(true); });
    return PumpUntil([&] { return reached->load(); });
}
} // namespace lumbra_test
