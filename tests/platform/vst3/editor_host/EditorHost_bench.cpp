// The editor as vst3_editor_host sees it, inside an X server (run through tests/support/xvfb_window.sh):
//   - opening: createView (the skin build), setFrame + attached, and the first skin pixel read back from the
//     screen; the process's first opening (cold) and the median of many;
//   - an idle open editor while the host pumps its run loop for 10 s: CPU time of the process in percent of
//     one core, the timer callbacks of the run loop and the descriptor calls (the UI framework's own timers
//     and repaints reach the plug-in through its message descriptor);
//   - a value set on another host thread until the knob's pixels change: latency and run-loop turns.
// LUMBRA_BENCH_VST3_BUNDLE names another bundle than the build tree's (LUMBRA_VST3_BUNDLE).

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "tests/platform/vst3/editor_host/EditorHost.h"
#include "tests/support/TestEnv.h"

using namespace lumbra_editor_host;

namespace
{
// The demo skin's cutoff knob, editor coordinates.
constexpr int kKnobX = 290;
constexpr int kKnobY = 168;
constexpr int kKnobSize = 48;

double Median(std::vector<double> inValues)
{
    if (inValues.empty())
        return 0;
    std::sort(inValues.begin(), inValues.end());
    return inValues[inValues.size() / 2];
}

// One host and one instance for the whole program: the module is loaded once, as in a real host.
struct Bench
{
    std::unique_ptr<BundleCopy> copy;
    EditorHost host;
    EditorInstance* editor = nullptr;
    std::string error;

    Bench()
    {
        const char* given = std::getenv("LUMBRA_BENCH_VST3_BUNDLE");
        const std::string bundle = given != nullptr && *given != 0 ? given : lumbra_test::EnvPath("LUMBRA_VST3_BUNDLE");
        const char* binary = std::getenv("LUMBRA_BINARY_DIR");
        copy = std::make_unique<BundleCopy>(bundle, std::string(binary != nullptr ? binary : "/tmp") + "/testtmp");
        if (copy->Path().empty())
        {
            error = "cannot copy " + bundle;
            return;
        }
        ::setenv("XDG_DATA_HOME", copy->UserDataPath().c_str(), 1);
        if (host.Start(copy->Path()))
            editor = host.AddInstance();
        if (editor == nullptr)
            error = host.Error();
        host.ParkPointer();
    }
    ~Bench()
    {
        host.Stop();
        copy.reset();
    }
};

// Taken down by main while the program still runs: the module must be unloaded before the exit handlers.
std::unique_ptr<Bench> gBench;

Bench& Shared()
{
    if (!gBench)
        gBench = std::make_unique<Bench>();
    return *gBench;
}

void SetTimes(benchmark::State& ioState, const std::vector<OpenTimes>& inTimes)
{
    std::vector<double> build;
    std::vector<double> attach;
    std::vector<double> paint;
    std::vector<double> total;
    for (const OpenTimes& t : inTimes)
    {
        build.push_back(t.build);
        attach.push_back(t.attach);
        paint.push_back(t.paint);
        total.push_back(t.build + t.attach + t.paint);
    }
    ioState.counters["build_ms"] = Median(build);
    ioState.counters["attach_ms"] = Median(attach);
    ioState.counters["paint_ms"] = Median(paint);
    ioState.counters["total_ms"] = Median(total);
}

// Each iteration opens the editor, then closes it and lets the run loop settle for inSettleMs (not timed).
void OpenAndClose(benchmark::State& state, int inSettleMs)
{
    Bench& bench = Shared();
    if (bench.editor == nullptr)
    {
        state.SkipWithError(bench.error.c_str());
        return;
    }
    std::vector<OpenTimes> times;
    for (auto _ : state)
    {
        OpenTimes t;
        if (!bench.editor->Open(&t))
        {
            state.SkipWithError(bench.editor->Error().c_str());
            return;
        }
        state.SetIterationTime((t.build + t.attach + t.paint) / 1000.0);
        times.push_back(t);
        state.PauseTiming();
        bench.editor->Close();
        bench.host.Pump(inSettleMs);
        state.ResumeTiming();
    }
    SetTimes(state, times);
}

// The process's first opening: the UI layer, the skin's pictures and fonts are loaded on the way.
void EditorOpenCold(benchmark::State& state)
{
    OpenAndClose(state, 50);
}
BENCHMARK(EditorOpenCold)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void EditorOpen(benchmark::State& state)
{
    OpenAndClose(state, 20);
}
BENCHMARK(EditorOpen)->Iterations(30)->UseManualTime()->Unit(benchmark::kMillisecond);

double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1.0e6;
}

