// The VST3 host in steady rendering: Process, with MIDI notes, controllers, pitch bend and program changes in
// every block, and blocks longer than the announced maximum (handed on in slices), allocates nothing and waits
// on no lock. The test module works quietly (its journal would lock and allocate); the timer is ticked by hand
// between blocks, as its own thread would, and a parameter change is queued from outside before each block.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "Tessel/src/vst3/CFakeHostVST3.h"
#include "Tessel/src/vst3/CVST3Loader.h"
#include "platform/vst3/HostTimer.h"
#include "tests/Tessel/fake_vst3/FakeVst3Journal.h"
#include "tests/Tessel/support/RealtimeBlock.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestEnv.h"

using namespace AaxTest;

namespace
{
constexpr uint8_t kCcValue = 90;

// A bundle and a block length: one slice, four slices, and a last short slice on the one-object variant.
struct Shape
{
    const char* bundle;
    int32_t samples;
};

TEST(CFakeHostVST3RealtimeTest, SteadyProcessAllocatesNothingAndWaitsOnNothing)
{
    // No category of the host is written: its lines cost nothing then (written lines are the logger's matter).
    const lumbra_test::TempFolder conf;
    lumbra_test::ReadLogConf(conf, "");
    const Steinberg::Vst::ScopedManualTimers manualTimers;

    for (const Shape& shape : {Shape{"LUMBRA_FAKE_VST3_BUNDLE", CVST3Loader::kMaxBlockSize},
                               Shape{"LUMBRA_FAKE_VST3_BUNDLE", 4 * CVST3Loader::kMaxBlockSize},
                               Shape{"LUMBRA_FAKE_VST3_SINGLE_BUNDLE", 1000}})
    {
        SCOPED_TRACE(::testing::Message() << shape.bundle << ", " << shape.samples);
        const std::string bundle = lumbra_test::EnvPath(shape.bundle);
        const FakeVst3::FakeVst3Module plugin(FakeVst3::ModuleFile(bundle));
        ASSERT_TRUE(plugin.IsOpen());
        plugin.Reset();
        plugin.SetQuiet(true);

        CountingOwner owner;
        CFakeHostVST3 host(&owner, bundle);
        host.Init();
        host.SetupProcessing();
        CVST3Loader* loader = host.GetLoader();
        ASSERT_NE(loader, nullptr);
        ASSERT_TRUE(loader->IsInitOk());

        FixedInput input{MidiPacket{0, 3, {0x90, 60, 100, 0}, true},
                         MidiPacket{16, 3, {0xB0, FakeVst3::kCcVolume, kCcValue, 0}, false},
                         MidiPacket{32, 3, {0xE0, 0x00, 0x40, 0}, false},
                         MidiPacket{48, 2, {0xC0, 5, 0, 0}, false},
                         MidiPacket{64, 3, {0xD0, 64, 0, 0}, false},
                         MidiPacket{128, 3, {0x80, 60, 40, 0}, false}};
        RunningTransport transport;
        const RealtimeBlock io(shape.samples, &input, nullptr, &transport);
        const auto samples = static_cast<size_t>(shape.samples);

        // The first blocks start processing and touch everything once.
        constexpr int kWarmUpBlocks = 4;
        constexpr int kCountedBlocks = 200;
        const HookTally tally = CountBlocks(kWarmUpBlocks, kCountedBlocks, [&](bool counted) {
            host.AddInputChangeForProcessing(FakeVst3::kGain, 0.125);
            ProcessBlock(host, io.context, counted);
            loader->TickTimer();
            transport.position += shape.samples;
        });

        // It did render: the plug-in's pattern on the main pair, the stems zeroed, every slice processed, the
        // changes at the processor and the controller.
        constexpr int kBlocks = kWarmUpBlocks + kCountedBlocks;
        const int slices = (shape.samples + CVST3Loader::kMaxBlockSize - 1) / CVST3Loader::kMaxBlockSize;
        for (int c = 0; c < kOutputChannels; ++c)
            for (size_t i : {size_t{5}, samples - 1})
                EXPECT_EQ(io.outputs[c][i], c < 2 ? FakeVst3::PatternSample(0, c, static_cast<int>(i)) : 0.0F)
                    << c << " " << i;
        EXPECT_EQ(plugin.ProcessCount(), kBlocks * slices);
        EXPECT_GE(plugin.ProcessedPoints(), kBlocks);
        EXPECT_DOUBLE_EQ(plugin.ParameterValue(FakeVst3::kVolume), kCcValue / 127.0);
        EXPECT_DOUBLE_EQ(plugin.ParameterValue(FakeVst3::kGain), 0.125);

        plugin.SetQuiet(false);
        host.Quit();
        EXPECT_EQ(plugin.LiveObjects(), 0);

        ExpectNothingCounted(tally);
    }
    if (!LUMBRA_COUNTING_HOOKS)
        GTEST_SKIP() << "ran without counting: the sanitizer runtimes own the heap and lock entry points";
}

TEST(CFakeHostVST3RealtimeTest, CountingHooksSeeAnAllocationAndALockWait)
{
    ExpectHooksCount();
}
} // namespace
