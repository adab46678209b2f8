#pragma once

// JACK for tests: a server of the test's own on the dummy backend (started and always stopped by the test, with
// a unique name, so tests running side by side never share one), and a small client that records what its
// input ports hear. libjack serves one server per program at a time: close every client of one server before
// a client opens on another.

#include <jack/jack.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitUntil.h"

namespace lumbra_test
{
// libjack writes every failed connection attempt to the standard error; the tests look at results instead.
inline void QuietJackMessages()
{
    jack_set_error_function([](const char*) {});
    jack_set_info_function([](const char*) {});
}

// `jackd --no-realtime -n <unique name> -d dummy -r <rate> -p <period>`, started by the constructor, which
// returns once a client can connect, and stopped by Stop or the destructor (the server also gets SIGTERM when
// the test program dies). While it lives, JACK_DEFAULT_SERVER names it to the clients of this process.
class JackServer
{
public:
    explicit JackServer(int inRate = 48000, int inPeriod = 256, const std::string& inProgram = "jackd")
    {
        static std::atomic<int> serial{0};
        mName = "lumbra_" + std::to_string(::getpid()) + "_" + std::to_string(serial++);
        mLogPath = mFolder / "jackd.log";
        QuietJackMessages();
        Start(inProgram, inRate, inPeriod);
    }
    ~JackServer() { Stop(); }
    JackServer(const JackServer&) = delete;
    JackServer& operator=(const JackServer&) = delete;

    bool IsRunning() const { return mServer.Running(); }
    const std::string& Name() const { return mName; }
    // Why the server did not start, with what it wrote.
    const std::string& Error() const { return mError; }
    // What the server wrote so far.
    std::string Output() const { return ReadFile(mLogPath); }

    // Ends the server and waits for it; restores JACK_DEFAULT_SERVER.
    void Stop()
    {
        if (mServer.Running())
        {
            mServer.Signal(SIGTERM);
            int code = 0;
            if (!mServer.Wait(kHangBound, code))
                mServer.Kill();
        }
        if (mEnvironmentSet)
        {
            if (mHadPrevious)
                ::setenv("JACK_DEFAULT_SERVER", mPrevious.c_str(), 1);
            else
                ::unsetenv("JACK_DEFAULT_SERVER");
            mEnvironmentSet = false;
        }
    }

private:
    void Start(const std::string& inProgram, int inRate, int inPeriod)
    {
        // A patient server: on a loaded machine its answers to clients may take longer than the default 500 ms.
        std::vector<std::string> args = {
            inProgram, "--no-realtime",         "-t", "5000", "-n", mName, "-d", "dummy", "-r", std::to_string(inRate),
            "-p",      std::to_string(inPeriod)};
        ChildProcess::Launch launch;
        launch.argv = std::move(args);
        launch.environment = EnvironmentWith({});
        launch.stdoutPath = mLogPath;
        launch.stderrPath = mLogPath;
        launch.searchPath = true;
        launch.endWithTest = true;
        if (!mServer.Start(launch))
        {
            mError = mServer.Error();
            return;
        }
        mServer.CloseInput();

        const char* previous = std::getenv("JACK_DEFAULT_SERVER");
        mHadPrevious = previous != nullptr;
        mPrevious = previous != nullptr ? previous : "";
        ::setenv("JACK_DEFAULT_SERVER", mName.c_str(), 1);
        mEnvironmentSet = true;

        bool exited = false;
        const bool ready = WaitUntil([&] {
            if (mServer.Ended())
            {
                exited = true;
                return true;
            }
            jack_status_t status{};
            jack_client_t* probe =
                jack_client_open("lumbra_probe", static_cast<jack_options_t>(JackNoStartServer | JackServerName),
                                 &status, mName.c_str());
            if (probe == nullptr)
                return false;
            jack_client_close(probe);
            return true;
        });
        if (ready && !exited)
            return;
        mError = std::string(exited ? "jackd ended at start" : "jackd did not answer") + "; it wrote:\n" + Output();
        Stop();
    }

    TempFolder mFolder;
    std::string mName;
    std::string mLogPath;
    std::string mError;
    ChildProcess mServer;
    bool mEnvironmentSet = false;
    bool mHadPrevious = false;
    std::string mPrevious;
};

// A JACK client with input ports in_1..in_<n> that records the first inCapacity frames it hears and counts its
// process cycles, the cycles in which it heard something, and the xruns the server reports. The process
// callback writes only preallocated storage and atomics.
class JackRecorder
{
public:
    static constexpr float kAudible = 1.0e-4f;

    JackRecorder(const std::string& inServer, const std::string& inName, int inChannels = 2,
                 int64_t inCapacity = 48000 * 10)
        : mCapacity(inCapacity)
    {
        QuietJackMessages();
        // A busy server now and then fails to answer an open; a server that is not there fails at once.
        jack_status_t status{};
        WaitUntil([&] {
            mClient = jack_client_open(
                inName.c_str(), static_cast<jack_options_t>(JackNoStartServer | JackServerName | JackUseExactName),
                &status, inServer.c_str());
            return mClient != nullptr || (status & JackServerFailed) != 0;
        });
        if (mClient == nullptr)
        {
            mError = "jack_client_open failed, status " + std::to_string(static_cast<int>(status));
            return;
        }
        mName = jack_get_client_name(mClient);
        for (int channel = 0; channel < inChannels; ++channel)
        {
            const std::string port = "in_" + std::to_string(channel + 1);
            mPorts.push_back(jack_port_register(mClient, port.c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0));
            mSamples.emplace_back(static_cast<size_t>(mCapacity), 0.0f);
            if (mPorts.back() == nullptr)
                mError = "cannot register " + port;
        }
        jack_set_process_callback(mClient, &JackRecorder::Process, this);
        jack_set_xrun_callback(mClient, &JackRecorder::XRun, this);
        if (mError.empty() && jack_activate(mClient) != 0)
            mError = "jack_activate failed";
        // Ports and activation reach the server's graph at the start of a cycle: the recorder is ready once it
        // ran and other clients list its ports.
        if (mError.empty() && !WaitUntil([this] { return mCycles.load() > 1 && PortsListed(); }))
            mError = "the server does not run the recorder";
    }
    ~JackRecorder()
    {
        if (mClient == nullptr)
            return;
        jack_deactivate(mClient);
        jack_client_close(mClient);
    }
    JackRecorder(const JackRecorder&) = delete;
    JackRecorder& operator=(const JackRecorder&) = delete;

