// The audio streamer's own cost per block: its device callback (MIDI conversion, buses, context, edits,
// commands) around the recording plug-in's quiet process, against a direct call of that process on the same
// data. Sizes 64, 256 and 1024 samples, with 0 and 16 MIDI messages per block. Each benchmark also reports
// its time as a share of the block's duration at 48 kHz ("block_ppm_48k", parts per million: 10000 is 1%); the
// streamer's own share is the difference between the two benchmarks of a size and MIDI load.
//
// The recording bundle comes from LUMBRA_RECORDING_VST3_BUNDLE, or from the build tree beside this program.

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include <juce_events/juce_events.h>

#include "platform/vst3/HostProcessData.h"
#include "standalonevst3/src/HostStreamer.h"
#include "tests/standalonevst3/support/StreamerSession.h"

using Steinberg::Vst::AudioBusBuffers;
using Steinberg::Vst::Event;
using Steinberg::Vst::EventList;
using Steinberg::Vst::ParameterChanges;
using Steinberg::Vst::ProcessContext;
using Steinberg::Vst::ProcessData;
using Velmaro::Standalone::HostStreamer;

namespace
{
constexpr double kRate = 48000.0;
constexpr int kMaxSamples = 1024;

std::string BundlePath()
{
    if (const char* bundle = std::getenv(streamer_test::kBundleVariable); bundle != nullptr && *bundle != '\0')
        return bundle;
    char self[PATH_MAX] = {};
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof(self) - 1);
    std::string folder = length > 0 ? std::string(self, static_cast<size_t>(length)) : std::string();
    folder = folder.substr(0, folder.rfind('/'));
    return folder + "/fixture/recording_plugin.vst3";
}

// 16 messages a block: 8 notes (on and off), 4 assigned controllers, 2 pressures and 2 pitch bends.
std::vector<juce::MidiMessage> BlockMessages(int inCount)
{
    const std::vector<juce::MidiMessage> all = {
        juce::MidiMessage(0x90, 60, 100), juce::MidiMessage(0x90, 64, 90), juce::MidiMessage(0x90, 67, 80),
        juce::MidiMessage(0x90, 72, 70),  juce::MidiMessage(0x80, 60, 0),  juce::MidiMessage(0x80, 64, 0),
        juce::MidiMessage(0x80, 67, 0),   juce::MidiMessage(0x80, 72, 0),  juce::MidiMessage(0xB0, 1, 64),
        juce::MidiMessage(0xB0, 33, 10),  juce::MidiMessage(0xB0, 7, 100), juce::MidiMessage(0xB0, 7, 90),
        juce::MidiMessage(0xD0, 40),      juce::MidiMessage(0xD0, 50),     juce::MidiMessage(0xE0, 0, 64),
        juce::MidiMessage(0xE0, 0, 65),
    };
    const auto count = static_cast<std::ptrdiff_t>(std::min(all.size(), static_cast<size_t>(inCount)));
    return std::vector<juce::MidiMessage>(all.begin(), all.begin() + count);
}

// The plug-in and a connected streamer, made once for the whole run (by main, while the UI framework lives).
class Session;
Session* gSession = nullptr;

class Session
{
public:
    static Session& Get() { return *gSession; }

    Session()
    {
        if (!mHost.Load(BundlePath(), mError))
            return;
        const RecordingFixture::RecordingModule& recording = mHost.Recording();
        recording.SetProcessMode(RecordingFixture::kProcessQuiet);
        recording.SetMidiMapping(0, 1, 0);
        recording.SetMidiMapping(0, 7, 1);
        recording.SetMidiMapping(0, 128, 2);
        recording.SetMidiMapping(0, 129, 3);
        mHost.Plugin()->RefreshMidiMapping();
        mStreamer = std::make_unique<HostStreamer>();
        mStreamer->AddMidiInput(streamer_test::FakeInput(0));
        mStreamer->SetDeviceRecord(streamer_test::Record("Bench Output", kRate, kMaxSamples));
        mStreamer->SetPluginToConnect(mHost.Plugin());
        mStreamer->PostCommand(HostStreamer::kConnect);
        streamer_test::DeviceOutputs outputs(2, kMaxSamples);
        outputs.RunBlock(*mStreamer, kMaxSamples);
        mReady = mStreamer->IsConnected();
        if (!mReady)
            mError = "the streamer did not connect";
    }
    ~Session() { mStreamer = nullptr; }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    bool IsReady() const { return mReady; }
    HostStreamer& Streamer() { return *mStreamer; }
    Velmaro::Standalone::Vst3Plugin* Plugin() { return mHost.Plugin(); }
    const std::string& Error() const { return mError; }

private:
    streamer_test::HostedPlugin mHost;
    std::unique_ptr<HostStreamer> mStreamer;
    bool mReady = false;
    std::string mError;
};

