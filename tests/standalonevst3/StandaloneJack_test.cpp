// JACK runs against a dummy-backend server of each test's own: the test harness itself, the UI framework's
// device manager playing into the test's recording client, and the standalone program's device manager running
// the real plug-in from "standalone.pref".

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include "standalonevst3/src/HostIOManager.h"
#include "standalonevst3/src/NullAudioDevice.h"
#include "tests/standalonevst3/support/HostedLumbra.h"
#include "tests/standalonevst3/support/JackServer.h"
#include "tests/standalonevst3/support/StandalonePreferences.h"
#include "tests/standalonevst3/support/TestMidiInput.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestEnv.h"

using lumbra_test::JackRecorder;
using lumbra_test::JackServer;
using Velmaro::Standalone::HostIOManager;

namespace
{
// The servers' period: a long one (about 85 ms at 48 kHz), so that the clients of a busy machine still end their
// cycles in time (the dummy backend keeps real time; a cycle a client misses is an xrun).
constexpr int kPeriod = 4096;

// A sine of fixed frequency and level on every output channel.
class SineCallback : public juce::AudioIODeviceCallback
{
public:
    static constexpr double kFrequency = 1000.0;
    static constexpr float kLevel = 0.25f;

    void audioDeviceIOCallbackWithContext(const float* const*, int, float* const* inOutputs, int inOutputCount,
                                          int inSamples, const juce::AudioIODeviceCallbackContext&) override
    {
        const double step = 2.0 * juce::MathConstants<double>::pi * kFrequency / mRate;
        for (int i = 0; i < inSamples; ++i)
        {
            const auto value = static_cast<float>(kLevel * std::sin(mPhase));
            mPhase += step;
            for (int channel = 0; channel < inOutputCount; ++channel)
                inOutputs[channel][i] = value;
        }
        mPhase = std::fmod(mPhase, 2.0 * juce::MathConstants<double>::pi);
        mCalls.fetch_add(1);
    }
    void audioDeviceAboutToStart(juce::AudioIODevice* inDevice) override { mRate = inDevice->getCurrentSampleRate(); }
    void audioDeviceStopped() override {}

