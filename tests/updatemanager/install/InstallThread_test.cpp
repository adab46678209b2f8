// The install thread: its records, installers run one at a time in order, a full queue, a failing
// run, and a shut-down that waits for the running installer. Installers are verified files run by a fake
// process runner.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/TempDir.h"
#include "tests/support/WaitUntil.h"
#include "tests/updatemanager/install/InstallerFiles.h"
#include "updatemanager/src/install/InstallThread.h"
#include "updatemanager/src/install/Installer.h"
#include "updatemanager/src/install/ProcessRunner.h"

namespace
{
using lumbra_test::TempFolder;
using lumbra_test::updater::Described;
using lumbra_test::updater::Logged;
using lumbra_test::updater::UpdaterLogSession;
using lumbra_test::updater::WriteConfirmedInstaller;
using Velmaro::UpdateManager::Installer;
using Velmaro::UpdateManager::InstallThread;
using Velmaro::UpdateManager::IProcessRunner;
using Velmaro::UpdateManager::ScopedProcessRunner;
using Velmaro::UpdateManager::UpdateStatus;
using namespace std::chrono_literals;

constexpr auto kBound = lumbra_test::kHangBound;

// Records each program run; can hold one run until released, or throw from one.
class FakeRunner : public IProcessRunner
{
public:
    // Numbers each run from 1 and wakes any waiters. The run numbered throwAt throws, and the one
    // numbered holdAt waits until Release. A setting of 0 never matches. Waiting on the condition
    // variable gives up the mutex, so WaitForRuns and Release can still get in.
    int Run(const std::string& program, int /*fd*/, const std::vector<std::string>& /*arguments*/) override
    {
        std::unique_lock<std::mutex> lock(mMutex);
        mRuns.push_back(program);
        const std::size_t run = mRuns.size();
        mChanged.notify_all();
        if (run == throwAt)
            throw std::runtime_error("boom");
        if (run == holdAt)
            mChanged.wait(lock, [this] { return mReleased; });
        return 0;
    }

    // Returns true once at least count runs have started, or false when kBound passes first.
    bool WaitForRuns(std::size_t count)
    {
        std::unique_lock<std::mutex> lock(mMutex);
        return mChanged.wait_for(lock, kBound, [&] { return mRuns.size() >= count; });
    }

    // The release is permanent: a hold met after it returns at once.
    void Release()
    {
        const std::lock_guard<std::mutex> lock(mMutex);
        mReleased = true;
        mChanged.notify_all();
    }

    std::vector<std::string> Runs()
    {
        const std::lock_guard<std::mutex> lock(mMutex);
        return mRuns;
    }

    std::size_t holdAt = 0;
    std::size_t throwAt = 0;

private:
    std::mutex mMutex;
    std::condition_variable mChanged;
    std::vector<std::string> mRuns;
    bool mReleased = false;
};

class InstallThreadTest : public ::testing::Test
{
protected:
    // Release comes first because Kill waits for a running installer, so a run still held would
    // block teardown.
    void TearDown() override
    {
        mRunner.Release();
        InstallThread::Kill();
    }

    // A verified installer file per name, queued as the tick queues it.
    std::unique_ptr<Installer> MakeInstaller(const std::string& name)
    {
        const std::string path = mFolder / name;
        // The script names its file, so each installer's content, and so its expected description,
        // differs.
        const std::string script = "#!/bin/sh\n# " + name + "\n";
        WriteConfirmedInstaller(path, script);
        auto installer = std::make_unique<Installer>("http://127.0.0.1/" + name, path, UpdateStatus::Error);
        installer->SetExpected(Described(script));
        installer->SetStatus(UpdateStatus::InstallInProgress);
        return installer;
    }

    // Drains every completed installer on each check until count have come back. If the wait ends
    // first it returns the shorter list, which the callers then compare.
    static std::vector<Installer*> TakeCompleted(std::size_t count)
    {
        std::vector<Installer*> completed;
        lumbra_test::WaitUntil([&] {
            while (Installer* installer = InstallThread::PopCompleted())
                completed.push_back(installer);
            return completed.size() >= count;
        });
        return completed;
    }

