// What the AAX render path adds per block: Tessel_ProcessContexts, through the VST3 host, into the product's
// plug-in module with the demo engine, against the same processor called directly through our own process
// data. Both play the same 8 held notes, with the transport running, at 48 kHz.
//
// The two paths take turns in rounds of blocks inside one benchmark, so that both see the same machine; the
// counters give each path's median time per block and the AAX path's added share in percent.
//
// Argument: block size in samples. LUMBRA_BENCH_VST3_BUNDLE names another bundle. Run it pinned, at a quiet
// moment:  taskset -c 2-7 build/tests/Tessel/aax/bench/bench_tessel_render
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Tessel/src/aax/TesselDescription.h"
#include "Tessel/src/aax/Tessel_Parameters.h"
#include "platform/aax/AlgorithmContext.h"
#include "platform/aax/EffectServices.h"
#include "platform/vst3/ComponentProcessData.h"
#include "platform/vst3/HostProcessData.h"
#include "platform/vst3/ModuleLoader.h"
#include "platform/vst3/PluginInstance.h"
#include "tests/Tessel/support/AaxTestHost.h"
#include "tests/support/TempDir.h"

using namespace Steinberg;
using namespace Velmaro::Aax;
using Clock = std::chrono::steady_clock;

namespace
{
constexpr float kRate = 48000.f;
constexpr double kTempo = 120.0;
constexpr std::array<uint8_t, 8> kNotes = {48, 52, 55, 59, 60, 64, 67, 71};
constexpr uint8_t kVelocity = 100;
// Blocks rendered before measuring: the notes' attack is over by then.
constexpr int kWarmUpBlocks = 200;
constexpr int kBlocksPerTurn = 64;

std::string Bundle()
{
    const char* env = std::getenv("LUMBRA_BENCH_VST3_BUNDLE");
    return env != nullptr && *env != 0 ? env : LUMBRA_OWN_VST3_BUNDLE;
}

// Where the module is looked for and where the plug-in writes: a temporary Program Files folder holding
// "Velmaro/Lumbra Q/x64/Lumbra Q.vst3" as a link to the bundle, and a temporary data folder.
class Place
{
public:
    Place()
    {
        const std::filesystem::path x64 =
            std::filesystem::path(mFolder.Path()) / "x86" / "Velmaro" / "Lumbra Q" / "x64";
        std::error_code error;
        std::filesystem::create_directories(x64, error);
        std::filesystem::create_directories(mFolder / "x64", error);
        std::filesystem::create_directories(mFolder / "data", error);
        std::filesystem::create_directory_symlink(std::filesystem::absolute(Bundle()), x64 / "Lumbra Q.vst3", error);
        mReady = !error;
        ::setenv("LUMBRA_PROGRAM_FILES_X86_DIR", (mFolder / "x86").c_str(), 1);
        ::setenv("LUMBRA_PROGRAM_FILES_DIR", (mFolder / "x64").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (mFolder / "data").c_str(), 1);
    }
    bool Ready() const { return mReady; }

private:
    lumbra_test::TempFolder mFolder;
    bool mReady = false;
};

// The instance's controller: the sample rate; packets are taken and dropped (the bypass field stays 0).
class Controller : public IController
{
public:
    Result GetSampleRate(float* rate) const override
    {
        *rate = kRate;
        return kSuccess;
    }
};

// One way of rendering the instrument's blocks.
struct Path
{
    virtual ~Path() = default;
    virtual bool Ready() const = 0;
    virtual void Render() = 0;
    virtual float Level() const = 0;
};

// The AAX side: one instance made as an AAX host makes it, rendered through the render procedure. The notes
// come in the first block only; the transport plays at kTempo in 4/4.
class AaxPath : public Path
{
public:
    explicit AaxPath(int32_t samples) : mBlock(samples, kRate)
    {
        for (const uint8_t note : kNotes)
            mBlock.midiIn.packets.push_back(AaxTest::Packet(0, {0x90, note, kVelocity, 0}));
        mBlock.transport.tempo = kTempo;
        mBlock.transport.playing = true;
        mParameters.reset(Tessel_Parameters::Create());
        if (!mParameters || mParameters->Initialize(&mController) != kSuccess)
            return;
        mParameters->ResetFieldData(kFieldPrivateData, &mBlock.slot, sizeof(mBlock.slot));
        auto* tessel = dynamic_cast<Tessel_Parameters*>(mParameters.get());
        mReady = tessel != nullptr && tessel->GetHost() != nullptr;
    }
    ~AaxPath() override
    {
        if (mParameters)
            mParameters->Uninitialize();
    }
    AaxPath(const AaxPath&) = delete;
    AaxPath& operator=(const AaxPath&) = delete;

