// Write on a producer thread while the UI thread stalls (it runs no message loop): nanoseconds per line, with
// room in the queue and with the queue full (the line is dropped and counted).
#include <benchmark/benchmark.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <chrono>
#include <string>
#include <thread>

#include "jucevelmarolib/src/widgets/LoggerOutputView.h"

using Velmaro::JuceVelmaroLib::LoggerOutputView;

namespace
{
const std::string kLine =
    "[LOG] 12345  | 4242  | gui             | warning | a line of a typical length, with a value 0.5\n";

// Times inLines writes on a new thread; the benchmark thread is the stalled UI thread meanwhile.
double WriteOnProducer(LoggerOutputView& ioView, std::size_t inLines)
{
    std::chrono::steady_clock::duration elapsed{};
    std::thread producer([&] {
        const auto start = std::chrono::steady_clock::now();
        for (std::size_t i = 0; i < inLines; ++i)
            ioView.Write(kLine);
        elapsed = std::chrono::steady_clock::now() - start;
    });
    producer.join();
    return std::chrono::duration<double>(elapsed).count();
}

void BM_WriteWhileTheUiThreadStalls(benchmark::State& ioState)
{
    juce::ScopedJuceInitialiser_GUI gui;
    LoggerOutputView view("Log");
    const bool full = ioState.range(0) != 0;
    // With room: a batch fills half the queue, and the UI thread empties it between batches (untimed).
    const std::size_t batch = LoggerOutputView::LineQueue::kSlotCount / 2;
    if (full)
        WriteOnProducer(view, LoggerOutputView::LineQueue::kSlotCount);
    for (auto _ : ioState)
    {
        ioState.SetIterationTime(WriteOnProducer(view, batch));
        if (!full)
        {
            ioState.PauseTiming();
            view.handleUpdateNowIfNeeded();
            view.GetDocument().replaceAllContent({});
            ioState.ResumeTiming();
        }
    }
    ioState.SetItemsProcessed(static_cast<int64_t>(ioState.iterations() * batch));
    ioState.counters["ns_per_line"] = benchmark::Counter(static_cast<double>(ioState.iterations() * batch),
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
} // namespace

BENCHMARK(BM_WriteWhileTheUiThreadStalls)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
