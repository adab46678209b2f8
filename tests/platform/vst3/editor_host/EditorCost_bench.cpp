// What opening and showing the editor costs, against the editor of a plug-in made with JUCE's own plug-in
// client in the size and with the widget count of the demo skin (tests/platform/vst3/reference), both in this
// editor host inside an X server (run it through tests/support/xvfb_window.sh). Every measurement runs in a
// fresh child process (this program started again), ours and the reference's in turn; each benchmark
// reports both figures and their ratio (ours / reference).
//
//   EditorOpen        the process's first opening (createView, attached, first paint) and the median of
//                     later ones, with the steps of the first; wall-clock and the process's CPU time
//   EditorChildren    programs and processes started by one opening (strace -f; needs strace)
//   EditorIdle        an open editor left alone for 10 s: CPU in percent of a core, the process's wake-ups
//                     (context switches of all its threads) and the run loop's handler calls per second
//   LumbraQIdle       "Lumbra Q" with its editor shown, on the Null device and on JACK's dummy backend:
//                     CPU in percent of a core over 10 s of idle, its wake-ups, the CPU of the seconds after
//                     the first paint and the share of the framework's timer threads (no reference)
//
// LUMBRA_BENCH_VST3_BUNDLE and LUMBRA_BENCH_REFERENCE_BUNDLE name other bundles.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/platform/vst3/editor_host/EditorHost.h"
#include "tests/standalonevst3/support/JackServer.h"
#include "tests/support/TempDir.h"

extern char** environ;

using namespace lumbra_editor_host;
using Clock = std::chrono::steady_clock;

namespace
{
constexpr int kLaterOpens = 10;
constexpr int kIdleSeconds = 10;
// What the editor does in the seconds after it first painted is measured, not waited out: the idle
// measurement starts after this settling time.
constexpr int kSettleMs = 2000;

std::string Setting(const char* inVariable, const char* inDefault)
{
    const char* env = std::getenv(inVariable);
    return env != nullptr && *env != 0 ? env : inDefault;
}

const std::string& OwnBundle()
{
    static const std::string bundle = Setting("LUMBRA_BENCH_VST3_BUNDLE", LUMBRA_OWN_VST3_BUNDLE);
    return bundle;
}

const std::string& ReferenceBundle()
{
    static const std::string bundle = Setting("LUMBRA_BENCH_REFERENCE_BUNDLE", LUMBRA_REFERENCE_EDITOR_BUNDLE);
    return bundle;
}

double Median(std::vector<double> inValues)
{
    if (inValues.empty())
        return NAN;
    std::sort(inValues.begin(), inValues.end());
    return inValues[inValues.size() / 2];
}

double Seconds(Clock::duration inTime)
{
    return std::chrono::duration<double>(inTime).count();
}

// --- The child: one host, one instance, one measurement; the figures go to the standard output. ----------

struct ChildHost
{
    std::unique_ptr<BundleCopy> copy;
    EditorHost host;
    EditorInstance* editor = nullptr;

    explicit ChildHost(const std::string& inBundle)
    {
        copy = std::make_unique<BundleCopy>(inBundle, Setting("LUMBRA_BINARY_DIR", "/tmp") + "/testtmp");
        if (copy->Path().empty())
            return;
        ::setenv("XDG_DATA_HOME", copy->UserDataPath().c_str(), 1);
        if (host.Start(copy->Path()))
            editor = host.AddInstance();
        host.ParkPointer();
    }
    ~ChildHost()
    {
        host.Stop();
        copy.reset();
    }
    ChildHost(const ChildHost&) = delete;
    ChildHost& operator=(const ChildHost&) = delete;
};

double CpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1.0e6;
}

// The steps' wall-clock times, then the process's CPU time over the opening (a loaded machine stretches the
// former far more than the latter).
void PrintOpen(const char* inWhat, const OpenTimes& inTimes, double inCpuMs)
{
    std::printf("%s %.3f %.3f %.3f %.3f\n", inWhat, inTimes.build, inTimes.attach, inTimes.paint, inCpuMs);
}