    bool IsOpen() const { return mClient != nullptr && mError.empty(); }
    const std::string& Error() const { return mError; }
    const std::string& Name() const { return mName; }
    jack_client_t* Client() const { return mClient; }
    int SampleRate() const { return mClient != nullptr ? static_cast<int>(jack_get_sample_rate(mClient)) : 0; }
    int BufferSize() const { return mClient != nullptr ? static_cast<int>(jack_get_buffer_size(mClient)) : 0; }

    // Connects the audio output ports of another client, in their order, to in_1, in_2, ...; how many were.
    int ConnectFrom(const std::string& inClient)
    {
        int connected = 0;
        const char** ports =
            jack_get_ports(mClient, (inClient + ":").c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput);
        for (size_t i = 0; ports != nullptr && ports[i] != nullptr && i < mPorts.size(); ++i)
            if (jack_connect(mClient, ports[i], jack_port_name(mPorts[i])) == 0)
                ++connected;
        jack_free(static_cast<void*>(ports));
        return connected;
    }
    // Output ports connected to in_<channel + 1>. A connection made a moment ago shows from the next cycle on.
    int ConnectionCount(int inChannel) const { return jack_port_connected(mPorts[static_cast<size_t>(inChannel)]); }
    // Waits until every input port has the given number of connections.
    bool WaitForConnections(int inCount) const
    {
        return WaitUntil([&] {
            for (size_t channel = 0; channel < mPorts.size(); ++channel)
                if (ConnectionCount(static_cast<int>(channel)) != inCount)
                    return false;
            return true;
        });
    }

    int64_t Cycles() const { return mCycles.load(std::memory_order_acquire); }
    int64_t AudibleCycles() const { return mAudibleCycles.load(std::memory_order_acquire); }
    int XRuns() const { return mXRuns.load(std::memory_order_acquire); }
    int64_t Frames() const { return mFrames.load(std::memory_order_acquire); }

    // The samples recorded so far on a channel.
    std::vector<float> Samples(int inChannel) const
    {
        const std::vector<float>& all = mSamples[static_cast<size_t>(inChannel)];
        return std::vector<float>(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(Frames()));
    }
    // First recorded frame at which any channel is louder than the threshold; -1 when none is.
    int64_t FirstFrameAbove(float inThreshold = kAudible) const
    {
        const int64_t frames = Frames();
        int64_t first = -1;
        for (const std::vector<float>& channel : mSamples)
            for (int64_t i = 0; i < frames && (first < 0 || i < first); ++i)
                if (std::fabs(channel[static_cast<size_t>(i)]) > inThreshold)
                    first = i;
        return first;
    }
    bool WaitForSound(float inThreshold = kAudible) const
    {
        return WaitUntil([&] { return FirstFrameAbove(inThreshold) >= 0; });
    }
    bool WaitForFrames(int64_t inFrames) const
    {
        return WaitUntil([&] { return Frames() >= std::min(inFrames, mCapacity); });
    }

private:
    bool PortsListed() const
    {
        const char** ports = jack_get_ports(mClient, (mName + ":").c_str(), JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput);
        size_t count = 0;
        while (ports != nullptr && ports[count] != nullptr)
            ++count;
        jack_free(static_cast<void*>(ports));
        return count == mPorts.size();
    }

    static int Process(jack_nframes_t inFrames, void* inSelf)
    {
        auto* self = static_cast<JackRecorder*>(inSelf);
        const int64_t position = self->mFrames.load(std::memory_order_relaxed);
        const int64_t kept = std::min<int64_t>(inFrames, self->mCapacity - position);
        bool audible = false;
        for (size_t channel = 0; channel < self->mPorts.size(); ++channel)
        {
            const auto* in = static_cast<const float*>(jack_port_get_buffer(self->mPorts[channel], inFrames));
            for (jack_nframes_t i = 0; i < inFrames; ++i)
                audible = audible || std::fabs(in[i]) > kAudible;
            if (kept > 0)
                std::copy(in, in + kept, self->mSamples[channel].begin() + position);
        }
        if (kept > 0)
            self->mFrames.store(position + kept, std::memory_order_release);
        if (audible)
            self->mAudibleCycles.fetch_add(1, std::memory_order_release);
        self->mCycles.fetch_add(1, std::memory_order_release);
        return 0;
    }
    static int XRun(void* inSelf)
    {
        static_cast<JackRecorder*>(inSelf)->mXRuns.fetch_add(1, std::memory_order_release);
        return 0;
    }

    int64_t mCapacity;
    jack_client_t* mClient = nullptr;
    std::string mName;
    std::string mError;
    std::vector<jack_port_t*> mPorts;
    std::vector<std::vector<float>> mSamples;
    std::atomic<int64_t> mFrames{0};
    std::atomic<int64_t> mCycles{0};
    std::atomic<int64_t> mAudibleCycles{0};
    std::atomic<int> mXRuns{0};
};
} // namespace lumbra_test
