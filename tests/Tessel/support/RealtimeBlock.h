#pragma once
// The AAX host's side for the plug-in hosts' steady rendering tests: nodes and an owner that allocate nothing
// and take no lock, a block on them, and the counting of what steady rendering allocates and waits on.

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>

#include "platform/aax/AlgorithmContext.h"
#include "platform/aax/EffectServices.h"
#include "tests/Tessel/support/AaxTestHost.h"
#include "tests/support/CountingHooks.h"

namespace AaxTest
{
using namespace Velmaro::Aax;

// Hands the same packets every block.
class FixedInput : public IMidiNode
{
public:
    static constexpr uint32_t kMaxPackets = 8;

    FixedInput(std::initializer_list<MidiPacket> packets)
    {
        for (const MidiPacket& packet : packets)
            if (mStream.bufferSize < kMaxPackets)
                mPackets[mStream.bufferSize++] = packet;
        mStream.buffer = mPackets;
    }
    FixedInput(const FixedInput&) = delete;
    FixedInput& operator=(const FixedInput&) = delete;

    MidiStream* GetNodeBuffer() override { return &mStream; }
    Result PostMIDIPacket(MidiPacket*) override { return kSuccess; }

private:
    MidiPacket mPackets[kMaxPackets];
    MidiStream mStream;
};

// Counts what the plug-in sends; keeps nothing.
class CountingOutput : public IMidiNode
{
public:
    MidiStream* GetNodeBuffer() override { return nullptr; }
    Result PostMIDIPacket(MidiPacket* packet) override
    {
        posted += packet != nullptr ? 1 : 0;
        return kSuccess;
    }
    int posted = 0;
};

// Playing at 120 in 4/4 from position, in samples (two ticks a sample).
class RunningTransport : public ITransportNode
{
public:
    Result GetCurrentTempo(double* tempo) const override
    {
        *tempo = 120.0;
        return kSuccess;
    }
    Result GetCurrentMeter(int32_t* numerator, int32_t* denominator) const override
    {
        *numerator = 4;
        *denominator = 4;
        return kSuccess;
    }
    Result GetCurrentTickPosition(int64_t* ticks) const override
    {
        *ticks = position * 2;
        return kSuccess;
    }
    Result GetCurrentNativeSampleLocation(int64_t* location) const override
    {
        *location = position;
        return kSuccess;
    }
    Result IsTransportPlaying(bool* playing) const override
    {
        *playing = true;
        return kSuccess;
    }
    int64_t position = 0;
};

// Counts the automation it is told of.
class CountingOwner : public IEffectServices
{
public:
    Result SetParameterNormalizedValue(ParamID, double) override
    {
        ++automated;
        return kSuccess;
    }
    Result TouchParameter(ParamID) override { return kSuccess; }
    Result ReleaseParameter(ParamID) override { return kSuccess; }
    IController* Controller() override { return nullptr; }
    int automated = 0;
};

// A block of samples at 48 kHz on the given nodes (output may be null): inputs at 0.25, outputs at 9 until the
// host writes them.
class RealtimeBlock : public Block
{
public:
    RealtimeBlock(int32_t samples, IMidiNode* input, IMidiNode* output, ITransportNode* transport) : Block(samples)
    {
        context.midiInput = input;
        context.midiOutput = output;
        context.transport = transport;
        for (auto& channel : inputs)
            channel.assign(channel.size(), 0.25F);
        FillOutputs(9.0F);
    }
};

// What the counted blocks allocated and waited on.
struct HookTally
{
    int allocations = 0;
    int lockWaits = 0;
};

// Processes one block, counted or not.
template <typename Host>
void ProcessBlock(Host& host, const AlgorithmContext& context, bool counted)
{
    if (counted)
    {
        const lumbra_test::CountedScope scope;
        host.Process(&context);
    }
    else
    {
        host.Process(&context);
    }
}

// Runs warmUp blocks, then counted blocks under the hooks; runBlock(counted) renders one block.
template <typename RunBlock>
HookTally CountBlocks(int warmUp, int counted, RunBlock&& runBlock)
{
    for (int i = 0; i < warmUp; ++i)
        runBlock(false);
    lumbra_test::tAllocations = 0;
    lumbra_test::tLockWaits = 0;
    for (int i = 0; i < counted; ++i)
        runBlock(true);
    return HookTally{lumbra_test::tAllocations, lumbra_test::tLockWaits};
}

// Nothing allocated, no lock waited on (only seen where the hooks count).
inline void ExpectNothingCounted(const HookTally& tally)
{
    if (LUMBRA_COUNTING_HOOKS)
    {
        EXPECT_EQ(tally.allocations, 0);
        EXPECT_EQ(tally.lockWaits, 0);
    }
}

// The hooks of this program do count: a vector and a lock are seen.
inline void ExpectHooksCount()
{
    if (!LUMBRA_COUNTING_HOOKS)
        GTEST_SKIP() << "the sanitizer runtimes own the heap and lock entry points";
    const lumbra_test::HookCounts counts = lumbra_test::CountAVectorAndALock();
    EXPECT_GE(counts.allocations, 2);
    EXPECT_EQ(counts.lockWaits, 1);
}
} // namespace AaxTest