// "first b a p", then "later b a p" for each later opening.
int ChildOpen(const std::string& inBundle, int inLater)
{
    ChildHost child(inBundle);
    if (child.editor == nullptr)
    {
        std::fprintf(stderr, "cannot start %s: %s\n", inBundle.c_str(), child.host.Error().c_str());
        return 1;
    }
    OpenTimes times;
    double cpu = CpuSeconds();
    if (!child.editor->Open(&times))
        return 1;
    PrintOpen("first", times, 1000.0 * (CpuSeconds() - cpu));
    for (int i = 0; i < inLater; ++i)
    {
        child.editor->Close();
        child.host.Pump(20);
        cpu = CpuSeconds();
        if (!child.editor->Open(&times))
            return 1;
        PrintOpen("later", times, 1000.0 * (CpuSeconds() - cpu));
    }
    child.editor->Close();
    std::fflush(stdout);
    return 0;
}

// Context switches of every thread of the process: each time one of them went to sleep and woke again, or
// was put aside.
double ContextSwitches(const std::string& inProc = "/proc/self")
{
    double total = 0;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator(inProc + "/task", error))
    {
        std::ifstream status(task.path() / "status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0 || line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
                total += std::strtod(line.c_str() + line.find(':') + 1, nullptr);
    }
    return total;
}

// "idle cpu_percent wake_ups_per_s handler_calls_per_s"
int ChildIdle(const std::string& inBundle)
{
    ChildHost child(inBundle);
    if (child.editor == nullptr || !child.editor->Open())
        return 1;
    child.host.Pump(kSettleMs);
    const double cpu = CpuSeconds();
    const double switches = ContextSwitches();
    const Clock::time_point start = Clock::now();
    const Clock::time_point end = start + std::chrono::seconds(kIdleSeconds);
    double calls = 0;
    for (Clock::time_point now = start; now < end; now = Clock::now())
        calls += child.host.Turn(
            static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count()) + 1);
    const double wall = Seconds(Clock::now() - start);
    std::printf("idle %.3f %.3f %.3f\n", 100.0 * (CpuSeconds() - cpu) / wall, (ContextSwitches() - switches) / wall,
                calls / wall);
    child.editor->Close();
    std::fflush(stdout);
    return 0;
}

// --- The parent: children started as programs, their output read back. -----------------------------------

struct ChildRun
{
    bool ok = false;
    std::string output;
};

ChildRun RunProgram(const std::vector<std::string>& inArgs)
{
    ChildRun run;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return run;
    std::vector<std::string> args = inArgs;
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        ::dup2(fds[1], STDOUT_FILENO);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    char buffer[4096];
    for (ssize_t got = 0; pid > 0 && (got = ::read(fds[0], buffer, sizeof(buffer))) > 0;)
        run.output.append(buffer, static_cast<std::size_t>(got));
    ::close(fds[0]);
    int status = 0;
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid)
        run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

std::string Self()
{
    std::error_code error;
    return std::filesystem::read_symlink("/proc/self/exe", error).string();
}

// The numbers after `inKey` on each line that starts with it.
std::vector<std::vector<double>> Lines(const std::string& inOutput, const std::string& inKey)
{
    std::vector<std::vector<double>> lines;
    std::istringstream stream(inOutput);
    std::string line;
    while (std::getline(stream, line))
    {
        std::istringstream words(line);
        std::string key;
        words >> key;
        if (key != inKey)
            continue;
        std::vector<double> numbers;
        for (double value = 0; words >> value;)
            numbers.push_back(value);
        lines.push_back(numbers);
    }
    return lines;
}

struct OpenFigures
{
    std::array<double, 3> first{NAN, NAN, NAN};
    double firstCpu = NAN;
    double later = NAN;
    double laterCpu = NAN;
};

bool Measure(const std::string& inBundle, OpenFigures& outFigures)
{
    const ChildRun run = RunProgram({Self(), "--child-open", inBundle, std::to_string(kLaterOpens)});
    const auto first = Lines(run.output, "first");
    const auto later = Lines(run.output, "later");
    if (!run.ok || first.size() != 1 || first[0].size() != 4 || later.size() != kLaterOpens)
        return false;
    std::copy(first[0].begin(), first[0].begin() + 3, outFigures.first.begin());
    outFigures.firstCpu = first[0][3];
    std::vector<double> totals;
    std::vector<double> cpu;
    for (const auto& line : later)
    {
        totals.push_back(line.at(0) + line.at(1) + line.at(2));
        cpu.push_back(line.at(3));
    }
    outFigures.later = Median(totals);
    outFigures.laterCpu = Median(cpu);
    return true;
}

