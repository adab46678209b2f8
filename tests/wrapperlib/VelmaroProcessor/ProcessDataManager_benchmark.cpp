// What the process data manager adds to each instance: its storage, and joining the process's pass thread.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "wrapperlib/src/VelmaroProcessor/IProcessDataOwner.h"
#include "wrapperlib/src/VelmaroProcessor/ProcessDataManager.h"

using Velmaro::WrapperLib::IProcessDataOwner;
using Velmaro::WrapperLib::ProcessDataManager;

namespace
{
void Construct(benchmark::State& state, ProcessDataManager::eWorkingThread inThread)
{
    for (auto _ : state)
    {
        auto manager = std::make_unique<ProcessDataManager>(inThread);
        benchmark::DoNotOptimize(manager.get());
        state.PauseTiming();
        manager.reset();
        state.ResumeTiming();
    }
}

// Instances accumulate in a host: each manager gets memory fresh from the system.
void StorageKept(benchmark::State& state)
{
    std::vector<std::unique_ptr<ProcessDataManager>> kept;
    for (auto _ : state)
        kept.push_back(std::make_unique<ProcessDataManager>(ProcessDataManager::eWorkingThread::kManual));
}

void StorageOnly(benchmark::State& state)
{
    Construct(state, ProcessDataManager::eWorkingThread::kManual);
}

void StorageAndWorkingThread(benchmark::State& state)
{
    Construct(state, ProcessDataManager::eWorkingThread::kStart);
}

class IdleOwner : public IProcessDataOwner
{
public:
    void StoreAutomatedVstValue(uint32_t, float) override {}
    bool StoreEngineOutputValue(uint32_t, uint32_t, const void*) override { return true; }
    bool ReadInternalFloatValue(uint32_t, float&) override { return false; }
    bool SendMessageToController(const void*, uint32_t, uint32_t) override { return true; }
};

// What an idle instance costs the pass thread every period: a pass that finds nothing queued.
void IdlePass(benchmark::State& state)
{
    IdleOwner owner;
    ProcessDataManager manager(ProcessDataManager::eWorkingThread::kManual);
    manager.SetUp(&owner);
    for (auto _ : state)
        manager.RunWorkingPass();
}
}

BENCHMARK(StorageKept)->Unit(benchmark::kMicrosecond)->Iterations(200);
BENCHMARK(StorageOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(StorageAndWorkingThread)->Unit(benchmark::kMicrosecond);
BENCHMARK(IdlePass);
BENCHMARK_MAIN();
