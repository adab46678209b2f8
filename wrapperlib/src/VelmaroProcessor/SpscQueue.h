#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace Velmaro::WrapperLib
{
// A lock-free ring of fixed capacity between exactly one producer thread and one consumer thread.
// It has N + 1 places so that "full" and "empty" differ; a full ring refuses the push and changes
// nothing. The two indexes live on their own cache lines; entries are written before the write index
// is published and read before the read index is published.
template <typename T, std::size_t N>
class SpscQueue
{
    // Entries are copied in and out as bytes: their places need no construction.
    static_assert(std::is_trivially_copyable<T>::value, "queue entries are copied as bytes");

public:
    static constexpr std::size_t kCapacity = N;

    SpscQueue() = default;
    SpscQueue(const SpscQueue&) = delete;
    SpscQueue& operator=(const SpscQueue&) = delete;

    // Producer side.
    bool Push(const T& entry)
    {
        const std::uint64_t write = mWrite.load(std::memory_order_relaxed);
        const std::uint64_t next = Next(write);
        if (next == mRead.load(std::memory_order_acquire))
            return false;
        std::memcpy(mEntries + write * sizeof(T), &entry, sizeof(T));
        mWrite.store(next, std::memory_order_release);
        return true;
    }

    // Producer side: places that a push is sure to find free (the consumer only adds to them).
    std::size_t FreePlaces() const
    {
        const std::uint64_t write = mWrite.load(std::memory_order_relaxed);
        const std::uint64_t read = mRead.load(std::memory_order_acquire);
        return N - Used(read, write);
    }

    // Consumer side.
    bool Pop(T& entry)
    {
        const std::uint64_t read = mRead.load(std::memory_order_relaxed);
        if (read == mWrite.load(std::memory_order_acquire))
            return false;
        std::memcpy(&entry, mEntries + read * sizeof(T), sizeof(T));
        mRead.store(Next(read), std::memory_order_release);
        return true;
    }

    // Consumer side.
    bool Empty() const { return mRead.load(std::memory_order_relaxed) == mWrite.load(std::memory_order_acquire); }

    // Either side; a snapshot.
    std::size_t Size() const
    {
        return Used(mRead.load(std::memory_order_acquire), mWrite.load(std::memory_order_acquire));
    }

    // Only while neither side uses the ring.
    void Reset()
    {
        mRead.exchange(0);
        mWrite.exchange(0);
    }

private:
    static constexpr std::uint64_t kPlaces = N + 1;

    static std::uint64_t Next(std::uint64_t index) { return index + 1 == kPlaces ? 0 : index + 1; }
    static std::size_t Used(std::uint64_t read, std::uint64_t write)
    {
        return static_cast<std::size_t>(write >= read ? write - read : write + kPlaces - read);
    }

    alignas(64) std::atomic<std::uint64_t> mWrite{0};
    alignas(64) std::atomic<std::uint64_t> mRead{0};
    alignas(64) unsigned char mEntries[kPlaces * sizeof(T)];
};
}
