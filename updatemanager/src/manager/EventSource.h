#pragma once

#include <set>
#include <string>

namespace Velmaro::UpdateManager
{
// Fired after a status computation pass; carries nothing.
struct ProductListChangedEvent
{
};

// Fired when a product is first added, when its status changes during a tick, on every tick while its status
// is 9, and when its installer came back from the install thread.
struct ProductChangedEvent
{
    std::string sku;
};

// Fired on every tick while a download runs (progress as the downloader reports it, 0..1) and once when it
// completes (progress 100.0, complete true).
struct DownloadProgressEvent
{
    std::string sku;
    double progress = 0.0;
    bool complete = false;
};

template <typename E>
class IEventListener
{
public:
    virtual ~IEventListener() = default;
    virtual void HandleEvent(const E& event) = 0;
};

// Synchronous fan-out of one event type. Threads: one thread (the update manager's owner) adds, removes and
// fires. Firing calls every registered listener once, in set order, on the caller's thread; it walks a copy
// of the set and skips a listener removed by an earlier handler of the same firing, so handlers may add or
// remove listeners (themselves included). Null pointers are never added. Exceptions from a handler pass to
// the caller of the firing operation (the window's callbacks catch them).
template <typename E>
class EventSource
{
public:
    virtual ~EventSource() = default;

    void AddListener(IEventListener<E>* listener);
    void RemoveListener(IEventListener<E>* listener);

protected:
    void Fire(const E& event);

private:
    std::set<IEventListener<E>*> mListeners;
};

// Defined in EventSource.cpp for exactly these three event types.
extern template class EventSource<ProductListChangedEvent>;
extern template class EventSource<ProductChangedEvent>;
extern template class EventSource<DownloadProgressEvent>;
} // namespace Velmaro::UpdateManager
