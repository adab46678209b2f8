// The single-producer, single-consumer ring: it holds exactly its capacity, keeps order across the wrap,
// refuses at the full and empty edges without changing anything, and carries whole entries between two threads.

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <thread>

#include "platform/SpscRing.h"

namespace
{
using Velmaro::Platform::SpscRing;

// Fills and drains the ring several times, each round starting one place further on, so that the full and
// empty edges fall on every place of the ring.
template <std::size_t N>
void ExpectHoldsExactly()
{
    SCOPED_TRACE(N);
    SpscRing<int, N> ring;
    static_assert(SpscRing<int, N>::kCapacity == N);
    int value = -7;
    EXPECT_TRUE(ring.Empty());
    EXPECT_FALSE(ring.Pop(value));
    EXPECT_FALSE(ring.Peek(value));
    EXPECT_EQ(value, -7) << "a refused pop leaves the entry alone";
    int next = 0;
    for (std::size_t round = 0; round < N + 2; ++round)
    {
        const int first = next;
        for (std::size_t i = 0; i < N; ++i)
        {
            EXPECT_EQ(ring.FreePlaces(), N - i);
            ASSERT_TRUE(ring.Push(next++)) << "push " << i << " of round " << round;
        }
        EXPECT_EQ(ring.Size(), N);
        EXPECT_EQ(ring.FreePlaces(), 0U);
        EXPECT_FALSE(ring.Push(-1)) << "a full ring refuses";
        ASSERT_TRUE(ring.Peek(value));
        EXPECT_EQ(value, first) << "peek leaves the entry in place";
        for (int expected = first; expected < next; ++expected)
        {
            ASSERT_TRUE(ring.Pop(value));
            ASSERT_EQ(value, expected);
        }
        EXPECT_TRUE(ring.Empty());
        EXPECT_FALSE(ring.Pop(value));
        // One more through the ring moves the next round's start on by one place.
        ASSERT_TRUE(ring.Push(next));
        ASSERT_TRUE(ring.Pop(value));
        ASSERT_EQ(value, next++);
    }
    ASSERT_TRUE(ring.Push(1));
    ring.Reset();
    EXPECT_TRUE(ring.Empty());
    EXPECT_EQ(ring.FreePlaces(), N);
}

TEST(SpscRing, HoldsExactlyItsCapacityInOrderAcrossTheWrap)
{
    ExpectHoldsExactly<1>();
    ExpectHoldsExactly<2>();
    ExpectHoldsExactly<7>();
    ExpectHoldsExactly<32>();
    ExpectHoldsExactly<33>();
}

// An entry wider than one word: a torn copy or an entry read before it was written breaks the check.
struct Entry
{
    std::uint64_t sequence = 0;
    std::uint64_t check = 0;
    std::uint32_t tail[6] = {};
};

Entry MakeEntry(std::uint64_t sequence)
{
    Entry entry;
    entry.sequence = sequence;
    entry.check = ~sequence;
    for (std::uint32_t& t : entry.tail)
        t = static_cast<std::uint32_t>(sequence * 2654435761U);
    return entry;
}

bool Whole(const Entry& entry)
{
    const Entry expected = MakeEntry(entry.sequence);
    if (entry.check != expected.check)
        return false;
    for (std::size_t i = 0; i < 6; ++i)
        if (entry.tail[i] != expected.tail[i])
            return false;
    return true;
}

// One producer and one consumer at full speed through a small ring, so that both edges and the wrap are met
// all the time: every entry arrives once, whole and in order, and a free place the producer was told of is
// always there. The thread sanitizer build checks the ordering of entry and counts. The count stays small: on a
// loaded machine each hand-over of a full ring can cost the yielding thread a whole time slice.
TEST(SpscRing, CarriesEntriesBetweenTwoThreadsInOrder)
{
    constexpr std::uint64_t kCount = 2000;
    SpscRing<Entry, 7> ring;
    std::atomic<bool> producerDone{false};
    std::uint64_t promisedButRefused = 0;
    std::thread producer([&] {
        for (std::uint64_t i = 0; i < kCount;)
        {
            const std::size_t free = ring.FreePlaces();
            if (free == 0)
            {
                std::this_thread::yield();
                continue;
            }
            for (std::size_t k = 0; k < free && i < kCount; ++k, ++i)
                promisedButRefused += ring.Push(MakeEntry(i)) ? 0 : 1;
        }
        producerDone.store(true, std::memory_order_release);
    });
    std::uint64_t received = 0;
    std::uint64_t outOfOrder = 0;
    std::uint64_t torn = 0;
    Entry entry;
    Entry peeked;
    // Ends once every entry came, or the producer is done and nothing is left (a lost entry then fails below).
    while (received < kCount)
    {
        const bool done = producerDone.load(std::memory_order_acquire);
        if (ring.Peek(peeked) && ring.Pop(entry))
        {
            outOfOrder += entry.sequence != received || peeked.sequence != entry.sequence ? 1 : 0;
            torn += Whole(entry) ? 0 : 1;
            ++received;
        }
        else if (done)
            break;
        else
            std::this_thread::yield();
    }
    producer.join();
    EXPECT_EQ(promisedButRefused, 0U);
    EXPECT_EQ(received, kCount);
    EXPECT_EQ(outOfOrder, 0U);
    EXPECT_EQ(torn, 0U);
    EXPECT_TRUE(ring.Empty());
}
} // namespace
