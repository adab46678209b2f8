// Soak of the standalone program's audio path on JACK (a tool, not a test): a dummy-backend server of its own,
// the device manager opening JACK from "standalone.pref", the real plug-in holding a chord, for a given time.
//
//   standalone_jack_soak <bundle> [seconds=60] [rate=48000] [period=64] [voices=8]
//
// It first runs as long with the device open and the plug-in not connected (the same JACK graph, silent), so
// xruns that the machine and the graph cause can be told from those of the plug-in's processing. Reports the JACK
// cycles (each calls the device callback once), the xruns JACK reported, the device manager's count (which adds
// callbacks that overran their block), the cycles in which the chord was heard and the callback's load.

#include <algorithm>
#include <chrono>
#include <cstdint>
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

// One phase: what the recorder counted, the device's and the device manager's xruns, the callback's load.
struct Phase
{
    int64_t cycles = 0;
    int64_t audible = 0;
    int jackXRuns = 0;
    int deviceXRuns = 0;
    int managerXRuns = 0;
    double loadMean = 0.0;
    double loadMax = 0.0;
};

Phase Measure(double inSeconds, const lumbra_test::JackRecorder& inRecorder, juce::AudioDeviceManager& inDevices)
{
    juce::AudioIODevice& device = *inDevices.getCurrentAudioDevice();
    Phase phase;
    phase.cycles = -inRecorder.Cycles();
    phase.audible = -inRecorder.AudibleCycles();
    phase.jackXRuns = -inRecorder.XRuns();
    phase.deviceXRuns = -device.getXRunCount();
    phase.managerXRuns = -inDevices.getXRunCount();
    int loads = 0;
    RunFor(inSeconds, [&] {
        const double load = inDevices.getCpuUsage();
        phase.loadMean += load;
        phase.loadMax = std::max(phase.loadMax, load);
        ++loads;
    });
    phase.cycles += inRecorder.Cycles();
    phase.audible += inRecorder.AudibleCycles();
    phase.jackXRuns += inRecorder.XRuns();
    phase.deviceXRuns += device.getXRunCount();
    phase.managerXRuns += inDevices.getXRunCount();
    phase.loadMean /= std::max(1, loads);
    return phase;
}

void Print(const char* inTitle, const Phase& inPhase)
{
    std::printf("%s: cycles %lld, JACK xruns %d (device %d), device manager xruns %d, audible cycles %lld, "
                "callback load mean %.2f%% max %.2f%%\n",
                inTitle, static_cast<long long>(inPhase.cycles), inPhase.jackXRuns, inPhase.deviceXRuns,
                inPhase.managerXRuns, static_cast<long long>(inPhase.audible), 100.0 * inPhase.loadMean,
                100.0 * inPhase.loadMax);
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
    juce::AudioDeviceManager& devices = manager.GetAudioDeviceManager();
    Print("baseline (device open, plug-in not connected)", Measure(inSeconds, recorder, devices));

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

    Print((std::to_string(inVoices) + " voices held").c_str(), Measure(inSeconds, recorder, devices));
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
