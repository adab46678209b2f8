// What an instance of our module costs a host, against a reference instrument made by JUCE's own plug-in
// client, both loaded through our module loader. Every measurement runs in a fresh child process (so the
// first instance is really the first of the process), ours and the reference's in turn; each benchmark
// reports both figures and their ratio (ours / reference).
//
//   ColdFirstInstance    load, create, initialise and connect both classes, set up processing (ms)
//   FurtherInstance      the same for each of 10 further instances, module loaded (ms per instance)
//   MemoryPerInstance    resident memory each of those further instances adds (MiB)
//   IdleInstances        CPU that 50 set-up, unprocessed instances use (ms per second), their threads
//
// LUMBRA_BENCH_VST3_BUNDLE and LUMBRA_BENCH_REFERENCE_BUNDLE name other bundles.
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/vst3/ModuleLoader.h"
#include "platform/vst3/PluginInstance.h"

using namespace Velmaro::Platform;
using namespace Steinberg;
using Clock = std::chrono::steady_clock;

namespace
{
constexpr int kFurtherInstances = 10;
constexpr int kIdleInstances = 50;
constexpr std::size_t kMaxFigures = 4;
using Figures = std::array<double, kMaxFigures>;

std::string Bundle(const char* inVariable, const char* inDefault)
{
    const char* env = std::getenv(inVariable);
    return env != nullptr && *env != 0 ? env : inDefault;
}

const std::string& OwnBundle()
{
    static const std::string bundle = Bundle("LUMBRA_BENCH_VST3_BUNDLE", LUMBRA_OWN_VST3_BUNDLE);
    return bundle;
}

const std::string& ReferenceBundle()
{
    static const std::string bundle = Bundle("LUMBRA_BENCH_REFERENCE_BUNDLE", LUMBRA_REFERENCE_VST3_BUNDLE);
    return bundle;
}

double Milliseconds(Clock::duration inTime)
{
    return std::chrono::duration<double, std::milli>(inTime).count();
}

double ResidentMiB()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0;
    long resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

double CpuMilliseconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

std::set<std::string> ThreadIds()
{
    std::set<std::string> ids;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ids.insert(entry.path().filename().string());
    return ids;
}

// One plug-in of a module: the module and every instance made, kept until the child process ends.
class Host
{
public:
    bool Load(const std::string& inBundle)
    {
        return mModule.Load(inBundle) && mModule.FindClass("Audio Module Class", mInfo);
    }

