// End to end: lines per second from producers that log as fast as they can until every line is in the
// output file, for our logger and, in the same run, for spdlog's asynchronous logger (default queue of
// 8192 messages, one worker, blocking when full) with a line of the same shape.
//
// Time runs from the moment the producers are released until the last line is in the file (our writer
// stopped, or spdlog's worker joined). Every iteration's file is then read back and counted: the
// counters lost, repeated, reordered (within a thread) and garbled show lines not output as written,
// and a figure is worth nothing unless they are all 0.

#include <benchmark/benchmark.h>

#include <spdlog/async.h>
#include <spdlog/async_logger.h>
#include <spdlog/sinks/basic_file_sink.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "log/CLog.h"
#include "tests/log/LineTally.h"
#include "tests/support/TempDir.h"

namespace
{
constexpr int kTotalLines = 400000; // shared out among the producers
const std::string kBody(40, 'b');

std::string gDir;

std::string OursPath()
{
    return gDir + "/ours.txt";
}

std::string TheirsPath()
{
    return gDir + "/theirs.txt";
}

void SetUp()
{
    static const lumbra_test::TempFolder sFolder; // removed at exit
    gDir = sFolder.Path();
    setenv("XDG_DATA_HOME", gDir.c_str(), 1);
    std::filesystem::create_directories(gDir + "/Velmaro");
    std::ofstream(gDir + "/Velmaro/log.conf") << "OutputFile " << OursPath() << "\nbench info\n";
}

// Starts the producers, releases them at once and returns the time until finish() has returned.
template <typename Produce, typename Finish>
double RunProducers(int threads, Produce produce, Finish finish)
{
    std::mutex mutex;
    std::condition_variable changed;
    int ready = 0;
    bool go = false;
    std::vector<std::thread> producers;
    for (int t = 0; t < threads; ++t)
    {
        producers.emplace_back([&, t] {
            {
                std::unique_lock<std::mutex> lock(mutex);
                ++ready;
                changed.notify_all();
                changed.wait(lock, [&] { return go; });
            }
            produce(t);
        });
    }
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return ready == threads; });
        go = true;
    }
    const auto start = std::chrono::steady_clock::now();
    changed.notify_all();
    for (std::thread& producer : producers)
        producer.join();
    finish();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void Count(const std::string& path, int threads, int lines, LogTest::LineTally& sum)
{
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const LogTest::LineTally tally = LogTest::TallyLines(text, threads, lines, kBody);
    sum.lines += tally.lines;
    sum.lost += tally.lost;
    sum.repeated += tally.repeated;
    sum.reordered += tally.reordered;
    sum.garbled += tally.garbled;
}

void Report(benchmark::State& state, const LogTest::LineTally& sum, int threads, int lines)
{
    state.SetItemsProcessed(state.iterations() * threads * lines);
    state.counters["lost"] = static_cast<double>(sum.lost);
    state.counters["repeated"] = static_cast<double>(sum.repeated);
    state.counters["reordered"] = static_cast<double>(sum.reordered);
    state.counters["garbled"] = static_cast<double>(sum.garbled);
}

void BM_Ours(benchmark::State& state)
{
    const int threads = static_cast<int>(state.range(0));
    const int lines = kTotalLines / threads;
    LogTest::LineTally sum;
    for (auto _ : state)
    {
        CLog::Kill();
        CLog* log = CLog::GetInstance(); // opens the output file afresh
        state.SetIterationTime(RunProducers(
            threads,
            [lines](int t) {
                for (int i = 0; i < lines; ++i)
                    CLog::LogInfo("bench", "P", t, " ", i, " ", kBody);
            },
            [log] { log->StopThread(); }));
        Count(OursPath(), threads, lines, sum);
    }
    CLog::Kill();
    Report(state, sum, threads, lines);
}
BENCHMARK(BM_Ours)->Arg(1)->Arg(8)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_SpdlogAsync(benchmark::State& state)
{
    const int threads = static_cast<int>(state.range(0));
    const int lines = kTotalLines / threads;
    LogTest::LineTally sum;
    for (auto _ : state)
    {
        auto pool = std::make_shared<spdlog::details::thread_pool>(8192, 1);
        auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(TheirsPath(), true);
        auto logger = std::make_shared<spdlog::async_logger>("bench", sink, pool, spdlog::async_overflow_policy::block);
        logger->set_pattern("[LOG] %-6o | %-5t | %-15n | %-6l | %v");
        sink.reset();
        state.SetIterationTime(RunProducers(
            threads,
            [&logger, lines](int t) {
                for (int i = 0; i < lines; ++i)
                    logger->info("P{} {} {}", t, i, kBody);
            },
            [&] {
                logger->flush();
                logger.reset();
                pool.reset(); // the worker writes everything queued, then ends
            }));
        Count(TheirsPath(), threads, lines, sum);
    }
    Report(state, sum, threads, lines);
}
BENCHMARK(BM_SpdlogAsync)->Arg(1)->Arg(8)->UseManualTime()->Unit(benchmark::kMillisecond);
} // namespace

// The logger takes standard output over for its file, so the results go to standard error.
int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    SetUp();
    benchmark::ConsoleReporter reporter;
    reporter.SetOutputStream(&std::cerr);
    reporter.SetErrorStream(&std::cerr);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