double Total(const std::array<double, 3>& inSteps)
{
    return inSteps[0] + inSteps[1] + inSteps[2];
}

void SetCompared(benchmark::State& ioState, const std::string& inName, double inOurs, double inReference)
{
    ioState.counters[inName] = inOurs;
    ioState.counters[inName + "_ref"] = inReference;
    ioState.counters[inName + "_ratio"] = inReference != 0.0 ? inOurs / inReference : NAN;
}

void EditorOpen(benchmark::State& ioState)
{
    std::vector<double> first[2];
    std::vector<double> steps[2][3];
    std::vector<double> later[2];
    std::vector<double> firstCpu[2];
    std::vector<double> laterCpu[2];
    for (auto _ : ioState)
    {
        OpenFigures figures[2];
        if (!Measure(OwnBundle(), figures[0]) || !Measure(ReferenceBundle(), figures[1]))
        {
            ioState.SkipWithError("a child process failed: check both bundles open their editors");
            return;
        }
        for (int side = 0; side < 2; ++side)
        {
            first[side].push_back(Total(figures[side].first));
            for (std::size_t step = 0; step < 3; ++step)
                steps[side][step].push_back(figures[side].first[step]);
            later[side].push_back(figures[side].later);
            firstCpu[side].push_back(figures[side].firstCpu);
            laterCpu[side].push_back(figures[side].laterCpu);
        }
        ioState.SetIterationTime(Total(figures[0].first) / 1000.0);
    }
    SetCompared(ioState, "first_ms", Median(first[0]), Median(first[1]));
    SetCompared(ioState, "later_ms", Median(later[0]), Median(later[1]));
    SetCompared(ioState, "first_cpu_ms", Median(firstCpu[0]), Median(firstCpu[1]));
    SetCompared(ioState, "later_cpu_ms", Median(laterCpu[0]), Median(laterCpu[1]));
    const char* names[3] = {"first_build_ms", "first_attach_ms", "first_paint_ms"};
    for (std::size_t step = 0; step < 3; ++step)
    {
        ioState.counters[names[step]] = Median(steps[0][step]);
        ioState.counters[std::string(names[step]) + "_ref"] = Median(steps[1][step]);
    }
}
BENCHMARK(EditorOpen)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// Processes made (fork, or a clone that is not a thread) and programs run (execve after the child's own).
struct Started
{
    bool ok = false;
    double processes = 0;
    double programs = 0;
};

Started ProcessesStarted(const std::string& inStrace, const std::string& inBundle)
{
    const lumbra_test::TempFolder folder;
    const std::string log = folder / "strace.txt";
    Started started;
    started.ok = RunProgram({inStrace, "-f", "-qq", "-o", log, "-e", "trace=execve,clone,clone3,fork,vfork", Self(),
                             "--child-open", inBundle, "1"})
                     .ok;
    std::ifstream lines(log);
    std::string line;
    bool ownExec = true;
    while (std::getline(lines, line))
    {
        if (line.find("resumed>") != std::string::npos)
            continue;
        if (line.find("execve(") != std::string::npos)
        {
            started.programs += ownExec ? 0 : 1;
            ownExec = false;
        }
        else if ((line.find("clone(") != std::string::npos || line.find("clone3(") != std::string::npos ||
                  line.find("fork(") != std::string::npos) &&
                 line.find("CLONE_THREAD") == std::string::npos)
            started.processes += 1;
    }
    return started;
}

void EditorChildren(benchmark::State& ioState)
{
    const std::string strace = "/usr/bin/strace";
    if (::access(strace.c_str(), X_OK) != 0)
    {
        ioState.SkipWithError("strace is not installed");
        return;
    }
    Started ours;
    Started reference;
    for (auto _ : ioState)
    {
        ours = ProcessesStarted(strace, OwnBundle());
        reference = ProcessesStarted(strace, ReferenceBundle());
        if (!ours.ok || !reference.ok)
        {
            ioState.SkipWithError("a child process failed under strace");
            return;
        }
        ioState.SetIterationTime(1.0);
    }
    ioState.counters["processes"] = ours.processes;
    ioState.counters["processes_ref"] = reference.processes;
    ioState.counters["programs"] = ours.programs;
    ioState.counters["programs_ref"] = reference.programs;
}
BENCHMARK(EditorChildren)->UseManualTime()->Iterations(1);

