/*
 * Implements the Linux IRunLoop a host gives to plug-in editors. Registrations are stored in two
 * vectors that hold references to their handlers. Pump polls the registered descriptors, waiting
 * no longer than the nearest timer, then calls back the handlers of ready descriptors and of due
 * timers. Because callbacks may change registrations in the middle of a pump, Pump works on a
 * snapshot of the descriptor handlers and re-checks each one before calling it, and it looks each
 * timer up again by id.
 */
#include "platform/vst3/RunLoop.h"

#include <poll.h>

#include <algorithm>
#include <limits>

namespace Velmaro::Platform
{
using namespace Steinberg;
using namespace Steinberg::Linux;

RunLoop::RunLoop()
{
    FUNKNOWN_CTOR
}

RunLoop::~RunLoop()
{
    FUNKNOWN_DTOR
}

IMPLEMENT_FUNKNOWN_METHODS(RunLoop, IRunLoop, IRunLoop::iid)

tresult PLUGIN_API RunLoop::registerEventHandler(IEventHandler* handler, FileDescriptor fd)
{
    if (handler == nullptr || fd < 0)
        return kInvalidArgument;
    // A given handler and descriptor pair is listed once, but one handler may watch several
    // descriptors.
    if (HasHandler(handler, fd))
        return kResultFalse;
    mHandlers.push_back(Handler{handler, fd});
    return kResultOk;
}

tresult PLUGIN_API RunLoop::unregisterEventHandler(IEventHandler* handler)
{
    if (handler == nullptr)
        return kInvalidArgument;
    const auto before = mHandlers.size();
    // Removes every descriptor registered for this handler, and answers kResultFalse when the
    // handler had none.
    mHandlers.erase(std::remove_if(mHandlers.begin(), mHandlers.end(),
                                   [&](const Handler& h) { return h.handler.get() == handler; }),
                    mHandlers.end());
    return mHandlers.size() != before ? kResultOk : kResultFalse;
}

tresult PLUGIN_API RunLoop::registerTimer(ITimerHandler* handler, TimerInterval milliseconds)
{
    if (handler == nullptr)
        return kInvalidArgument;
    // Intervals are capped at INT_MAX milliseconds before the duration is built. An interval of 0
    // makes the timer due on every pump and cuts every wait to 0.
    const auto cap = static_cast<TimerInterval>(std::numeric_limits<int>::max());
    const std::chrono::milliseconds interval(static_cast<long>(std::min(milliseconds, cap)));
    // Each registration gets its own id and first fires one interval from now. The same handler
    // may be registered more than once, and unregisterTimer removes all of its entries.
    mTimers.push_back(Timer{handler, interval, Clock::now() + interval, mNextTimerId++});
    return kResultOk;
}

tresult PLUGIN_API RunLoop::unregisterTimer(ITimerHandler* handler)
{
    if (handler == nullptr)
        return kInvalidArgument;
    const auto before = mTimers.size();
    mTimers.erase(
        std::remove_if(mTimers.begin(), mTimers.end(), [&](const Timer& t) { return t.handler.get() == handler; }),
        mTimers.end());
    return mTimers.size() != before ? kResultOk : kResultFalse;
}

bool RunLoop::HasHandler(IEventHandler* handler, FileDescriptor fd) const
{
    for (const auto& h : mHandlers)
        if (h.handler.get() == handler && h.fd == fd)
            return true;
    return false;
}

int RunLoop::Pump(int timeoutMs)
{
    // A negative timeout counts as 0.
    int waitMs = std::max(timeoutMs, 0);
    const auto now = Clock::now();
    for (const auto& t : mTimers)
    {
        // Rounded up: a timer due in under a millisecond must not make a pumping host spin until then.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(t.due - now).count();
        // Overdue timers clamp the wait to 0. For example, with timeoutMs 100 and a timer due in
        // 0.3 ms, left is 1, so poll waits 1 ms.
        waitMs = static_cast<int>(std::min<long long>(waitMs, std::max<long long>(left, 0)));
    }

    // Work on copies: a callback may change the registrations.
    const std::vector<Handler> handlers = mHandlers;
    std::vector<pollfd> fds;
    fds.reserve(handlers.size());
    for (const auto& h : handlers)
        fds.push_back(pollfd{h.fd, POLLIN, 0});

    int calls = 0;
    int ready = 0;
    // With descriptors, poll waits for them; without any, poll with no descriptors only sleeps,
    // and a zero wait skips the call.
    if (!fds.empty())
        ready = ::poll(fds.data(), fds.size(), waitMs);
    else if (waitMs > 0)
        ::poll(nullptr, 0, waitMs);

    if (ready > 0)
    {
        for (size_t i = 0; i < fds.size(); ++i)
        {
            // Hang-up and error count as ready too, so a handler also hears of a closed or failed
            // descriptor.
            if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0)
                continue;
            // Skips a pair that an earlier callback in this loop unregistered; the snapshot still
            // holds a reference to that handler, so the check cannot touch a freed object.
            if (!HasHandler(handlers[i].handler.get(), handlers[i].fd))
                continue;
            handlers[i].handler->onFDIsSet(handlers[i].fd);
            ++calls;
        }
    }

    const auto after = Clock::now();
    // Due timers are collected by id before any callback, because onTimer may add or erase entries
    // in mTimers. Timers registered during these callbacks are not in the list and wait for a
    // later pump.
    std::vector<unsigned long> dueIds;
    for (const auto& t : mTimers)
        if (t.due <= after)
            dueIds.push_back(t.id);
    for (unsigned long id : dueIds)
    {
        auto it = std::find_if(mTimers.begin(), mTimers.end(), [&](const Timer& t) { return t.id == id; });
        if (it == mTimers.end())
            continue; // unregistered by an earlier callback
        // The next due time is counted from now rather than from the old due time, so a late pump
        // makes one call and skips missed ticks instead of firing them in a burst.
        it->due = after + it->interval;
        // The local reference keeps the handler alive if its callback unregisters itself and
        // erases the entry.
        IPtr<ITimerHandler> handler = it->handler;
        handler->onTimer();
        ++mTimerCalls;
        ++calls;
    }
    return calls;
}
}
