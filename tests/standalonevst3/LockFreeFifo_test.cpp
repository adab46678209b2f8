/*
 * Checks the fixed-size ring. A ring of N slots holds N - 1 values, refuses a push when full and a
 * pop when empty, and keeps first-in first-out order as its indices wrap. It carries
 * ThreadSafeMessage parameter messages whole and moves values from one producer thread to one
 * consumer thread in order. ExpectHoldsExactly drives the single-thread checks for any capacity.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <thread>

#include "standalonevst3/src/LockFreeFifo.h"
#include "standalonevst3/src/ThreadSafeMessage.h"

using Velmaro::Standalone::ThreadSafeMessage;

namespace
{
// Fills the ring, checks the refusal and the order, twice so that the indices wrap.
template <typename Fifo>
void ExpectHoldsExactly(Fifo& fifo, int usable)
{
    // After the first round, both indices sit usable slots along a ring of usable + 1 slots. The
    // second round's pushes and pops therefore cross the end of the storage.
    for (int round = 0; round < 2; ++round)
    {
        EXPECT_TRUE(fifo.isEmpty());
        for (int i = 0; i < usable; ++i)
            ASSERT_TRUE(fifo.push(round * 10000 + i)) << "push " << i;
        EXPECT_FALSE(fifo.push(-1)) << "a full ring refuses";
        EXPECT_FALSE(fifo.isEmpty());
        int32_t value = 0;
        for (int i = 0; i < usable; ++i)
        {
            ASSERT_TRUE(fifo.pop(value));
            ASSERT_EQ(value, round * 10000 + i);
        }
        EXPECT_FALSE(fifo.pop(value)) << "an empty ring refuses";
    }
}
}

TEST(LockFreeFifo, RingsHoldOneLessThanTheirSlots)
{
    LockFreeFifo<int32_t, 2049> proxyRing;
    LockFreeFifo<int32_t, 17> controllerRing;
    LockFreeFifo<int32_t, 33> commandRing;
    // Checked at compile time: the slot count minus one.
    static_assert(LockFreeFifo<int32_t, 2049>::kUsable == 2048);
    static_assert(LockFreeFifo<int32_t, 17>::kUsable == 16);
    static_assert(LockFreeFifo<int32_t, 33>::kUsable == 32);
    ExpectHoldsExactly(proxyRing, 2048);
    ExpectHoldsExactly(controllerRing, 16);
    ExpectHoldsExactly(commandRing, 32);
}

TEST(LockFreeFifo, ControllerMessagesFitSixteen)
{
    LockFreeFifo<ThreadSafeMessage, 17> fifo;
    for (uint32_t i = 0; i < 16; ++i)
        ASSERT_TRUE(fifo.push(ThreadSafeMessage::SetParameter(100 + i, 0.5f + static_cast<float>(i) / 64.f)));
    EXPECT_FALSE(fifo.push(ThreadSafeMessage::SetParameter(999, 1.f)));
    ThreadSafeMessage message;
    for (uint32_t i = 0; i < 16; ++i)
    {
        ASSERT_TRUE(fifo.pop(message));
        EXPECT_EQ(message.mSize, 12u);
        EXPECT_EQ(message.Command(), ThreadSafeMessage::kSetParameter);
        EXPECT_EQ(message.ParamId(), 100 + i);
        EXPECT_EQ(message.Value(), 0.5f + static_cast<float>(i) / 64.f);
    }
}

TEST(ThreadSafeMessage, EmptyMessageHoldsNoCommand)
{
    // A default-built message reports command -1.
    EXPECT_EQ(ThreadSafeMessage{}.Command(), -1);
}

// One producer and one consumer at full speed: every value arrives once, in order (the thread sanitizer
// build checks the ordering of slot and index).
TEST(LockFreeFifo, CarriesValuesBetweenTwoThreadsInOrder)
{
    constexpr int32_t kCount = 200000;
    // 33 slots, 32 usable: small beside 200000 values. The producer keeps finding the ring full
    // and the consumer keeps finding it empty; each side yields when refused.
    LockFreeFifo<int32_t, 33> fifo;
    std::thread producer([&] {
        for (int32_t i = 0; i < kCount;)
        {
            if (fifo.push(i))
                ++i;
            else
                std::this_thread::yield();
        }
    });
    int32_t received = 0;
    int32_t outOfOrder = 0;
    int32_t value = 0;
    while (received < kCount)
    {
        if (fifo.pop(value))
            outOfOrder += value != received++ ? 1 : 0;
        else
            std::this_thread::yield();
    }
    producer.join();
    EXPECT_EQ(outOfOrder, 0);
    EXPECT_TRUE(fifo.isEmpty());
}