void EditorIdle(benchmark::State& ioState)
{
    std::vector<double> figures[2][3];
    for (auto _ : ioState)
    {
        for (int side = 0; side < 2; ++side)
        {
            const ChildRun run = RunProgram({Self(), "--child-idle", side == 0 ? OwnBundle() : ReferenceBundle()});
            const auto idle = Lines(run.output, "idle");
            if (!run.ok || idle.size() != 1 || idle[0].size() != 3)
            {
                ioState.SkipWithError("a child process failed: check both bundles open their editors");
                return;
            }
            for (std::size_t i = 0; i < 3; ++i)
                figures[side][i].push_back(idle[0][i]);
        }
        ioState.SetIterationTime(std::max(figures[0][0].back() / 100.0, 1e-6));
    }
    SetCompared(ioState, "cpu_percent", Median(figures[0][0]), Median(figures[1][0]));
    SetCompared(ioState, "wake_ups_per_s", Median(figures[0][1]), Median(figures[1][1]));
    SetCompared(ioState, "handler_calls_per_s", Median(figures[0][2]), Median(figures[1][2]));
}
BENCHMARK(EditorIdle)->UseManualTime()->Iterations(2);

// --- "Lumbra Q" ----------------------------------------------------------------------------------------------

// CPU seconds of a process (all its threads), and of its threads whose name starts with inPrefix.
double ProcessCpuSeconds(const std::string& inStat)
{
    std::ifstream file(inStat);
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos)
        return NAN;
    std::istringstream fields(text.substr(close + 2));
    std::vector<std::string> values;
    for (std::string field; fields >> field;)
        values.push_back(field);
    // utime and stime are fields 14 and 15 of the line, 12 and 13 after the name.
    if (values.size() < 13)
        return NAN;
    return (std::strtod(values[11].c_str(), nullptr) + std::strtod(values[12].c_str(), nullptr)) /
           static_cast<double>(::sysconf(_SC_CLK_TCK));
}

double ThreadsCpuSeconds(const std::string& inProc, const std::string& inPrefix)
{
    double total = 0;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator(inProc + "/task", error))
    {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        if (name.rfind(inPrefix, 0) == 0)
            total += ProcessCpuSeconds((task.path() / "stat").string());
    }
    return total;
}

struct QFigures
{
    double cpuPercent = NAN;
    double wakeUps = NAN;
    double burstCpuMs = NAN;
    double timerThreadsPercent = NAN;
};