// The process's CPU time while an open editor sits idle and the host pumps its run loop for 10 s.
void EditorIdle(benchmark::State& state)
{
    Bench& bench = Shared();
    if (bench.editor == nullptr || !bench.editor->Open())
    {
        state.SkipWithError(bench.editor != nullptr ? bench.editor->Error().c_str() : bench.error.c_str());
        return;
    }
    bench.host.Pump(1000);
    double percent = 0;
    double wakeUps = 0;
    double timerCalls = 0;
    for (auto _ : state)
    {
        const double cpu = CpuSeconds();
        const unsigned long timersBefore = bench.host.Loop().TimerCallCount();
        const auto start = std::chrono::steady_clock::now();
        int calls = 0;
        const auto end = start + std::chrono::seconds(10);
        for (auto now = start; now < end; now = std::chrono::steady_clock::now())
            calls += bench.host.Turn(
                static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count()) + 1);
        const double wall = MillisecondsSince(start) / 1000.0;
        percent = 100.0 * (CpuSeconds() - cpu) / wall;
        wakeUps = calls / wall;
        timerCalls = static_cast<double>(bench.host.Loop().TimerCallCount() - timersBefore);
        state.SetIterationTime(wall);
    }
    state.counters["cpu_percent_of_one_core"] = percent;
    // Descriptor calls the plug-in's run-loop handlers received per second.
    state.counters["handler_calls_per_s"] = wakeUps;
    // Timer callbacks the plug-in registered with the run loop, over the whole idle period.
    state.counters["run_loop_timer_calls"] = timerCalls;
    bench.editor->Close();
}
BENCHMARK(EditorIdle)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// setParamNormalized on another thread, then the host's run loop until the knob's pixels change.
void OffThreadChangeToKnob(benchmark::State& state)
{
    Bench& bench = Shared();
    EditorInstance* editor = bench.editor;
    if (editor == nullptr || !editor->Open())
    {
        state.SkipWithError(editor != nullptr ? editor->Error().c_str() : bench.error.c_str());
        return;
    }
    const Steinberg::Vst::ParamID cutoff = editor->FindParam("FilterCutoff");
    bench.host.Pump(500);
    std::vector<double> latency;
    std::vector<double> turns;
    double value = 0.0;
    for (auto _ : state)
    {
        state.PauseTiming();
        bench.host.Pump(30);
        const std::uint64_t before = editor->RegionHash(kKnobX, kKnobY, kKnobSize, kKnobSize);
        value = value > 0.5 ? 0.0 : 1.0;
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        if (!editor->SetParamFromThread(cutoff, value))
        {
            state.SkipWithError("setParamNormalized refused");
            break;
        }
        int turnCount = 0;
        if (!bench.host.PumpUntil([&] { return editor->RegionHash(kKnobX, kKnobY, kKnobSize, kKnobSize) != before; },
                                  5000, &turnCount))
        {
            state.SkipWithError("the knob never changed");
            break;
        }
        const double ms = MillisecondsSince(start);
        state.SetIterationTime(ms / 1000.0);
        latency.push_back(ms);
        turns.push_back(turnCount);
    }
    if (!latency.empty())
    {
        state.counters["median_ms"] = Median(latency);
        state.counters["worst_ms"] = *std::max_element(latency.begin(), latency.end());
        state.counters["median_turns"] = Median(turns);
        state.counters["worst_turns"] = *std::max_element(turns.begin(), turns.end());
    }
    editor->Close();
}
BENCHMARK(OffThreadChangeToKnob)->Iterations(50)->UseManualTime()->Unit(benchmark::kMillisecond);
} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    gBench.reset();
    return 0;
}