    UpdaterLogSession mLog;
    TempFolder mFolder;
    FakeRunner mRunner;
    // Declared after the runner, so it is destroyed first and the fake stops being used before the
    // runner goes away.
    ScopedProcessRunner mScope{mRunner};
};

TEST_F(InstallThreadTest, RunsInstallersInOrderWithItsRecords)
{
    auto first = MakeInstaller("first.sh");
    auto second = MakeInstaller("second.sh");
    ASSERT_TRUE(InstallThread::Enqueue(first.get()));
    ASSERT_TRUE(InstallThread::Enqueue(second.get()));

    // Completion order matches enqueue order, and each run used the installer's own file path.
    EXPECT_EQ(TakeCompleted(2), (std::vector<Installer*>{first.get(), second.get()}));
    EXPECT_FALSE(InstallThread::CompletedAvailable());
    EXPECT_EQ(mRunner.Runs(), (std::vector<std::string>{mFolder / "first.sh", mFolder / "second.sh"}));
    EXPECT_EQ(first->GetStatus(), UpdateStatus::InstallComplete);
    EXPECT_EQ(second->GetStatus(), UpdateStatus::InstallComplete);

    // Killing first makes sure "Exit installer thread" has been logged before the log is read.
    InstallThread::Kill();
    const std::vector<std::string> expected = {"Request for installer thread to start", "Start install thread",
                                               "run \"" + (mFolder / "first.sh") + "\"",
                                               "run \"" + (mFolder / "second.sh") + "\"", "Exit installer thread"};
    std::vector<std::string> seen;
    // Other info lines are filtered out, so only the order and presence of the five expected
    // messages is checked.
    for (const std::string& line : mLog.LinesContaining("| install  |  <info> "))
    {
        const std::string message = line.substr(line.find("<info> ") + 7);
        if (std::find(expected.begin(), expected.end(), message) != expected.end())
            seen.push_back(message);
    }
    EXPECT_EQ(seen, expected);
}

TEST_F(InstallThreadTest, AFullQueueRefusesAndAFullCompletedRingDrops)
{
    // A null installer is refused outright.
    EXPECT_FALSE(InstallThread::Enqueue(nullptr));
    mRunner.holdAt = 1;
    std::vector<std::unique_ptr<Installer>> installers;
    installers.reserve(34);
    for (int i = 0; i < 34; ++i)
        installers.push_back(MakeInstaller("i" + std::to_string(i) + ".sh"));
    ASSERT_TRUE(InstallThread::Enqueue(installers[0].get()));
    // The first run is held, so the queue is empty again before it is filled.
    ASSERT_TRUE(mRunner.WaitForRuns(1)); // taken off the queue and running
    // The queue holds 32 waiting installers, numbered 1 to 32, so the 33rd (index 33) is refused.
    for (std::size_t i = 1; i <= 32; ++i)
        EXPECT_TRUE(InstallThread::Enqueue(installers[i].get())) << i;
    EXPECT_FALSE(InstallThread::Enqueue(installers[33].get()));

    mRunner.Release();
    // 33 runs: installer 0 plus the 32 queued ones.
    ASSERT_TRUE(mRunner.WaitForRuns(33));
    // 33 finished runs and room for 32: the last one is not reported back.
    ASSERT_TRUE(mLog.WaitForLine(" not reported", kBound));
    // The completed ring keeps installers 0 to 31; installer 32 finished but was dropped with a
    // log line.
    const auto completed = TakeCompleted(32);
    ASSERT_EQ(completed.size(), 32U);
    EXPECT_EQ(completed.front(), installers[0].get());
    EXPECT_EQ(completed.back(), installers[31].get());
    EXPECT_EQ(InstallThread::PopCompleted(), nullptr);
    // The refused installer was never touched, so it keeps the status it was given before
    // queueing.
    EXPECT_EQ(installers[33]->GetStatus(), UpdateStatus::InstallInProgress);
}

TEST_F(InstallThreadTest, AFailingRunIsLoggedAndTheWorkerGoesOn)
{
    // The first run throws: that installer ends in Error, its record carries the exception text,
    // and the worker still runs the next one.
    mRunner.throwAt = 1;
    auto failing = MakeInstaller("failing.sh");
    auto next = MakeInstaller("next.sh");
    ASSERT_TRUE(InstallThread::Enqueue(failing.get()));
    ASSERT_TRUE(InstallThread::Enqueue(next.get()));

    EXPECT_EQ(TakeCompleted(2), (std::vector<Installer*>{failing.get(), next.get()}));
    EXPECT_EQ(failing->GetStatus(), UpdateStatus::Error);
    EXPECT_EQ(next->GetStatus(), UpdateStatus::InstallComplete);
    EXPECT_TRUE(Logged(mLog, "| install  |  <error> Install of \"" + (mFolder / "failing.sh") + "\" failed: boom"));
}

TEST_F(InstallThreadTest, KillWaitsForTheRunningInstaller)
{
    mRunner.holdAt = 1;
    auto running = MakeInstaller("running.sh");
    ASSERT_TRUE(InstallThread::Enqueue(running.get()));
    ASSERT_TRUE(mRunner.WaitForRuns(1));

    std::atomic<bool> killed{false};
    // Kill blocks until the worker exits, so it runs on its own thread while this one watches.
    std::thread killer([&] {
        InstallThread::Kill();
        killed = true;
    });
    // The shut-down has begun; the installer is still held, so it must be waiting for it.
    EXPECT_TRUE(mLog.WaitForLine("| install  |  <info> Stop install thread", lumbra_test::kHangBound));
    // The stop line is logged, but Kill has not returned, because the held run is still going.
    EXPECT_FALSE(killed.load());
    EXPECT_EQ(running->GetStatus(), UpdateStatus::InstallInProgress);
    mRunner.Release();
    killer.join();
    // After the release the running installer completes normally before Kill returns.
    EXPECT_EQ(running->GetStatus(), UpdateStatus::InstallComplete);
    EXPECT_TRUE(Logged(mLog, "| install  |  <info> Exit installer thread"));
}
} // namespace
