#include "updatemanager/src/manager/EventSource.h"

#include <vector>

namespace Velmaro::UpdateManager
{
template <typename E>
void EventSource<E>::AddListener(IEventListener<E>* listener)
{
    if (listener != nullptr)
        mListeners.insert(listener);
}

template <typename E>
void EventSource<E>::RemoveListener(IEventListener<E>* listener)
{
    mListeners.erase(listener);
}

template <typename E>
void EventSource<E>::Fire(const E& event)
{
    // Handlers may add or remove listeners (the window removes itself when it closes): walk a copy, and skip a
    // listener that an earlier handler of this firing removed, since it may already be destroyed.
    const std::vector<IEventListener<E>*> listeners(mListeners.begin(), mListeners.end());
    for (IEventListener<E>* listener : listeners)
    {
        if (mListeners.count(listener) != 0)
            listener->HandleEvent(event);
    }
}

// The three sources of the update manager; no other event type exists.
template class EventSource<ProductListChangedEvent>;
template class EventSource<ProductChangedEvent>;
template class EventSource<DownloadProgressEvent>;
} // namespace Velmaro::UpdateManager
