#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "log/CSingleton.h"
#include "platform/SpscRing.h"

namespace Velmaro::UpdateManager
{
class Installer;

// Installers queued to or handed back by the worker: one producer and one consumer each.
using InstallerRing = Platform::SpscRing<Installer*, 32>;

// The process-wide worker that runs installers one at a time. Records on the install channel: "Request for
// installer thread to start" (constructor), "Start install thread" (worker start), "run " + quoted path before
// each run, "Exit installer thread" (destructor), all at info.
//
// Threads: the message thread enqueues and takes completed installers; the worker takes pending ones, runs
// Installer::Install and pushes them onto `completed`. The worker waits up to 500 ms between rounds, woken
// early by Enqueue and by the destructor; the stop flag is looked at only between rounds, so a running
// installer is always waited for (no time-out). The installers pointed to must stay in place until taken
// back from `completed` (UpdateManager keeps its records in a map).
// Failures: an exception out of one installer's run is caught and logged at error; that installer gets
// status 11 and still goes to `completed`; the worker carries on. A full `completed` ring drops the entry.
class InstallThread : public CSingleton<InstallThread>
{
    friend class CSingleton<InstallThread>;

public:
    static constexpr std::chrono::milliseconds kRoundPeriod{500};

    // Gets (and so creates and starts, on first use) the instance and queues a non-null installer. False when
    // `pending` is full or the installer is null: it is not queued (the caller marks it failed).
    static bool Enqueue(Installer* installer);
    // Whether `completed` holds an installer. Like every static here it gets the instance, creating and
    // starting it on first use (the window's first tick does so).
    static bool CompletedAvailable();
    // The next completed installer; null when there is none.
    static Installer* PopCompleted();

    // Sets the stop flag, wakes the worker, logs "Stop install thread" (info) and joins it. Called by the destructor
    // (CSingleton::Kill).
    void Stop();

private:
    InstallThread();
    ~InstallThread() override;

    void Run();
    // Instance-level forms of the statics above.
    bool Push(Installer* installer);
    Installer* TakeCompleted();

    std::thread mThread;
    std::atomic<bool> mStop{false};
    InstallerRing mPending;
    InstallerRing mCompleted;
    std::mutex mWakeMutex; // guards only the wait, never the rings
    std::condition_variable mWake;
    bool mWakeRequested = false;
};
} // namespace Velmaro::UpdateManager
