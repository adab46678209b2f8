// The VST2 host in steady rendering: Process, with MIDI in, and the time, event and automation callbacks the
// plug-in raises from its processing, allocates nothing and waits on no lock. The test module works quietly
// (its journal would lock and allocate) and declares more channels than the AAX arrays have, so the scratch
// channels are in use too.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Tessel/src/vst2/CFakeHostVST2.h"
#include "tests/Tessel/fake_vst2/FakeVst2Journal.h"
#include "tests/support/CountingHooks.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestEnv.h"

using namespace Velmaro::Aax;
using lumbra_test::CountedScope;
using lumbra_test::tAllocations;
using lumbra_test::tLockWaits;

namespace
{
constexpr int32_t kSamples = 256;
constexpr int kPacketsPerBlock = 3;

class Input : public IMidiNode
{
public:
    Input()
    {
        mPackets[0] = MidiPacket{0, 3, {0x90, 60, 100, 0}, true};
        mPackets[1] = MidiPacket{64, 3, {0xB0, 7, 90, 0}, false};
        mPackets[2] = MidiPacket{128, 3, {0x80, 60, 40, 0}, false};
        mStream.bufferSize = kPacketsPerBlock;
        mStream.buffer = mPackets;
    }
    MidiStream* GetNodeBuffer() override { return &mStream; }
    Result PostMIDIPacket(MidiPacket*) override { return kSuccess; }

private:
    MidiPacket mPackets[kPacketsPerBlock];
    MidiStream mStream;
};

// Counts what the plug-in sends; keeps nothing.
class Output : public IMidiNode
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

class Transport : public ITransportNode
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

class Owner : public IEffectServices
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

// A plug-in shape and block length: more channels than the AAX arrays (scratch channels), fewer (the AAX
// outputs it lacks are zeroed each block), and a block longer than the scratch channels (handed on in slices).
struct Shape
{
    int inputs;
    int outputs;
    int32_t samples;
};

TEST(CFakeHostVST2RealtimeTest, SteadyProcessAllocatesNothingAndWaitsOnNothing)
{
    // No category of the host is written: its lines cost nothing then (written lines are the logger's matter).
    const lumbra_test::TempFolder conf;
    lumbra_test::ReadLogConf(conf, "");
    const std::string path = lumbra_test::EnvPath("LUMBRA_FAKE_VST2");

    for (const Shape& shape : {Shape{4, kOutputChannels + 6, kSamples}, Shape{0, 2, kSamples},
                               Shape{2, 2, CFakeHostVST2::kScratchFrames + kSamples}})
    {
        SCOPED_TRACE(::testing::Message() << shape.inputs << " in, " << shape.outputs << " out, " << shape.samples);
        const FakeVst2::FakeVst2Module plugin(path);
        ASSERT_TRUE(plugin.IsOpen());
        plugin.Reset();
        plugin.SetIo(shape.inputs, shape.outputs);
        plugin.SetQuiet(true);
        plugin.SetRaiseInProcess(FakeVst2::kRaiseTime | FakeVst2::kRaiseEvents | FakeVst2::kRaiseAutomate);
        plugin.SetAutomate(3, 0.5F);

        Owner owner;
        CFakeHostVST2 host(&owner, path);
        ASSERT_NE(host.GetEffect(), nullptr);
        host.Init();

        Input input;
        Output output;
        Transport transport;
        float rate = 48000.0F;
        int32_t length = shape.samples;
        int32_t bypass = 0;
        void* slot = nullptr;
        const auto samples = static_cast<size_t>(shape.samples);
        std::vector<std::vector<float>> inBuffers(kInputChannels, std::vector<float>(samples, 0.25F));
        std::vector<std::vector<float>> outBuffers(kOutputChannels, std::vector<float>(samples, 9.0F));
        std::vector<float*> ins;
        std::vector<float*> outs;
        ins.reserve(inBuffers.size());
        outs.reserve(outBuffers.size());
        for (auto& b : inBuffers)
            ins.push_back(b.data());
        for (auto& b : outBuffers)
            outs.push_back(b.data());
        const AlgorithmContext context{&bypass,    &rate,       &input,  &output, &transport,
                                       ins.data(), outs.data(), &length, &slot};

        // The first blocks resume the plug-in at the block's rate and touch everything once.
        constexpr int kWarmUpBlocks = 4;
        constexpr int kCountedBlocks = 200;
        for (int i = 0; i < kWarmUpBlocks; ++i)
        {
            host.Process(&context);
            transport.position += shape.samples;
        }
        tAllocations = 0;
        tLockWaits = 0;
        for (int i = 0; i < kCountedBlocks; ++i)
        {
            {
                const CountedScope counted;
                host.Process(&context);
            }
            transport.position += shape.samples;
        }
        const int allocations = tAllocations;
        const int lockWaits = tLockWaits;

        // It did render: the plug-in's pattern in its channels and silence in the others, its MIDI out (the
        // SysEx event left out) and automation once per slice, and the time of the block.
        const int slices = (shape.samples + CFakeHostVST2::kScratchFrames - 1) / CFakeHostVST2::kScratchFrames;
        constexpr int kBlocks = kWarmUpBlocks + kCountedBlocks;
        const int lastInSlice = (shape.samples - 1) % CFakeHostVST2::kScratchFrames;
        for (int c = 0; c < kOutputChannels; ++c)
        {
            const bool written = c < shape.outputs;
            EXPECT_EQ(outBuffers[c][5], written ? FakeVst2::PatternSample(c, 5) : 0.0F) << c;
            EXPECT_EQ(outBuffers[c][samples - 1], written ? FakeVst2::PatternSample(c, lastInSlice) : 0.0F) << c;
        }
        EXPECT_EQ(output.posted, 2 * kBlocks * slices);
        EXPECT_EQ(owner.automated, kBlocks * slices);
        EXPECT_EQ(host.GetTimeInfo().sampleRate, 48000.0);
        EXPECT_EQ(host.GetTimeInfo().samplePos, static_cast<double>(transport.position - shape.samples));

        plugin.SetQuiet(false);
        plugin.SetRaiseInProcess(0);
        host.Quit();

        if (LUMBRA_COUNTING_HOOKS)
        {
            EXPECT_EQ(allocations, 0);
            EXPECT_EQ(lockWaits, 0);
        }
    }
    if (!LUMBRA_COUNTING_HOOKS)
        GTEST_SKIP() << "ran without counting: the sanitizer runtimes own the heap and lock entry points";
}

TEST(CFakeHostVST2RealtimeTest, CountingHooksSeeAnAllocationAndALockWait)
{
    if (!LUMBRA_COUNTING_HOOKS)
        GTEST_SKIP() << "the sanitizer runtimes own the heap and lock entry points";
    const lumbra_test::HookCounts counts = lumbra_test::CountAVectorAndALock();
    EXPECT_GE(counts.allocations, 2);
    EXPECT_EQ(counts.lockWaits, 1);
}
} // namespace
