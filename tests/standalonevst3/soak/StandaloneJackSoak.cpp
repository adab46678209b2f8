// Soak of the standalone program's audio path on JACK (a tool, not a test): a dummy-backend server of its own,
// the device manager opening JACK from "standalone.pref", the real plug-in holding a chord, for a given time.
//
//   standalone_jack_soak <bundle> [seconds=60] [rate=48000] [period=64] [voices=8]
//
// It first listens for the same time with nothing playing (the server and the recording client alone), so
// xruns that the machine causes can be told from those of the plug-in's path. Reports the JACK cycles (each
// calls the device callback once), the xruns JACK reported, the device manager's count (which adds callbacks
// that overran their block), the cycles in which the chord was heard and the callback's load.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include "standalonevst3/src/HostIOManager.h"
#include "tests/standalonevst3/support/HostedLumbra.h"
#include "tests/standalonevst3/support/JackServer.h"
#include "tests/standalonevst3/support/StandalonePreferences.h"
#include "tests/standalonevst3/support/TestMidiInput.h"
#include "tests/support/TempDir.h"

namespace
{
struct Counts
{
    int64_t cycles = 0;
    int64_t audible = 0;
    int jackXRuns = 0;
};

Counts Take(const lumbra_test::JackRecorder& inRecorder)
{
    return {inRecorder.Cycles(), inRecorder.AudibleCycles(), inRecorder.XRuns()};
}

// Runs the message loop for the time given; calls inEach about five times a second.
template <typename Each>
void RunFor(double inSeconds, Each&& inEach)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(inSeconds);
    while (std::chrono::steady_clock::now() < end)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil(200);
        inEach();
    }
}

int Soak(const std::string& inBundle, double inSeconds, int inRate, int inPeriod, int inVoices)
{
    juce::ScopedJuceInitialiser_GUI juceLibrary;
    lumbra_test::JackServer server(inRate, inPeriod);
    if (!server.IsRunning())
    {
        std::fprintf(stderr, "%s\n", server.Error().c_str());
        return 1;
    }
    lumbra_test::JackRecorder recorder(server.Name(), "soak_recorder", 2, inRate);
    if (!recorder.IsOpen())
    {
        std::fprintf(stderr, "recorder: %s\n", recorder.Error().c_str());
        return 1;
    }
    const double expected = inSeconds * inRate / inPeriod;
    std::printf("JACK dummy backend, %d Hz, %d-sample periods, %.0f s per phase: %.0f cycles expected\n", inRate,
                inPeriod, inSeconds, expected);

    Counts start = Take(recorder);
    RunFor(inSeconds, [] {});
    Counts end = Take(recorder);
    std::printf("baseline (server and recorder only): cycles %lld, JACK xruns %d\n",
                static_cast<long long>(end.cycles - start.cycles), end.jackXRuns - start.jackXRuns);

    lumbra_test::TempFolder folder;
    lumbra_test::HostedLumbra lumbra(inBundle, folder.Path());
    if (!lumbra.IsValid())
    {
        std::fprintf(stderr, "plug-in: %s\n", lumbra.Error().c_str());
        return 1;
    }
    lumbra_test::WriteStandalonePreferences(folder / "tmp/standalone.pref",
                                            lumbra_test::JackPreferences(recorder.Name(), inRate, inPeriod, "Keys"));
    juce::PropertiesFile preferences(juce::File(folder / "tmp/standalone.pref"), juce::PropertiesFile::Options());
    lumbra_test::TestMidiInput keys("Keys");
    Velmaro::Standalone::HostIOManager::Options options;
    options.midiInputs = &keys;
    Velmaro::Standalone::HostIOManager manager(&preferences, lumbra.Plugin(), options);
    if (!manager.StartDefault() || manager.GetCurrentAudioDeviceType() != "JACK")
    {
        std::fprintf(stderr, "the JACK device did not open\n");
        return 1;
    }
    manager.ConnectPlugin();
    if (!lumbra_test::WaitUntil([&] { return manager.GetStreamer().IsConnected(); }))
    {
        std::fprintf(stderr, "the plug-in did not connect\n");
        return 1;
    }
    for (int voice = 0; voice < inVoices; ++voice)
        keys.Play(juce::MidiMessage::noteOn(1, 48 + 3 * voice, 0.8f));
    // The attack passes before counting starts.
    RunFor(0.5, [] {});

    juce::AudioDeviceManager& devices = manager.GetAudioDeviceManager();
    juce::AudioIODevice* device = devices.getCurrentAudioDevice();
    const int deviceXRuns = device->getXRunCount();
    const int managerXRuns = devices.getXRunCount();
    double loadSum = 0.0;
    double loadMax = 0.0;
    int loadSamples = 0;
    start = Take(recorder);
    RunFor(inSeconds, [&] {
        const double load = devices.getCpuUsage();
        loadSum += load;
        loadMax = std::max(loadMax, load);
        ++loadSamples;
    });
    end = Take(recorder);
    std::printf("soak (%d voices held): cycles %lld, JACK xruns %d (device %d), device manager xruns %d, "
                "audible cycles %lld, callback load mean %.2f%% max %.2f%%\n",
                inVoices, static_cast<long long>(end.cycles - start.cycles), end.jackXRuns - start.jackXRuns,
                device->getXRunCount() - deviceXRuns, devices.getXRunCount() - managerXRuns,
                static_cast<long long>(end.audible - start.audible), 100.0 * loadSum / std::max(1, loadSamples),
                100.0 * loadMax);
    for (int voice = 0; voice < inVoices; ++voice)
        keys.Play(juce::MidiMessage::noteOff(1, 48 + 3 * voice));
    return 0;
}
}

int main(int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf(stderr, "usage: %s <bundle> [seconds=60] [rate=48000] [period=64] [voices=8]\n", argv[0]);
        return 2;
    }
    const double seconds = argc > 2 ? std::atof(argv[2]) : 60.0;
    const int rate = argc > 3 ? std::atoi(argv[3]) : 48000;
    const int period = argc > 4 ? std::atoi(argv[4]) : 64;
    const int voices = argc > 5 ? std::atoi(argv[5]) : 8;
    if (seconds <= 0.0 || rate <= 0 || period <= 0 || voices < 0 || voices > 40)
    {
        std::fprintf(stderr, "bad arguments\n");
        return 2;
    }
    try
    {
        return Soak(argv[1], seconds, rate, period, voices);
    }
    catch (const std::exception& e)
    {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
