/*
 * Checks that a ThreadSafeMessage built by SetParameter comes out of an SpscRing with its command,
 * parameter id and value intact, and that a default-built message reports no command.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/SpscRing.h"
#include "standalonevst3/src/ThreadSafeMessage.h"

using Velmaro::Standalone::ThreadSafeMessage;

// The audio thread's controller edits travel as bytes through a ring: each keeps its command, id and value.
TEST(ThreadSafeMessage, SetParameterSurvivesTheRing)
{
    Velmaro::Platform::SpscRing<ThreadSafeMessage, 16> ring;
    for (uint32_t i = 0; i < 16; ++i)
        ASSERT_TRUE(ring.Push(ThreadSafeMessage::SetParameter(100 + i, 0.5f + static_cast<float>(i) / 64.f)));
    // The ring takes 16 messages; a seventeenth push while none has been popped is refused rather
    // than overwriting one.
    EXPECT_FALSE(ring.Push(ThreadSafeMessage::SetParameter(999, 1.f)));
    ThreadSafeMessage message;
    for (uint32_t i = 0; i < 16; ++i)
    {
        ASSERT_TRUE(ring.Pop(message));
        EXPECT_EQ(message.mSize, 12u);
        EXPECT_EQ(message.Command(), ThreadSafeMessage::kSetParameter);
        EXPECT_EQ(message.ParamId(), 100 + i);
        // Exact float equality holds because the value travels as bytes and is never recomputed.
        EXPECT_EQ(message.Value(), 0.5f + static_cast<float>(i) / 64.f);
    }
}

TEST(ThreadSafeMessage, EmptyMessageHoldsNoCommand)
{
    // -1 is the command of a message that was never filled.
    EXPECT_EQ(ThreadSafeMessage{}.Command(), -1);
}
