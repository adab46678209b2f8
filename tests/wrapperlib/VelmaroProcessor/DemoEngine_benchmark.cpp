// Cost of the demo engine's Process per sample, called directly through the engine interface: the
// yardstick for what the plug-in adds around it.

#include <benchmark/benchmark.h>

#include <dlfcn.h>

#include <memory>
#include <vector>

#include "demo/engine/DemoEngineParameters.h"
#include "tests/support/TestEnv.h"
#include "wrapperlib/src/VelmaroProcessor/IProcessor.h"

using namespace Velmaro::Processor;
using namespace Lumbra::DemoEngine;

namespace
{

void ProcessBlock(benchmark::State& state)
{
    // range(0) is the block length and range(1) the number of held notes; ArgsProduct below
    // crosses three lengths with three voice counts, giving nine runs.
    const uint32_t samples = static_cast<uint32_t>(state.range(0));
    const int voices = static_cast<int>(state.range(1));

    // The engine module is loaded anew for each run, and a run whose module cannot be opened is
    // reported as skipped, not failed.
    void* module = dlopen(lumbra_test::EnvPath("LUMBRA_DEMO_ENGINE"), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr)
    {
        state.SkipWithError("demo engine not found");
        return;
    }
    auto create = reinterpret_cast<GetProcessorFactoryFunction>(dlsym(module, kGetProcessorFactoryName));
    std::unique_ptr<IProcessorFactory> factory(create());
    std::unique_ptr<IProcessor> engine(factory->CreateProcessor());
    engine->Initialize(nullptr);
    float rate = 48000.0f;
    engine->SetUpProcessing(&rate);
    // Held notes at full level with both oscillators: the voices stay busy for the whole run.
    engine->SetParameter(kAmpSustain, 1.0f);
    engine->SetParameter(kOsc2Level, 0.8f);
    engine->SetParameter(kPolyphony, 1.0f);

    // Note-on packets on the first channel at velocity 100, three semitones apart from note 40;
    // eight voices give notes 40 to 61.
    std::vector<VelmaroMIDIPacket> notes;
    for (int v = 0; v < voices; ++v)
    {
        VelmaroMIDIPacket packet;
        packet.mStatus = 0x90;
        packet.mData1 = static_cast<uint8_t>(40 + 3 * v);
        packet.mData2 = 100;
        packet.mByteCount = 3;
        notes.push_back(packet);
    }

    std::vector<float> left(samples), right(samples);
    float* outputs[2] = {left.data(), right.data()};
    std::vector<MessagePacket> messageOutputs(kMessageOutputCapacity);
    VelmaroProcessData data;
    data.mOutputs = outputs;
    data.mNumOutputs = 2;
    data.mNumSamples = samples;
    data.mMessageOutputs = messageOutputs.data();
    data.mMidiInputCount = static_cast<uint32_t>(notes.size());
    data.mMidiInputs = notes.data();
    // The note-ons go in with this untimed first block only; with the MIDI count set back to 0,
    // the timed loop measures held voices rendering, not note starts.
    engine->Process(&data);
    data.mMidiInputCount = 0;

    // The per_sample counter below multiplies `samples` by the iteration count and divides by the
    // time, and kInvert turns that rate into seconds per sample.
    for (auto _ : state)
    {
        // Each timed block starts with no counted message outputs, so reports from the previous
        // block are not carried into the next one.
        data.mMessageOutputCount = 0;
        engine->Process(&data);
        // These keep the compiler from dropping the writes to the left buffer as unused.
        benchmark::DoNotOptimize(left.data());
        benchmark::ClobberMemory();
    }
    // Seconds per sample, printed with its prefix ("17.4n" is 17.4 ns).
    state.counters["per_sample"] = benchmark::Counter(
        static_cast<double>(samples), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);

    // The engine is terminated and destroyed, then its factory, and only then is the module
    // closed, because both objects' code lives in that module.
    engine->Terminate();
    engine.reset();
    factory.reset();
    dlclose(module);
}

BENCHMARK(ProcessBlock)->ArgsProduct({{64, 256, 1024}, {1, 8, kMaxVoices}})->ArgNames({"samples", "voices"});

} // namespace

BENCHMARK_MAIN();
