#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace Velmaro::Platform
{
// A lock-free ring between exactly one producer thread and one consumer thread. The argument N is the number
// of entries it holds (no spare place to add for "full"). A push to a full ring and a pop from an empty one
// fail at once and change nothing; nothing allocates after construction, so either side may be the audio
// thread. The two running counts live on their own cache lines; an entry is written before the write count is
// published (release) and read before the read count is published.
template <typename T, std::size_t N>
class SpscRing
{
    // Entries are copied in and out as bytes: their places need no construction, and a copy cannot throw, lock
    // or allocate.
    static_assert(std::is_trivially_copyable<T>::value, "ring entries are copied as bytes");
    static_assert(N >= 1, "a ring holds at least one entry");
    static_assert(std::atomic<std::uint64_t>::is_always_lock_free, "the counts must be lock-free");

public:
    static constexpr std::size_t kCapacity = N;

    SpscRing() = default;
    SpscRing(const SpscRing&) = delete;
    SpscRing& operator=(const SpscRing&) = delete;

    // Producer side. False (nothing stored) when the ring is full.
    bool Push(const T& entry)
    {
        const std::uint64_t write = mWrite.load(std::memory_order_relaxed);
        if (write - mRead.load(std::memory_order_acquire) >= N)
            return false;
        std::memcpy(Place(write), &entry, kEntryBytes);
        mWrite.store(write + 1, std::memory_order_release);
        return true;
    }

    // Producer side: places that a push is sure to find free (the consumer only adds to them).
    std::size_t FreePlaces() const
    {
        const std::uint64_t write = mWrite.load(std::memory_order_relaxed);
        return N - static_cast<std::size_t>(write - mRead.load(std::memory_order_acquire));
    }

    // Consumer side. False (entry untouched) when the ring is empty.
    bool Pop(T& entry)
    {
        if (!Peek(entry))
            return false;
        mRead.store(mRead.load(std::memory_order_relaxed) + 1, std::memory_order_release);
        return true;
    }

    // Consumer side: the entry the next pop would take, left in place.
    bool Peek(T& entry) const
    {
        const std::uint64_t read = mRead.load(std::memory_order_relaxed);
        if (read == mWrite.load(std::memory_order_acquire))
            return false;
        std::memcpy(&entry, Place(read), kEntryBytes);
        return true;
    }

    // Either side; a snapshot.
    bool Empty() const { return mRead.load(std::memory_order_acquire) == mWrite.load(std::memory_order_acquire); }

    // Either side; a snapshot.
    std::size_t Size() const
    {
        const std::uint64_t read = mRead.load(std::memory_order_acquire);
        return static_cast<std::size_t>(mWrite.load(std::memory_order_acquire) - read);
    }

    // Only while neither side uses the ring.
    void Reset()
    {
        mRead.exchange(0);
        mWrite.exchange(0);
    }

private:
    // The entry's own size, also when T is a pointer.
    static constexpr std::size_t kEntryBytes = sizeof(T); // NOLINT(bugprone-sizeof-expression)

    unsigned char* Place(std::uint64_t count) { return mEntries + (count % N) * kEntryBytes; }
    const unsigned char* Place(std::uint64_t count) const { return mEntries + (count % N) * kEntryBytes; }

    // Running counts of entries pushed and popped; they never wrap in practice (64 bits).
    alignas(64) std::atomic<std::uint64_t> mWrite{0};
    alignas(64) std::atomic<std::uint64_t> mRead{0};
    alignas(64) unsigned char mEntries[N * kEntryBytes];
};
} // namespace Velmaro::Platform
