#pragma once
// A host's run loop for plug-in editors on Linux: plug-ins register file descriptors and timers, and the
// host pumps the loop on its UI thread. Everything, registration and pumping, happens on that one thread;
// handlers may register and unregister from inside their callbacks.

#include <chrono>
#include <vector>

#include "pluginterfaces/base/smartpointer.h"
#include "pluginterfaces/gui/iplugview.h"

namespace Velmaro::Platform
{
class RunLoop : public Steinberg::Linux::IRunLoop
{
public:
    RunLoop();
    virtual ~RunLoop();
    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;

    Steinberg::tresult PLUGIN_API registerEventHandler(Steinberg::Linux::IEventHandler* handler,
                                                       Steinberg::Linux::FileDescriptor fd) SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API unregisterEventHandler(Steinberg::Linux::IEventHandler* handler) SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API registerTimer(Steinberg::Linux::ITimerHandler* handler,
                                                Steinberg::Linux::TimerInterval milliseconds) SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API unregisterTimer(Steinberg::Linux::ITimerHandler* handler) SMTG_OVERRIDE;

    // Waits at most `timeoutMs` (0: not at all) for a readable descriptor or the next due timer, then calls
    // the handlers of the readable descriptors and of the due timers. Answers the number of calls made.
    int Pump(int timeoutMs);

    size_t TimerCount() const { return mTimers.size(); }
    size_t HandlerCount() const { return mHandlers.size(); }
    // Timer callbacks made since the loop was made.
    unsigned long TimerCallCount() const { return mTimerCalls; }

    DECLARE_FUNKNOWN_METHODS

private:
    using Clock = std::chrono::steady_clock;
    struct Handler
    {
        Steinberg::IPtr<Steinberg::Linux::IEventHandler> handler;
        Steinberg::Linux::FileDescriptor fd;
    };
    struct Timer
    {
        Steinberg::IPtr<Steinberg::Linux::ITimerHandler> handler;
        std::chrono::milliseconds interval;
        Clock::time_point due;
        unsigned long id;
    };

    bool HasHandler(Steinberg::Linux::IEventHandler* handler, Steinberg::Linux::FileDescriptor fd) const;

    std::vector<Handler> mHandlers;
    std::vector<Timer> mTimers;
    unsigned long mNextTimerId = 1;
    unsigned long mTimerCalls = 0;
};
}