    bool Ready() const override { return mReady; }
    void Render() override
    {
        AlgorithmContext* const records[] = {&mBlock.context};
        Tessel_ProcessContexts(records, records + 1);
        mBlock.midiIn.packets.clear();
        mBlock.transport.sample += mBlock.length;
        mBlock.transport.ticks = mBlock.transport.sample * kTicksPerQuarterNote * static_cast<int64_t>(kTempo) /
                                 (60 * static_cast<int64_t>(kRate));
    }
    float Level() const override { return Peak(mBlock.outputs[0]); }

    static float Peak(const std::vector<float>& samples)
    {
        float peak = 0.f;
        for (const float s : samples)
            peak = std::max(peak, std::fabs(s));
        return peak;
    }

private:
    Controller mController;
    std::unique_ptr<EffectParameters> mParameters;
    bool mReady = false;
    AaxTest::Block mBlock;
};

// The same processor as a VST3 host drives it: one process call per block, the notes as events of the first.
class DirectPath : public Path
{
public:
    explicit DirectPath(int32_t samples) : mLength(samples)
    {
        Velmaro::Platform::Vst3HostApplication* context = &mHostContext;
        PClassInfo2 info{};
        if (!mModule.Load(Bundle()) || !mModule.FindClass("Audio Module Class", info) ||
            !mInstance.Create(mModule.GetFactory(), info.cid, context))
            return;
        Vst::IComponent* component = mInstance.Component();
        Vst::ProcessSetup setup{Vst::kRealtime, Vst::kSample32, samples, kRate};
        if (mInstance.Processor()->setupProcessing(setup) != kResultOk)
            return;
        ActivateMainBuses(*component, Vst::kInput);
        ActivateMainBuses(*component, Vst::kOutput);
        if (!mData.prepare(*component, samples, Vst::kSample32) || component->setActive(true) != kResultOk)
            return;
        mActive = true;
        mInstance.Processor()->setProcessing(true);
        for (int32 bus = 0; bus < mData.numInputs; ++bus)
            for (int32 c = 0; c < mData.inputs[bus].numChannels; ++c)
                Point(*mData.channelSlot(Vst::kInput, bus, c), mInputs);
        for (int32 bus = 0; bus < mData.numOutputs; ++bus)
            for (int32 c = 0; c < mData.outputs[bus].numChannels; ++c)
                Point(*mData.channelSlot(Vst::kOutput, bus, c), mOutputs);
        mHasEventOutput = component->getBusCount(Vst::kEvent, Vst::kOutput) > 0;
        for (const uint8_t note : kNotes)
        {
            Vst::Event event{};
            event.type = Vst::Event::kNoteOnEvent;
            event.noteOn.pitch = note;
            event.noteOn.velocity = static_cast<float>(kVelocity) / 127.f;
            event.noteOn.noteId = -1;
            mEvents.addEvent(event);
        }
        mContext.sampleRate = kRate;
        mContext.tempo = kTempo;
        mContext.timeSigNumerator = 4;
        mContext.timeSigDenominator = 4;
        mContext.state = Vst::ProcessContext::kProjectTimeMusicValid | Vst::ProcessContext::kTempoValid |
                         Vst::ProcessContext::kTimeSigValid | Vst::ProcessContext::kPlaying;
        mReady = !mOutputs.empty();
    }
    ~DirectPath() override
    {
        if (mActive)
        {
            mInstance.Processor()->setProcessing(false);
            mInstance.Component()->setActive(false);
        }
        mInstance.Destroy();
    }
    DirectPath(const DirectPath&) = delete;
    DirectPath& operator=(const DirectPath&) = delete;

