// Cost of the logger's call forms and of its writer.
//
// The logger writes into a temporary output file. Lines are written in batches that fit one ring, and
// the ring is emptied between batches outside the timed part, so the figures are those of the common
// path (no overrun fallback).

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "log/CLog.h"
#include "tests/support/TempDir.h"

namespace
{
constexpr int kBatch = 100; // about 8000 bytes of lines: fits one ring

std::string gDir;

void SetUpLogger()
{
    if (!gDir.empty())
        return;
    static const lumbra_test::TempFolder sFolder; // removed at exit
    gDir = sFolder.Path();
    setenv("XDG_DATA_HOME", gDir.c_str(), 1);
    std::filesystem::create_directories(gDir + "/Velmaro");
    std::ofstream(gDir + "/Velmaro/log.conf") << "OutputFile " << gDir << "/out.txt\nbench info\nquiet error\n";
    CLog::GetInstance();
}

void BM_UnconfiguredCategory(benchmark::State& state)
{
    SetUpLogger();
    int i = 0;
    for (auto _ : state)
        CLog::LogDebug("unconfigured", "value ", ++i, " of ", 2.5);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UnconfiguredCategory);

// Same first letter as a configured category: the table is searched.
void BM_UnconfiguredCategoryNearAConfiguredOne(benchmark::State& state)
{
    SetUpLogger();
    int i = 0;
    for (auto _ : state)
        CLog::LogDebug("benchmarks", "value ", ++i, " of ", 2.5);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UnconfiguredCategoryNearAConfiguredOne);

void BM_LevelBelowConfigured(benchmark::State& state)
{
    SetUpLogger();
    int i = 0;
    for (auto _ : state)
        CLog::LogWarning("quiet", "value ", ++i, " of ", 2.5);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LevelBelowConfigured);

// A written line: formatting, the ring copy and (per batch) nothing else. Threads(8): all at once.
void BM_ConfiguredLine(benchmark::State& state)
{
    SetUpLogger();
    CLog* log = CLog::GetInstance();
    int i = 0;
    for (auto _ : state)
    {
        for (int n = 0; n < kBatch; ++n)
            CLog::LogInfo("bench", "value ", ++i, " of ", 2.5, " name : Cutoff");
        state.PauseTiming();
        log->Flush();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_ConfiguredLine)->Threads(1)->Threads(8)->UseRealTime();

// The writer's pass over one batch: copy out of the ring and write to the output file. The writer
// thread sleeps between its own passes, so this loop's Flush is the one that finds the batch.
void BM_WriterThroughput(benchmark::State& state)
{
    SetUpLogger();
    CLog* log = CLog::GetInstance();
    const std::string text(60, 't');
    const int64_t lineSize = static_cast<int64_t>(log->FormatLine("bench", CLog::kInfo, text).size());
    for (auto _ : state)
    {
        state.PauseTiming();
        for (int n = 0; n < kBatch; ++n)
            CLog::LogInfo("bench", text);
        state.ResumeTiming();
        log->Flush();
    }
    state.SetBytesProcessed(state.iterations() * kBatch * lineSize);
}
BENCHMARK(BM_WriterThroughput);
} // namespace

// The logger takes standard output over for its file, so the results go to standard error.
int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    SetUpLogger();
    benchmark::ConsoleReporter reporter;
    reporter.SetOutputStream(&std::cerr);
    reporter.SetErrorStream(&std::cerr);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    CLog::Kill();
    return 0;
}