// The share of the block's duration at 48 kHz that one iteration took, in parts per million (10000 = 1%).
void ReportShareOfBlock(benchmark::State& ioState, int inSamples, std::chrono::steady_clock::duration inElapsed)
{
    const double seconds = std::chrono::duration<double>(inElapsed).count();
    const double blockSeconds = inSamples / kRate;
    const double perIteration = ioState.iterations() > 0 ? seconds / static_cast<double>(ioState.iterations()) : 0.0;
    ioState.counters["block_ppm_48k"] = 1e6 * perIteration / blockSeconds;
}

// The device callback: what the streamer costs with the plug-in's process inside.
void BM_StreamerCallback(benchmark::State& ioState)
{
    Session& session = Session::Get();
    if (!session.IsReady())
    {
        ioState.SkipWithError(session.Error().c_str());
        return;
    }
    const int samples = static_cast<int>(ioState.range(0));
    const std::vector<juce::MidiMessage> messages = BlockMessages(static_cast<int>(ioState.range(1)));
    HostStreamer& streamer = session.Streamer();
    std::vector<std::vector<float>> buffers(2, std::vector<float>(kMaxSamples));
    float* outputs[2] = {buffers[0].data(), buffers[1].data()};
    const juce::AudioIODeviceCallbackContext context{};
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : ioState)
    {
        for (const juce::MidiMessage& message : messages)
            streamer.handleIncomingMidiMessage(streamer_test::FakeInput(0), message);
        streamer.audioDeviceIOCallbackWithContext(nullptr, 0, outputs, 2, samples, context);
        benchmark::ClobberMemory();
    }
    ReportShareOfBlock(ioState, samples, std::chrono::steady_clock::now() - start);
}

// The plug-in's process called directly on the same data: one output bus of two channels, as many note events
// as the callback makes of the messages, no parameter changes, the same context.
void BM_DirectProcess(benchmark::State& ioState)
{
    Session& session = Session::Get();
    if (!session.IsReady())
    {
        ioState.SkipWithError(session.Error().c_str());
        return;
    }
    const int samples = static_cast<int>(ioState.range(0));
    const int notes = std::min(8, static_cast<int>(ioState.range(1)));
    std::vector<std::vector<float>> buffers(2, std::vector<float>(kMaxSamples));
    float* channels[2] = {buffers[0].data(), buffers[1].data()};
    AudioBusBuffers bus{};
    bus.numChannels = 2;
    bus.channelBuffers32 = channels;
    EventList events(HostStreamer::kMaxEventsPerBlock);
    for (int i = 0; i < notes; ++i)
    {
        Event event{};
        event.type = i < 4 ? Event::kNoteOnEvent : Event::kNoteOffEvent;
        event.noteOn.pitch = static_cast<Steinberg::int16>(60 + i);
        event.noteOn.velocity = 0.5f;
        events.addEvent(event);
    }
    ParameterChanges changes;
    ProcessContext context{};
    context.state = ProcessContext::kTempoValid;
    context.sampleRate = kRate;
    context.tempo = 120.0;
    ProcessData data{};
    data.numSamples = samples;
    data.numOutputs = 1;
    data.outputs = &bus;
    data.inputEvents = &events;
    data.inputParameterChanges = &changes;
    data.processContext = &context;
    Steinberg::Vst::IAudioProcessor* processor = session.Plugin()->GetProcessor();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : ioState)
    {
        processor->process(data);
        benchmark::ClobberMemory();
    }
    ReportShareOfBlock(ioState, samples, std::chrono::steady_clock::now() - start);
}

void Sizes(benchmark::internal::Benchmark* ioBenchmark)
{
    for (const int samples : {64, 256, 1024})
        for (const int messages : {0, 16})
            ioBenchmark->Args({samples, messages});
    ioBenchmark->ArgNames({"samples", "midi"});
}
}

BENCHMARK(BM_StreamerCallback)->Apply(Sizes);
BENCHMARK(BM_DirectProcess)->Apply(Sizes);

int main(int argc, char** argv)
{
    try
    {
        const juce::ScopedJuceInitialiser_GUI juce;
        benchmark::Initialize(&argc, argv);
        if (benchmark::ReportUnrecognizedArguments(argc, argv))
            return 1;
        Session session;
        gSession = &session;
        benchmark::RunSpecifiedBenchmarks();
        gSession = nullptr;
        benchmark::Shutdown();
        return 0;
    }
    catch (const std::exception& e)
    {
        std::fprintf(stderr, "bench_host_streamer: %s\n", e.what());
        return 1;
    }
}
