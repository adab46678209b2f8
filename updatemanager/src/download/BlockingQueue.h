#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <utility>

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

template <typename T>
void BlockingQueue<T>::Push(T value)
{
    {
        const std::lock_guard<std::mutex> lock(mMutex);
        mItems.push_back(std::move(value));
    }
    mNotEmpty.notify_one();
}

template <typename T>
T BlockingQueue<T>::Pop()
{
    std::unique_lock<std::mutex> lock(mMutex);
    mNotEmpty.wait(lock, [this] { return !mItems.empty(); });
    T value = std::move(mItems.front());
    mItems.pop_front();
    return value;
}

template <typename T>
bool BlockingQueue<T>::TryPop(T& out)
{
    const std::lock_guard<std::mutex> lock(mMutex);
    if (mItems.empty())
        return false;
    out = std::move(mItems.front());
    mItems.pop_front();
    return true;
}

template <typename T>
bool BlockingQueue<T>::Empty() const
{
    const std::lock_guard<std::mutex> lock(mMutex);
    return mItems.empty();
}
} // namespace Velmaro::UpdateManager