    bool Ready() const override { return mReady; }
    void Render() override
    {
        mContext.projectTimeSamples = mPosition;
        mContext.projectTimeMusic = static_cast<double>(mPosition) / kRate * kTempo / 60.0;
        mChanges.clearQueue();
        mOutputChanges.clearQueue();
        mOutputEvents.clear();
        mData.numSamples = mLength;
        mData.inputParameterChanges = &mChanges;
        mData.outputParameterChanges = &mOutputChanges;
        mData.inputEvents = &mEvents;
        mData.outputEvents = mHasEventOutput ? &mOutputEvents : nullptr;
        mData.processContext = &mContext;
        mInstance.Processor()->process(mData);
        mEvents.clear();
        mPosition += mLength;
    }
    float Level() const override { return mOutputs.empty() ? 0.f : AaxPath::Peak(mOutputs[0]); }

private:
    static void ActivateMainBuses(Vst::IComponent& component, Vst::BusDirection direction)
    {
        for (int32 i = 0; i < component.getBusCount(Vst::kAudio, direction); ++i)
        {
            Vst::BusInfo info{};
            if (component.getBusInfo(Vst::kAudio, direction, i, info) == kResultOk)
                component.activateBus(Vst::kAudio, direction, i, info.busType == Vst::kMain);
        }
    }
    void Point(Vst::Sample32*& slot, std::vector<std::vector<float>>& buffers)
    {
        buffers.emplace_back(static_cast<size_t>(mLength), 0.f);
        slot = buffers.back().data();
    }

    Velmaro::Platform::Vst3HostApplication mHostContext{"benchmark"};
    Velmaro::Platform::Vst3Module mModule;
    Velmaro::Platform::Vst3PluginInstance mInstance;
    Vst::ComponentProcessData mData;
    Vst::ParameterChanges mChanges{0};
    Vst::ParameterChanges mOutputChanges{0};
    Vst::EventList mEvents{static_cast<int32>(kNotes.size())};
    Vst::EventList mOutputEvents{64};
    Vst::ProcessContext mContext{};
    // Reserved up front: the channel pointers stay valid.
    std::vector<std::vector<float>> mInputs = Reserved();
    std::vector<std::vector<float>> mOutputs = Reserved();
    int32 mLength;
    int64_t mPosition = 0;
    bool mActive = false;
    bool mReady = false;
    bool mHasEventOutput = false;

    static std::vector<std::vector<float>> Reserved()
    {
        std::vector<std::vector<float>> buffers;
        buffers.reserve(64);
        return buffers;
    }
};

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

// Nanoseconds per block over a turn of blocks.
double Turn(Path& path)
{
    const Clock::time_point start = Clock::now();
    for (int b = 0; b < kBlocksPerTurn; ++b)
        path.Render();
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / kBlocksPerTurn;
}

void RenderCost(benchmark::State& state)
{
    const auto samples = static_cast<int32_t>(state.range(0));
    AaxPath aax(samples);
    DirectPath direct(samples);
    if (!aax.Ready() || !direct.Ready())
    {
        state.SkipWithError(!aax.Ready() ? "the AAX path found no plug-in" : "the plug-in did not load directly");
        return;
    }
    for (int b = 0; b < kWarmUpBlocks; ++b)
    {
        aax.Render();
        direct.Render();
    }
    if (aax.Level() < 1.0e-3f || direct.Level() < 1.0e-3f)
    {
        state.SkipWithError("the notes are not heard on both paths");
        return;
    }
    std::vector<double> aaxTimes;
    std::vector<double> directTimes;
    bool aaxFirst = true;
    for (auto _ : state) // NOLINT(clang-analyzer-deadcode.DeadStores): the benchmark's own loop form
    {
        // Who goes first alternates, so that neither always runs on caches the other warmed.
        const double first = Turn(aaxFirst ? static_cast<Path&>(aax) : direct);
        const double second = Turn(aaxFirst ? static_cast<Path&>(direct) : aax);
        aaxTimes.push_back(aaxFirst ? first : second);
        directTimes.push_back(aaxFirst ? second : first);
        aaxFirst = !aaxFirst;
        state.SetIterationTime(aaxTimes.back() * 1.0e-9);
    }
    const double aaxNs = Median(aaxTimes);
    const double directNs = Median(directTimes);
    state.counters["aax_ns"] = aaxNs;
    state.counters["direct_ns"] = directNs;
    state.counters["added_pct"] = directNs > 0.0 ? (aaxNs / directNs - 1.0) * 100.0 : NAN;
    state.counters["samples"] = samples;
}
} // namespace

BENCHMARK(RenderCost)->Arg(64)->Arg(256)->Arg(1024)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(400);

int main(int argc, char** argv)
{
    try
    {
        const Place place;
        if (!place.Ready())
            return 1;
        benchmark::Initialize(&argc, argv);
        if (benchmark::ReportUnrecognizedArguments(argc, argv))
            return 1;
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        return 0;
    }
    catch (const std::exception& e)
    {
        std::fprintf(stderr, "bench_tessel_render: %s\n", e.what());
        return 1;
    }
}
