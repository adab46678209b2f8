// Soak of "Lumbra Q" itself on JACK (a tool, not a test): the built program with the real bundle and the demo
// skin, its editor open in the X server this tool runs in, playing into a monitoring client of a dummy-backend
// JACK server of the tool's own. The same time is first run with the monitoring client alone, so the xruns that
// the machine and the server cause can be told from the program's. Reports the JACK cycles and the xruns the
// server reported to the monitoring client, and the server's own xrun lines, of both phases.
//
//   lumbraq_jack_soak <program> <tree> [seconds=60] [rate=48000] [period=64]

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "tests/standalonevst3/support/JackServer.h"
#include "tests/standalonevst3/support/LumbraQTree.h"
#include "tests/standalonevst3/support/XScreen.h"

namespace
{
// Lines of the server's output that tell of an xrun.
int XRunLines(const std::string& inOutput)
{
    std::string lower = inOutput;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    int count = 0;
    size_t start = 0;
    while (start < lower.size())
    {
        size_t end = lower.find('\n', start);
        if (end == std::string::npos)
            end = lower.size();
        if (lower.substr(start, end - start).find("xrun") != std::string::npos)
            ++count;
        start = end + 1;
    }
    return count;
}

struct Phase
{
    int64_t cycles = 0;
    int xruns = 0;
    int serverLines = 0;
};

class Counter
{
public:
    Counter(const lumbra_test::JackRecorder& inRecorder, const lumbra_test::JackServer& inServer)
        : mRecorder(inRecorder), mServer(inServer)
    {
    }
    void Begin() { mPhase = {-mRecorder.Cycles(), -mRecorder.XRuns(), -XRunLines(mServer.Output())}; }
    Phase End() const
    {
        Phase phase = mPhase;
        phase.cycles += mRecorder.Cycles();
        phase.xruns += mRecorder.XRuns();
        phase.serverLines += XRunLines(mServer.Output());
        return phase;
    }

private:
    const lumbra_test::JackRecorder& mRecorder;
    const lumbra_test::JackServer& mServer;
    Phase mPhase;
};

void Print(const char* inTitle, const Phase& inPhase)
{
    std::printf("%s: cycles %lld, xruns reported by the server %d, server xrun lines %d\n", inTitle,
                static_cast<long long>(inPhase.cycles), inPhase.xruns, inPhase.serverLines);
}

int Soak(const std::string& inProgram, const std::string& inTree, double inSeconds, int inRate, int inPeriod)
{
    lumbra_test::JackServer server(inRate, inPeriod);
    if (!server.IsRunning())
    {
        std::fprintf(stderr, "%s\n", server.Error().c_str());
        return 1;
    }
    lumbra_test::JackRecorder recorder(server.Name(), "soak_monitor", 2, inRate);
    if (!recorder.IsOpen())
    {
        std::fprintf(stderr, "monitoring client: %s\n", recorder.Error().c_str());
        return 1;
    }
    std::printf("JACK dummy backend, %d Hz, %d-sample periods, %.0f s per phase: %.0f cycles expected\n", inRate,
                inPeriod, inSeconds, inSeconds * inRate / inPeriod);
    std::fflush(stdout);
    const auto phaseLength = std::chrono::duration<double>(inSeconds);

    Counter counter(recorder, server);
    counter.Begin();
    std::this_thread::sleep_for(phaseLength);
    Print("baseline (the monitoring client alone)", counter.End());
    std::fflush(stdout);

    // As a user runs it: nothing logged.
    lumbra_test::LumbraQTree tree(inProgram, false);
    tree.SetHangBound(std::chrono::seconds(static_cast<int>(inSeconds) + 120));
    tree.LinkResources(inTree + "/data/resources");
    tree.WritePreferences({{"AudioDeviceOutputType", "JACK"},
                           {"AudioDeviceOutputName", recorder.Name()},
                           {"AudioDeviceOutputSampleRate", std::to_string(inRate)},
                           {"AudioDeviceOutputBufferSize", std::to_string(inPeriod)}});
    // The phase starts once the program plays into the monitoring client with its editor shown, and lasts as
    // long as the first; the dead-line leaves the program time to start before it.
    const std::string deadLine = std::to_string(static_cast<int>(inSeconds) + 30);
    bool started = false;
    bool finished = false;
    std::chrono::steady_clock::time_point end;
    Phase measured;
    const lumbra_test::ProgramRun run = tree.Run({"--dead-line", deadLine}, {}, [&] {
        if (!started)
        {
            if (recorder.ConnectionCount(0) == 0 || recorder.ConnectionCount(1) == 0 ||
                !lumbra_test::FindWindow("Lumbra Q").viewable)
                return true;
            started = true;
            counter.Begin();
            end = std::chrono::steady_clock::now() +
                  std::chrono::duration_cast<std::chrono::steady_clock::duration>(phaseLength);
            return true;
        }
        if (std::chrono::steady_clock::now() < end)
            return true;
        measured = counter.End();
        finished = true;
        return false;
    });
    if (!finished)
    {
        std::fprintf(stderr, "the program did not play for the whole phase (%s)\n", run.Describe().c_str());
        return 1;
    }
    Print("Lumbra Q (editor open, plug-in connected)", measured);
    std::printf("Lumbra Q ended with exit code %d\n", run.exitCode);
    return run.exitCode == 0 ? 0 : 1;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf(stderr, "usage: %s <program> <tree> [seconds=60] [rate=48000] [period=64]\n", argv[0]);
        return 2;
    }
    const double seconds = argc > 3 ? std::atof(argv[3]) : 60.0;
    const int rate = argc > 4 ? std::atoi(argv[4]) : 48000;
    const int period = argc > 5 ? std::atoi(argv[5]) : 64;
    if (seconds <= 0.0 || seconds > 3600.0 || rate <= 0 || period <= 0)
    {
        std::fprintf(stderr, "bad arguments\n");
        return 2;
    }
    try
    {
        return Soak(argv[1], argv[2], seconds, rate, period);
    }
    catch (const std::exception& e)
    {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}
