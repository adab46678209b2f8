// The VST2 host in steady rendering: Process, with MIDI in, and the time, event and automation callbacks the
// plug-in raises from its processing, allocates nothing and waits on no lock. The test module works quietly
// (its journal would lock and allocate) and declares more channels than the AAX arrays have, so the scratch
// channels are in use too.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "Tessel/src/vst2/CFakeHostVST2.h"
#include "tests/Tessel/fake_vst2/FakeVst2Journal.h"
#include "tests/Tessel/support/RealtimeBlock.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestEnv.h"

using namespace AaxTest;

namespace
{
constexpr int32_t kSamples = 256;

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

        CountingOwner owner;
        CFakeHostVST2 host(&owner, path);
        ASSERT_NE(host.GetEffect(), nullptr);
        host.Init();

        FixedInput input{MidiPacket{0, 3, {0x90, 60, 100, 0}, true}, MidiPacket{64, 3, {0xB0, 7, 90, 0}, false},
                         MidiPacket{128, 3, {0x80, 60, 40, 0}, false}};
        CountingOutput output;
        RunningTransport transport;
        const RealtimeBlock io(shape.samples, &input, &output, &transport);
        const auto samples = static_cast<size_t>(shape.samples);

        // The first blocks resume the plug-in at the block's rate and touch everything once.
        constexpr int kWarmUpBlocks = 4;
        constexpr int kCountedBlocks = 200;
        const HookTally tally = CountBlocks(kWarmUpBlocks, kCountedBlocks, [&](bool counted) {
            ProcessBlock(host, io.context, counted);
            transport.position += shape.samples;
        });

        // It did render: the plug-in's pattern in its channels and silence in the others, its MIDI out (the
        // SysEx event left out) and automation once per slice, and the time of the block.
        const int slices = (shape.samples + CFakeHostVST2::kScratchFrames - 1) / CFakeHostVST2::kScratchFrames;
        constexpr int kBlocks = kWarmUpBlocks + kCountedBlocks;
        const int lastInSlice = (shape.samples - 1) % CFakeHostVST2::kScratchFrames;
        for (int c = 0; c < kOutputChannels; ++c)
        {
            const bool written = c < shape.outputs;
            EXPECT_EQ(io.outputs[c][5], written ? FakeVst2::PatternSample(c, 5) : 0.0F) << c;
            EXPECT_EQ(io.outputs[c][samples - 1], written ? FakeVst2::PatternSample(c, lastInSlice) : 0.0F) << c;
        }
        EXPECT_EQ(output.posted, 2 * kBlocks * slices);
        EXPECT_EQ(owner.automated, kBlocks * slices);
        EXPECT_EQ(host.GetTimeInfo().sampleRate, 48000.0);
        EXPECT_EQ(host.GetTimeInfo().samplePos, static_cast<double>(transport.position - shape.samples));

        plugin.SetQuiet(false);
        plugin.SetRaiseInProcess(0);
        host.Quit();

        ExpectNothingCounted(tally);
    }
    if (!LUMBRA_COUNTING_HOOKS)
        GTEST_SKIP() << "ran without counting: the sanitizer runtimes own the heap and lock entry points";
}

TEST(CFakeHostVST2RealtimeTest, CountingHooksSeeAnAllocationAndALockWait)
{
    ExpectHooksCount();
}
} // namespace