// Runs a copy of the built program with its editor on the device the preferences name; measured from its
// start: the CPU of the first kSettle seconds (start, first paint and what follows), then kIdleSeconds.
bool MeasureLumbraQ(const std::vector<std::pair<std::string, std::string>>& inPreferences, QFigures& outFigures)
{
    constexpr int kSettle = 6;
    const lumbra_test::TempFolder root;
    const std::string program = root / "a/b/Lumbra Q";
    namespace fs = std::filesystem;
    std::error_code error;
    fs::create_directories(root / "a/b");
    fs::create_directories(root / "data/resources");
    fs::copy_file(LUMBRA_Q_PROGRAM, program, error);
    for (const auto& entry : fs::directory_iterator(std::string(LUMBRA_Q_TREE) + "/data/resources", error))
        if (entry.path().filename() != "log.conf")
            fs::create_symlink(entry.path(), root / ("data/resources/" + entry.path().filename().string()), error);
    const std::string tmp = root / "xdg/Velmaro/Lumbra Q/tmp";
    fs::create_directories(tmp);
    fs::create_directories(root / "home");
    std::string pref = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n";
    for (const auto& [key, value] : inPreferences)
        pref += "  <VALUE name=\"" + key + "\" val=\"" + value + "\"/>\n";
    lumbra_test::WriteFile(tmp + "/standalone.pref", pref + "</PROPERTIES>\n");

    const std::string deadLine = std::to_string(kSettle + kIdleSeconds + 4);
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        ::setenv("XDG_DATA_HOME", (root / "xdg").c_str(), 1);
        ::setenv("HOME", (root / "home").c_str(), 1);
        const int nothing = ::open("/dev/null", O_WRONLY);
        ::dup2(nothing, STDOUT_FILENO);
        ::dup2(nothing, STDERR_FILENO);
        ::execl(program.c_str(), program.c_str(), "--dead-line", deadLine.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    if (pid < 0)
        return false;
    const Clock::time_point start = Clock::now();
    const std::string proc = "/proc/" + std::to_string(pid);
    std::this_thread::sleep_for(std::chrono::seconds(kSettle));
    const double cpu = ProcessCpuSeconds(proc + "/stat");
    const double timers = ThreadsCpuSeconds(proc, "JUCE Timer");
    const double switches = ContextSwitches(proc);
    const Clock::time_point idleStart = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(kIdleSeconds));
    const double wall = Seconds(Clock::now() - idleStart);
    outFigures.cpuPercent = 100.0 * (ProcessCpuSeconds(proc + "/stat") - cpu) / wall;
    outFigures.timerThreadsPercent = 100.0 * (ThreadsCpuSeconds(proc, "JUCE Timer") - timers) / wall;
    outFigures.wakeUps = (ContextSwitches(proc) - switches) / wall;
    outFigures.burstCpuMs = 1000.0 * cpu;
    // The dead-line ends it; a program still running long after is a hang.
    int status = 0;
    bool ended = false;
    while (!ended && Seconds(Clock::now() - start) < 90.0)
    {
        ended = ::waitpid(pid, &status, WNOHANG) == pid;
        if (!ended)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!ended)
    {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return false;
    }
    return !std::isnan(outFigures.cpuPercent) && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void ReportLumbraQ(benchmark::State& ioState, const std::vector<QFigures>& inRuns)
{
    std::vector<double> cpu;
    std::vector<double> wake;
    std::vector<double> burst;
    std::vector<double> timers;
    for (const QFigures& run : inRuns)
    {
        cpu.push_back(run.cpuPercent);
        wake.push_back(run.wakeUps);
        burst.push_back(run.burstCpuMs);
        timers.push_back(run.timerThreadsPercent);
    }
    ioState.counters["cpu_percent"] = Median(cpu);
    ioState.counters["wake_ups_per_s"] = Median(wake);
    ioState.counters["start_cpu_ms"] = Median(burst);
    ioState.counters["timer_threads_cpu_percent"] = Median(timers);
}

void LumbraQIdleNull(benchmark::State& ioState)
{
    std::vector<QFigures> runs;
    for (auto _ : ioState)
    {
        QFigures figures;
        if (!MeasureLumbraQ({{"AudioDeviceOutputType", "Null"}}, figures))
        {
            ioState.SkipWithError("Lumbra Q did not run to its dead-line");
            return;
        }
        runs.push_back(figures);
        ioState.SetIterationTime(std::max(figures.cpuPercent / 100.0, 1e-6));
    }
    ReportLumbraQ(ioState, runs);
}
BENCHMARK(LumbraQIdleNull)->UseManualTime()->Iterations(2);

void LumbraQIdleJack(benchmark::State& ioState)
{
    std::vector<QFigures> runs;
    for (auto _ : ioState)
    {
        lumbra_test::JackServer server(48000, 512);
        if (!server.IsRunning())
        {
            ioState.SkipWithError(("no JACK server: " + server.Error()).c_str());
            return;
        }
        QFigures figures;
        if (!MeasureLumbraQ({{"AudioDeviceOutputType", "JACK"},
                             {"AudioDeviceOutputName", "system"},
                             {"AudioDeviceOutputSampleRate", "48000"},
                             {"AudioDeviceOutputBufferSize", "512"}},
                            figures))
        {
            ioState.SkipWithError("Lumbra Q did not run to its dead-line on JACK");
            return;
        }
        runs.push_back(figures);
        ioState.SetIterationTime(std::max(figures.cpuPercent / 100.0, 1e-6));
    }
    ReportLumbraQ(ioState, runs);
}
BENCHMARK(LumbraQIdleJack)->UseManualTime()->Iterations(2);
} // namespace

int main(int argc, char** argv)
{
    if (argc >= 4 && std::strcmp(argv[1], "--child-open") == 0)
        return ChildOpen(argv[2], std::atoi(argv[3]));
    if (argc >= 3 && std::strcmp(argv[1], "--child-idle") == 0)
        return ChildIdle(argv[2]);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
