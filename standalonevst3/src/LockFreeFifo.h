#pragma once
// A ring between one producer thread and one consumer thread. Neither side locks, waits or allocates: a push to
// a full ring and a pop from an empty one fail at once.

#include <array>
#include <atomic>
#include <cstdint>

// N slots, of which N - 1 hold elements (a full ring is told from an empty one by that free slot).
template <typename T, int N>
class LockFreeFifo
{
    static_assert(N >= 2, "a ring needs at least two slots");

public:
    static constexpr int kUsable = N - 1;

    // Producer only.
    bool push(const T& inValue)
    {
        const int32_t write = mWrite.load(std::memory_order_relaxed);
        const int32_t next = (write + 1) % N;
        if (next == mRead.load(std::memory_order_acquire))
            return false;
        mSlots[static_cast<size_t>(write)] = inValue;
        mWrite.store(next, std::memory_order_release);
        return true;
    }

    // Consumer only.
    bool pop(T& outValue)
    {
        const int32_t read = mRead.load(std::memory_order_relaxed);
        if (read == mWrite.load(std::memory_order_acquire))
            return false;
        outValue = mSlots[static_cast<size_t>(read)];
        mRead.store((read + 1) % N, std::memory_order_release);
        return true;
    }

    // Consumer only: the element the next pop would take, left in place.
    bool peek(T& outValue) const
    {
        const int32_t read = mRead.load(std::memory_order_relaxed);
        if (read == mWrite.load(std::memory_order_acquire))
            return false;
        outValue = mSlots[static_cast<size_t>(read)];
        return true;
    }

    bool isEmpty() const { return mRead.load(std::memory_order_acquire) == mWrite.load(std::memory_order_acquire); }

private:
    // Each index on a cache line of its own: the two threads do not invalidate each other's line on every step.
    alignas(64) std::atomic<int32_t> mWrite{0};
    alignas(64) std::atomic<int32_t> mRead{0};
    alignas(64) std::array<T, static_cast<size_t>(N)> mSlots{};
};
