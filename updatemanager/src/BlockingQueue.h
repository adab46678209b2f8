#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>

namespace Velmaro::UpdateManager
{
// A double-ended queue guarded by a mutex, with a condition variable for the one waiting consumer.
// Threads: any number of producers and consumers. Pop waits without a bound: only the worker that owns the
// queue calls it, and its owner always posts a last task before joining it.
template <typename T>
class BlockingQueue
{
public:
    // Appends under the lock and wakes the waiting consumer.
    void Push(T value);
    // Waits until the queue is not empty, then removes and answers the front.
    T Pop();
    // Removes the front into `out` when there is one; answers whether it did.
    bool TryPop(T& out);
    // Whether the queue is empty (read under the lock).
    bool Empty() const;

private:
    mutable std::mutex mMutex;
    std::condition_variable mNotEmpty;
    std::deque<T> mItems;
};
} // namespace Velmaro::UpdateManager
