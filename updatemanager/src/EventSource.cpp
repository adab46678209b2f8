#include "updatemanager/src/EventSource.h"

namespace Velmaro::UpdateManager
{
template <typename E>
void EventSource<E>::AddListener(IEventListener<E>* listener)
{
}

template <typename E>
void EventSource<E>::RemoveListener(IEventListener<E>* listener)
{
}

template <typename E>
void EventSource<E>::Fire(const E& event)
{
}

// The three sources of the update manager; no other event type exists.
template class EventSource<ProductListChangedEvent>;
template class EventSource<ProductChangedEvent>;
template class EventSource<DownloadProgressEvent>;
} // namespace Velmaro::UpdateManager
