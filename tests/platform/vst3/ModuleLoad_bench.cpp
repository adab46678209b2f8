// How long a host waits for a VST3 module: load + enter + factory, and creating, initialising and connecting
// its processor and controller. LUMBRA_BENCH_VST3_BUNDLE names the bundle (default: the tiny test instrument).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "platform/vst3/ModuleLoader.h"
#include "platform/vst3/PluginInstance.h"
#include "tests/support/TestEnv.h"

using namespace Velmaro::Platform;

namespace
{
std::string Bundle()
{
    const char* env = std::getenv("LUMBRA_BENCH_VST3_BUNDLE");
    return env != nullptr && *env != 0 ? env : lumbra_test::EnvPath("LUMBRA_TINY_VST3_BUNDLE");
}

void LoadCreateConnectUnload(benchmark::State& state)
{
    Vst3HostApplication host("benchmark");
    const std::string bundle = Bundle();
    for (auto _ : state)
    {
        Vst3Module module;
        Steinberg::PClassInfo2 info;
        if (!module.Load(bundle) || !module.FindClass("Audio Module Class", info))
        {
            state.SkipWithError(module.GetError().c_str());
            return;
        }
        Vst3PluginInstance instance;
        if (!instance.Create(module.GetFactory(), info.cid, &host))
        {
            state.SkipWithError(instance.GetError().c_str());
            return;
        }
        instance.Destroy();
        module.Unload();
    }
}

void CreateConnectWithModuleLoaded(benchmark::State& state)
{
    Vst3HostApplication host("benchmark");
    Vst3Module module;
    Steinberg::PClassInfo2 info;
    if (!module.Load(Bundle()) || !module.FindClass("Audio Module Class", info))
    {
        state.SkipWithError(module.GetError().c_str());
        return;
    }
    for (auto _ : state)
    {
        Vst3PluginInstance instance;
        if (!instance.Create(module.GetFactory(), info.cid, &host))
        {
            state.SkipWithError(instance.GetError().c_str());
            return;
        }
        instance.Destroy();
    }
}
}

BENCHMARK(LoadCreateConnectUnload)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(CreateConnectWithModuleLoaded)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK_MAIN();
