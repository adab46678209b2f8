// The audio streamer in steady processing: the audio thread (and the MIDI input thread handing messages over)
// allocates nothing and waits on no lock, as the counting hooks of tests/support/CountingHooks.h see it.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <juce_events/juce_events.h>

#include "standalonevst3/src/HostStreamer.h"
#include "tests/standalonevst3/support/StreamerSession.h"
#include "tests/support/CountingHooks.h"
#include "tests/support/TestEnv.h"

namespace
{
using lumbra_test::CountedScope;
using lumbra_test::tAllocations;
using lumbra_test::tLockWaits;
using streamer_test::DeviceOutputs;
using streamer_test::FakeInput;
using Velmaro::Standalone::HostStreamer;

constexpr int kSamples = 256;

TEST(HostStreamerRealtimeTest, CountingHooksSeeAnAllocationAndALockWait)
{
    if (!LUMBRA_COUNTING_HOOKS)
        GTEST_SKIP() << "the sanitizer runtimes own the heap and lock entry points";
    const lumbra_test::HookCounts counts = lumbra_test::CountAVectorAndALock();
    EXPECT_GE(counts.allocations, 2);
    EXPECT_EQ(counts.lockWaits, 1);
}

TEST(HostStreamerRealtimeTest, SteadyProcessingWithMidiAllocatesNothingAndWaitsOnNothing)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    streamer_test::HostedPlugin host;
    std::string error;
    ASSERT_TRUE(host.Load(lumbra_test::EnvPath(streamer_test::kBundleVariable), error)) << error;
    const RecordingFixture::RecordingModule& recording = host.Recording();
    // The processor's journal locks and allocates: it stays quiet here, as a real plug-in would.
    recording.SetProcessMode(RecordingFixture::kProcessQuiet);
    recording.SetMidiMapping(0, 1, 0);
    recording.SetMidiMapping(0, 7, 1);
    recording.SetMidiMapping(0, 128, 2);
    recording.SetMidiMapping(0, 129, 3);
    host.Plugin()->RefreshMidiMapping();

    HostStreamer streamer;
    ASSERT_TRUE(streamer.AddMidiInput(FakeInput(0)));
    ASSERT_TRUE(streamer.AddMidiInput(FakeInput(1)));
    streamer.SetDeviceRecord(streamer_test::Record("Test Output", 48000.0, kSamples));
    streamer.SetPluginToConnect(host.Plugin());
    streamer.PostCommand(HostStreamer::kConnect);

    // Every kind of message the streamer converts or drops.
    const std::vector<juce::MidiMessage> messages = {
        juce::MidiMessage(0x90, 60, 100), juce::MidiMessage(0x80, 60, 0), juce::MidiMessage(0x90, 61, 0),
        juce::MidiMessage(0xA0, 61, 90),  juce::MidiMessage(0xB0, 1, 64), juce::MidiMessage(0xB0, 33, 5),
        juce::MidiMessage(0xB0, 7, 100),  juce::MidiMessage(0xB0, 9, 1),  juce::MidiMessage(0xD0, 40),
        juce::MidiMessage(0xE0, 0, 64),   juce::MidiMessage(0xC0, 3),     juce::MidiMessage(0xF2, 1, 2),
    };
    constexpr int kWarmUpBlocks = 20;
    constexpr int kCountedBlocks = 2000;
    std::atomic<int> blocks{0};
    std::atomic<bool> midiDone{false};
    std::atomic<int> audioAllocations{-1};
    std::atomic<int> audioLockWaits{-1};
    std::atomic<int> midiAllocations{-1};
    std::atomic<int> midiLockWaits{-1};

    std::thread audio([&] {
        DeviceOutputs outputs(2, kSamples);
        // The connecting block and a few with MIDI set everything up (and the logger's first use). These
        // messages come from an input of their own: each input has one thread.
        for (int i = 0; i < kWarmUpBlocks; ++i)
        {
            for (const juce::MidiMessage& message : messages)
                streamer.handleIncomingMidiMessage(FakeInput(1), message);
            outputs.RunBlock(streamer, kSamples);
        }
        blocks = kWarmUpBlocks;
        tAllocations = 0;
        tLockWaits = 0;
        for (int i = 0; i < kCountedBlocks; ++i)
        {
            {
                const CountedScope counted;
                outputs.RunBlock(streamer, kSamples);
            }
            blocks.fetch_add(1);
            if (midiDone.load() && i > kCountedBlocks / 2)
                break;
        }
        audioAllocations = tAllocations;
        audioLockWaits = tLockWaits;
    });

    // The MIDI input thread: hands messages over while the blocks run.
    std::thread midi([&] {
        tAllocations = 0;
        tLockWaits = 0;
        for (int round = 0; round < 200; ++round)
        {
            for (const juce::MidiMessage& message : messages)
            {
                const CountedScope counted;
                streamer.handleIncomingMidiMessage(FakeInput(0), message);
            }
            std::this_thread::yield();
        }
        midiAllocations = tAllocations;
        midiLockWaits = tLockWaits;
        midiDone = true;
    });
    midi.join();
    audio.join();

    EXPECT_TRUE(streamer.IsConnected());
    EXPECT_GT(blocks.load(), kWarmUpBlocks + kCountedBlocks / 2);
    if (!LUMBRA_COUNTING_HOOKS)
        GTEST_SKIP() << "ran without counting: the sanitizer runtimes own the heap and lock entry points";
    EXPECT_EQ(audioAllocations.load(), 0);
    EXPECT_EQ(audioLockWaits.load(), 0);
    EXPECT_EQ(midiAllocations.load(), 0);
    EXPECT_EQ(midiLockWaits.load(), 0);
}
}