    // Creates, initialises and connects both classes, then sets up processing and activates.
    bool AddInstance()
    {
        auto instance = std::make_unique<Vst3PluginInstance>();
        if (!instance->Create(mModule.GetFactory(), mInfo.cid, &mContext))
            return false;
        Vst::ProcessSetup setup{Vst::kRealtime, Vst::kSample32, 512, 48000.0};
        if (instance->Processor()->setupProcessing(setup) != kResultOk)
            return false;
        instance->Component()->activateBus(Vst::kAudio, Vst::kOutput, 0, true);
        instance->Component()->activateBus(Vst::kEvent, Vst::kInput, 0, true);
        if (instance->Component()->setActive(true) != kResultOk)
            return false;
        mInstances.push_back(std::move(instance));
        return true;
    }

private:
    Vst3HostApplication mContext{"benchmark"};
    Vst3Module mModule;
    PClassInfo2 mInfo{};
    std::vector<std::unique_ptr<Vst3PluginInstance>> mInstances;
};

// A child's host is never taken down: the child ends with _exit.
Host& NewHost()
{
    return *new Host();
}

// Runs the measurement in a child process and hands back its figures; NaN when the child failed.
template <typename Measure>
Figures InChild(Measure inMeasure)
{
    Figures figures;
    figures.fill(NAN);
    int fds[2];
    if (pipe(fds) != 0)
        return figures;
    const pid_t pid = fork();
    if (pid == 0)
    {
        close(fds[0]);
        Figures result;
        result.fill(NAN);
        inMeasure(result);
        const ssize_t written = write(fds[1], result.data(), sizeof(result));
        _exit(written == static_cast<ssize_t>(sizeof(result)) ? 0 : 1);
    }
    close(fds[1]);
    Figures received;
    const ssize_t got = pid > 0 ? read(fds[0], received.data(), sizeof(received)) : -1;
    close(fds[0]);
    int status = 0;
    if (pid > 0)
        waitpid(pid, &status, 0);
    if (got == static_cast<ssize_t>(sizeof(received)) && WIFEXITED(status) && WEXITSTATUS(status) == 0)
        figures = received;
    return figures;
}

Figures Cold(const std::string& inBundle)
{
    return InChild([&](Figures& out) {
        Host& host = NewHost();
        const Clock::time_point start = Clock::now();
        if (host.Load(inBundle) && host.AddInstance())
            out[0] = Milliseconds(Clock::now() - start);
    });
}

// [0] ms per further instance, [1] MiB per further instance.
Figures Further(const std::string& inBundle)
{
    return InChild([&](Figures& out) {
        Host& host = NewHost();
        if (!host.Load(inBundle) || !host.AddInstance())
            return;
        const double before = ResidentMiB();
        Clock::duration total{};
        for (int i = 0; i < kFurtherInstances; ++i)
        {
            const Clock::time_point start = Clock::now();
            if (!host.AddInstance())
                return;
            total += Clock::now() - start;
        }
        out[0] = Milliseconds(total) / kFurtherInstances;
        out[1] = (ResidentMiB() - before) / kFurtherInstances;
    });
}

// [0] CPU ms per second, [1] threads, [2] threads started while idle, [3] resident MiB.
Figures Idle(const std::string& inBundle)
{
    return InChild([&](Figures& out) {
        Host& host = NewHost();
        if (!host.Load(inBundle))
            return;
        for (int i = 0; i < kIdleInstances; ++i)
        {
            if (!host.AddInstance())
                return;
        }
        // Whatever the set-up left running settles first.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const std::set<std::string> threadsBefore = ThreadIds();
        const double cpuBefore = CpuMilliseconds();
        const Clock::time_point start = Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(2));
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        out[0] = (CpuMilliseconds() - cpuBefore) / seconds;
        const std::set<std::string> threadsAfter = ThreadIds();
        out[1] = static_cast<double>(threadsAfter.size());
        double started = 0.0;
        for (const std::string& id : threadsAfter)
            started += threadsBefore.count(id) == 0 ? 1.0 : 0.0;
        out[2] = started;
        out[3] = ResidentMiB();
    });
}

// Ours and the reference in turn, once per iteration; reports the means and their ratios. The time column
// shows our first figure.
template <typename Measure>
void Compare(benchmark::State& state, Measure inMeasure, const std::vector<std::string>& inNames)
{
    Figures ours{};
    Figures reference{};
    int runs = 0;
    for (auto _ : state)
    {
        const Figures a = inMeasure(OwnBundle());
        const Figures b = inMeasure(ReferenceBundle());
        if (std::isnan(a[0]) || std::isnan(b[0]))
        {
            state.SkipWithError("a child process failed: check both bundles load");
            return;
        }
        for (std::size_t i = 0; i < kMaxFigures; ++i)
        {
            ours[i] += a[i];
            reference[i] += b[i];
        }
        ++runs;
        state.SetIterationTime(a[0] / 1000.0);
    }
    for (std::size_t i = 0; i < inNames.size(); ++i)
    {
        const double o = ours[i] / runs;
        const double r = reference[i] / runs;
        state.counters[inNames[i]] = o;
        state.counters[inNames[i] + "_ref"] = r;
        state.counters[inNames[i] + "_ratio"] = r != 0.0 ? o / r : NAN;
    }
}

void ColdFirstInstance(benchmark::State& state)
{
    Compare(state, Cold, {"ms"});
}

void FurtherInstance(benchmark::State& state)
{
    Compare(state, Further, {"ms", "MiB"});
}

void IdleInstances(benchmark::State& state)
{
    Compare(state, Idle, {"cpu_ms_per_s", "threads", "threads_started", "MiB"});
}
}

BENCHMARK(ColdFirstInstance)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5)->Repetitions(3);
BENCHMARK(FurtherInstance)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3);
BENCHMARK(IdleInstances)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK_MAIN();