    double mRate = 48000.0;
    double mPhase = 0.0;
    std::atomic<int> mCalls{0};
};

// The frequency from the median distance between rising zero crossings: a cycle the server dropped on a busy
// machine leaves a gap, which moves the median no more than one outlier does.
double Frequency(const std::vector<float>& inSamples, double inRate)
{
    std::vector<size_t> periods;
    size_t last = 0;
    for (size_t i = 1; i < inSamples.size(); ++i)
    {
        if (inSamples[i - 1] < 0.0f && inSamples[i] >= 0.0f)
        {
            if (last > 0)
                periods.push_back(i - last);
            last = i;
        }
    }
    if (periods.empty())
        return 0.0;
    std::nth_element(periods.begin(), periods.begin() + static_cast<std::ptrdiff_t>(periods.size() / 2), periods.end());
    return inRate / static_cast<double>(periods[periods.size() / 2]);
}

// The UI framework's JACK device learns of its port connections on the message thread: waits pumping it until
// both outputs are connected and active.
bool WaitForBothOutputs(juce::AudioIODevice& inDevice, const JackRecorder& inRecorder)
{
    return lumbra_test::WaitUntil([&] {
        juce::MessageManager::getInstance()->runDispatchLoopUntil(1);
        return inDevice.getActiveOutputChannels().countNumberOfSetBits() == 2 && inRecorder.ConnectionCount(0) == 1 &&
               inRecorder.ConnectionCount(1) == 1;
    });
}

float Peak(const std::vector<float>& inSamples, size_t inFrom)
{
    float peak = 0.0f;
    for (size_t i = inFrom; i < inSamples.size(); ++i)
        peak = std::max(peak, std::fabs(inSamples[i]));
    return peak;
}

TEST(JackHarness, ServersHaveNamesOfTheirOwnAndStopCleanly)
{
    std::string firstName;
    {
        JackServer first(48000, 64);
        ASSERT_TRUE(first.IsRunning()) << first.Error();
        firstName = first.Name();
        {
            JackRecorder recorder(first.Name(), "lumbra_recorder");
            ASSERT_TRUE(recorder.IsOpen()) << recorder.Error() << "\n" << first.Output();
            EXPECT_EQ(recorder.BufferSize(), 64);
            EXPECT_EQ(recorder.SampleRate(), 48000);
            // The dummy backend runs in real time: the recorder is called; nothing plays into it.
            EXPECT_TRUE(lumbra_test::WaitUntil([&] { return recorder.Cycles() > 4; }));
            EXPECT_EQ(recorder.FirstFrameAbove(), -1);
            EXPECT_EQ(recorder.ConnectFrom("system"), 2);
            EXPECT_TRUE(recorder.WaitForConnections(1));
        }
        // A second server beside the first (the clients of one program talk to one server at a time).
        JackServer second(96000, 128);
        ASSERT_TRUE(second.IsRunning()) << second.Error();
        EXPECT_NE(first.Name(), second.Name());
        EXPECT_STREQ(std::getenv("JACK_DEFAULT_SERVER"), second.Name().c_str());
        JackRecorder recorder(second.Name(), "lumbra_recorder");
        ASSERT_TRUE(recorder.IsOpen()) << recorder.Error() << "\n" << second.Output();
        EXPECT_EQ(recorder.BufferSize(), 128);
        EXPECT_EQ(recorder.SampleRate(), 96000);
    }
    // Stopped: nobody answers to the name any more, and the variable is as before.
    EXPECT_EQ(std::getenv("JACK_DEFAULT_SERVER"), nullptr);
    JackRecorder late(firstName, "lumbra_recorder");
    EXPECT_FALSE(late.IsOpen());
}

TEST(JackHarness, AServerThatCannotStartIsReported)
{
    JackServer server(48000, 64, "/nonexistent/jackd");
    EXPECT_FALSE(server.IsRunning());
    EXPECT_NE(server.Error().find("jackd ended at start"), std::string::npos) << server.Error();
    EXPECT_EQ(std::getenv("JACK_DEFAULT_SERVER"), nullptr);
}

// The UI framework's own device manager opens the JACK type on the test's server, with the Null type registered
// after the manager's own types, and plays into the recorder it is pointed at by name.
TEST(JackHarness, DeviceManagerPlaysIntoTheRecorder)
{
    juce::ScopedJuceInitialiser_GUI juceLibrary;
    JackServer server(48000, kPeriod);
    ASSERT_TRUE(server.IsRunning()) << server.Error();
    // Before the manager scans: its JACK type lists the clients that have input ports as output devices.
    JackRecorder recorder(server.Name(), "lumbra_recorder");
    ASSERT_TRUE(recorder.IsOpen()) << recorder.Error() << "\n" << server.Output();
    {
        juce::AudioDeviceManager manager;
        Velmaro::Standalone::AddNullDeviceType(manager);
        manager.setCurrentAudioDeviceType("JACK", true);
        ASSERT_EQ(manager.getCurrentAudioDeviceType(), "JACK");
        juce::AudioDeviceManager::AudioDeviceSetup setup;
        setup.outputDeviceName = recorder.Name();
        setup.sampleRate = 44100.0;
        setup.bufferSize = 32768;
        ASSERT_EQ(manager.initialise(0, 2, nullptr, false, {}, &setup), "");
        juce::AudioIODevice* device = manager.getCurrentAudioDevice();
        ASSERT_NE(device, nullptr);
        // The server's rate and period, whatever was asked.
        EXPECT_EQ(device->getCurrentSampleRate(), 48000.0);
        EXPECT_EQ(device->getCurrentBufferSizeSamples(), kPeriod);
        EXPECT_TRUE(WaitForBothOutputs(*device, recorder));

        SineCallback sine;
        manager.addAudioCallback(&sine);
        ASSERT_TRUE(recorder.WaitForSound());
        const int64_t start = recorder.FirstFrameAbove();
        ASSERT_TRUE(recorder.WaitForFrames(start + 48000 / 4));
        manager.removeAudioCallback(&sine);
        for (int channel = 0; channel < 2; ++channel)
        {
            const std::vector<float> samples = recorder.Samples(channel);
            const std::vector<float> heard(samples.begin() + start, samples.end());
            EXPECT_NEAR(Peak(heard, 0), SineCallback::kLevel, 0.01f);
            EXPECT_NEAR(Frequency(heard, 48000.0), SineCallback::kFrequency, 10.0);
        }
        manager.closeAudioDevice();
    }
}

// Waits until the recorder has heard nothing for a quarter of a second of cycles.
bool WaitForQuiet(const JackRecorder& inRecorder)
{
    int64_t audible = inRecorder.AudibleCycles();
    int64_t since = inRecorder.Cycles();
    return lumbra_test::WaitUntil([&] {
        const int64_t now = inRecorder.AudibleCycles();
        if (now != audible)
        {
            audible = now;
            since = inRecorder.Cycles();
        }
        return (inRecorder.Cycles() - since) * inRecorder.BufferSize() >= inRecorder.SampleRate() / 4;
    });
}

TEST(StandaloneJack, ManagerOpensJackFromThePreferencesAndANoteSentAsMidiIsHeard)
{
    juce::ScopedJuceInitialiser_GUI juceLibrary;
    lumbra_test::LogCapture log({"init", "exit"});
    JackServer server(48000, kPeriod);
    ASSERT_TRUE(server.IsRunning()) << server.Error();
    JackRecorder recorder(server.Name(), "lumbra_recorder");
    ASSERT_TRUE(recorder.IsOpen()) << recorder.Error() << "\n" << server.Output();
    lumbra_test::TempFolder folder;
    lumbra_test::HostedLumbra lumbra(lumbra_test::EnvPath("LUMBRA_VST3_BUNDLE"), folder.Path());
    ASSERT_TRUE(lumbra.IsValid()) << lumbra.Error();

    lumbra_test::WriteStandalonePreferences(folder / "tmp/standalone.pref",
                                            lumbra_test::JackPreferences(recorder.Name(), 48000, kPeriod, "Test Keys"));
    juce::PropertiesFile preferences(juce::File(folder / "tmp/standalone.pref"), juce::PropertiesFile::Options());
    lumbra_test::TestMidiInput keys("Test Keys");
    HostIOManager::Options options;
    options.midiInputs = &keys;
    {
        HostIOManager manager(&preferences, lumbra.Plugin(), options);
        ASSERT_TRUE(keys.IsStarted());
        ASSERT_TRUE(manager.StartDefault());
        EXPECT_TRUE(log.Contains("HOST Device [type : JACK] successfully initialised"));
        juce::AudioIODevice* device = manager.GetAudioDeviceManager().getCurrentAudioDevice();
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(device->getTypeName(), "JACK");
        EXPECT_EQ(device->getName(), juce::String(recorder.Name()));
        EXPECT_EQ(device->getCurrentSampleRate(), 48000.0);
        EXPECT_EQ(device->getCurrentBufferSizeSamples(), kPeriod);
        // The device named in the preferences is the recorder: the device's outputs play into it.
        EXPECT_TRUE(WaitForBothOutputs(*device, recorder));

        ASSERT_TRUE(manager.ConnectPlugin());
        ASSERT_TRUE(lumbra_test::WaitUntil([&] { return manager.GetStreamer().IsConnected(); }));
        // Connected and given no note: silence.
        const int64_t connected = recorder.Frames();
        ASSERT_TRUE(recorder.WaitForFrames(connected + 48000 / 10));
        EXPECT_EQ(recorder.FirstFrameAbove(), -1);

        const int64_t beforeNote = recorder.Frames();
        ASSERT_TRUE(keys.Play(juce::MidiMessage::noteOn(1, 60, 0.9f)));
        ASSERT_TRUE(recorder.WaitForSound());
        EXPECT_GE(recorder.FirstFrameAbove(), beforeNote);
        const std::vector<float> left = recorder.Samples(0);
        EXPECT_GT(Peak(left, 0), 1.0e-3f);
        EXPECT_LT(Peak(left, 0), 4.0f);

        // A note-on of velocity 0 ends the note: the voice dies away.
        ASSERT_TRUE(keys.Play(juce::MidiMessage::noteOn(1, 60, static_cast<juce::uint8>(0))));
        EXPECT_TRUE(WaitForQuiet(recorder));
    }
    EXPECT_FALSE(keys.IsOpen());
}
}
