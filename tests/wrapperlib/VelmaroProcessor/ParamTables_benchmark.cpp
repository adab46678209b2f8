// The process-wide parameter tables' share of a cold start and of the exit: adding the MIDI CC helper
// descriptors, and destroying tables that hold them.
#include <benchmark/benchmark.h>

#include "wrapperlib/src/Params/ParameterDescriptors.h"
#include "wrapperlib/src/VelmaroProcessor/ParamTableChecks.h"

using Velmaro::WrapperLib::InitVSTVelmaroReservedParameterDescriptors;
using Velmaro::WrapperLib::ParameterDescriptors;

namespace
{
void BuildHelperDescriptors(benchmark::State& state)
{
    for (auto _ : state)
    {
        state.PauseTiming();
        ParameterDescriptors::Kill();
        ParameterDescriptors::GetInstance();
        state.ResumeTiming();
        InitVSTVelmaroReservedParameterDescriptors();
    }
    ParameterDescriptors::Kill();
}

void DestroyTablesWithHelpers(benchmark::State& state)
{
    for (auto _ : state)
    {
        state.PauseTiming();
        ParameterDescriptors::GetInstance();
        InitVSTVelmaroReservedParameterDescriptors();
        state.ResumeTiming();
        ParameterDescriptors::Kill();
    }
}
}

BENCHMARK(BuildHelperDescriptors)->Unit(benchmark::kMicrosecond);
BENCHMARK(DestroyTablesWithHelpers)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
