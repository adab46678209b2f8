// The audio component's cost per block around the demo engine, against the demo engine called directly
// on the same blocks: the same parameter state, held notes and parameter changes at the same offsets.
//
// Arguments: block size in samples, parameter changes per block.

#include <benchmark/benchmark.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "basictools/MultiThreadLoader.h"
#include "log/CLog.h"
#include "log/Resources.h"
#include "platform/vst3/HostProcessData.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestEnv.h"
#include "wrapperlib/src/VST3/BaseProcessor.h"
#include "wrapperlib/src/VelmaroProcessor/ContentLoader.h"
#include "wrapperlib/src/VelmaroProcessor/IProcessor.h"
#include "wrapperlib/src/VelmaroProcessor/PlugInsManager.h"

using namespace Steinberg;
using Velmaro::Processor::ParameterPacket;
using Velmaro::Processor::VelmaroMIDIPacket;
using Velmaro::Processor::VelmaroProcessData;

namespace
{
constexpr double kRate = 48000.0;
constexpr int kHeldNotes = 8;
constexpr int kPattern = 10;

// Continuous parameters of the demo instrument whose host id equals their engine index, so both sides
// get the same values.
constexpr uint32_t kParams[] = {1, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 19};
constexpr int kParamCount = sizeof(kParams) / sizeof(kParams[0]);

struct Change
{
    uint32_t id;
    int32 offset;
    float value;
};

// The changes of one block, grouped by parameter and ordered by offset within a parameter, the order
// in which a host's queues deliver them.
std::vector<Change> MakeChanges(int count, int32 samples, int block)
{
    std::vector<Change> changes;
    if (count == 0)
        return changes;
    const int perParam = count >= kParamCount ? count / kParamCount : 1;
    const int params = count >= kParamCount ? kParamCount : count;
    for (int p = 0; p < params; ++p)
        for (int k = 0; k < perParam; ++k)
            changes.push_back(
                {kParams[p], k * samples / perParam, 0.3f + 0.04f * static_cast<float>((block + p + k) % 10)});
    return changes;
}

void BM_DemoEngineDirect(benchmark::State& state)
{
    const int32 samples = static_cast<int32>(state.range(0));
    const int count = static_cast<int>(state.range(1));
    // The engine is loaded and bound by the engine manager, so it starts from the same parameter values
    // as inside the component; the blocks then go straight to it.
    Velmaro::WrapperLib::ContentLoader loader;
    if (Velmaro::MultiThreadLoader::Load(&loader, lumbra_test::DemoResource("lumbra_vst3.xml")) ==
        Velmaro::MultiThreadLoader::kResultFailed)
    {
        state.SkipWithError("contents not read");
        return;
    }
    Velmaro::WrapperLib::PlugInsManager manager;
    if (!manager.CreateHandlers(nullptr) || !manager.LoadEngines() || manager.mPlugInHandlers.count(0) == 0)
    {
        state.SkipWithError("demo engine not loaded");
        return;
    }
    float rate = static_cast<float>(kRate);
    manager.SetUpProcessing(&rate);
    Velmaro::WrapperLib::PlugInHandler* engine = &manager.mPlugInHandlers.at(0);

    std::vector<float> left(samples);
    std::vector<float> right(samples);
    float* outputs[2] = {left.data(), right.data()};
    std::vector<VelmaroMIDIPacket> midi(kHeldNotes);
    std::vector<Velmaro::Processor::MessagePacket> messageOutputs(Velmaro::Processor::kMessageOutputCapacity);
    std::vector<VelmaroMIDIPacket> midiOutputs(Velmaro::Processor::kMidiOutputCapacity);
    // The blocks repeat every kPattern: their inputs are built before the timing starts.
    std::vector<std::vector<ParameterPacket>> params(kPattern);
    for (int b = 0; b < kPattern; ++b)
        for (const Change& change : MakeChanges(count, samples, b))
            params[b].push_back({static_cast<std::int32_t>(change.id), change.offset, change.value});

    auto run = [&](int block, bool notes) {
        VelmaroProcessData data;
        data.mSampleRate = static_cast<float>(kRate);
        data.mOutputs = outputs;
        data.mNumOutputs = 2;
        data.mNumSamples = static_cast<uint32_t>(samples);
        std::vector<ParameterPacket>& blockParams = params[block % kPattern];
        data.mParamInputs = blockParams.data();
        data.mParamInputCount = static_cast<uint32_t>(blockParams.size());
        if (notes)
        {
            for (int n = 0; n < kHeldNotes; ++n)
                midi[n] = {0x90, static_cast<std::uint8_t>(48 + 3 * n), 100, 0, 0, 3};
            data.mMidiInputs = midi.data();
            data.mMidiInputCount = kHeldNotes;
        }
        data.mMessageOutputs = messageOutputs.data();
        data.mMidiOutputs = midiOutputs.data();
        engine->Process(&data);
    };

    run(0, true);
    int block = 1;
    for (auto _ : state)
    {
        run(block++, false);
        benchmark::DoNotOptimize(left.data());
    }
    state.SetItemsProcessed(state.iterations() * samples);
}

void BM_Component(benchmark::State& state)
{
    const int32 samples = static_cast<int32>(state.range(0));
    const int count = static_cast<int>(state.range(1));

    // The SDK's host application counts no references.
    std::unique_ptr<Vst::HostApplication> hostApp(new Vst::HostApplication());
    IPtr<Velmaro::WrapperLib::BaseProcessor> processor =
        owned(new Velmaro::WrapperLib::BaseProcessor(lumbra_test::DemoResource("lumbra_vst3.xml"), ""));
    if (processor->initialize(hostApp.get()) != kResultOk)
    {
        state.SkipWithError("initialize failed");
        return;
    }
    Vst::ProcessSetup setup{Vst::kRealtime, Vst::kSample32, samples, kRate};
    processor->setupProcessing(setup);
    // The blocks repeat every kPattern: a host's lists for each are filled before the timing starts.
    std::vector<std::unique_ptr<Vst::HostProcessData>> hosts;
    for (int b = 0; b < kPattern; ++b)
    {
        hosts.emplace_back(new Vst::HostProcessData());
        Vst::HostProcessData& host = *hosts.back();
        host.prepare(samples, 0, 2, kRate);
        host.beginBlock(samples);
        for (const Change& change : MakeChanges(count, samples, b))
        {
            int32 index = 0;
            Vst::IParamValueQueue* queue = host.inChanges.addParameterData(change.id, index);
            queue->addPoint(change.offset, change.value, index);
        }
    }

    Vst::HostProcessData start;
    start.prepare(samples, 0, 2, kRate);
    start.beginBlock(samples);
    for (int n = 0; n < kHeldNotes; ++n)
    {
        Vst::Event e{};
        e.type = Vst::Event::kNoteOnEvent;
        e.noteOn.pitch = static_cast<int16>(48 + 3 * n);
        e.noteOn.velocity = 100.0f / 127.0f;
        start.inEvents.addEvent(e);
    }
    processor->process(start);

    int block = 1;
    for (auto _ : state)
    {
        Vst::HostProcessData& host = *hosts[block++ % kPattern];
        processor->process(host);
        benchmark::DoNotOptimize(host.outputChannel(0));
    }
    state.SetItemsProcessed(state.iterations() * samples);
    processor->terminate();
}

void Arguments(benchmark::internal::Benchmark* b)
{
    for (int samples : {64, 256, 1024})
        for (int changes : {0, 16, 256})
            b->Args({samples, changes});
}

BENCHMARK(BM_DemoEngineDirect)->Apply(Arguments);
BENCHMARK(BM_Component)->Apply(Arguments);
}

int main(int argc, char** argv)
{
    const lumbra_test::TempFolder folder;
    const std::string& dir = folder.Path();
    const std::string engineFolder =
        std::filesystem::path(lumbra_test::EnvPath("LUMBRA_DEMO_ENGINE")).parent_path().string();
    Velmaro::Resources& resources = *Velmaro::Resources::GetInstance();
    resources.InitSearchFolders(dir, engineFolder + "/lumbra_vst3.so");
    resources.SetResourcesFolder(dir);
    CLog::GetInstance()->ReadConf("");

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
