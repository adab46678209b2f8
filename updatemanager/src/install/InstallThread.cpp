/*
 * Runs installers one at a time on a single process-wide worker thread: the message thread queues
 * them in a pending ring, the worker runs each one's Install, and it hands them back through a
 * completed ring for the message thread to collect. Every static entry point reaches the instance
 * through GetInstance, so the first call creates it and starts the worker. Enqueue and Stop can
 * wake the worker before its 500 ms round ends through a flag guarded by a mutex and a condition
 * variable. The rings are outside that lock, since each has one producer and one consumer. Stop
 * sets an atomic flag that the worker tests only between rounds.
 */
#include "updatemanager/src/install/InstallThread.h"

#include <exception>

#include "updatemanager/src/install/Installer.h"
#include "updatemanager/src/log/UpdateManagerLog.h"
#include "updatemanager/src/manager/UpdateStatus.h"

namespace Velmaro::UpdateManager
{
bool InstallThread::Enqueue(Installer* installer)
{
    // A null installer is refused before the instance is fetched, so it never reaches the ring and
    // never starts the worker.
    if (installer == nullptr)
        return false;
    try
    {
        // False when the pending ring is full; the worker is woken only when the push succeeded.
        return GetInstance()->Push(installer);
    }
    catch (const std::exception& e)
    {
        // Failures in getting or creating the instance, such as a thread that cannot be started,
        // are logged here and reported as not queued.
        UPDATER_LOG(Install, error) << "Could not queue installer " << QuotedPath(installer->GetPath()) << ": "
                                    << e.what();
    }
    return false;
}

bool InstallThread::CompletedAvailable()
{
    try
    {
        // The message thread is the completed ring's only consumer, so testing emptiness here
        // matches what PopCompleted will see.
        return !GetInstance()->mCompleted.Empty();
    }
    catch (const std::exception& e)
    {
        UPDATER_LOG(Install, error) << "Install thread unavailable: " << e.what();
    }
    return false;
}

Installer* InstallThread::PopCompleted()
{
    try
    {
        return GetInstance()->TakeCompleted();
    }
    catch (const std::exception& e)
    {
        UPDATER_LOG(Install, error) << "Install thread unavailable: " << e.what();
    }
    return nullptr;
}

void InstallThread::Stop()
{
    // The flag is set before the wake, so the woken worker fails its loop test and leaves instead
    // of running another round.
    mStop.store(true);
    {
        const std::lock_guard<std::mutex> lock(mWakeMutex);
        // Setting the request under the mutex keeps the wake from being lost if the worker is
        // between testing the predicate and blocking; otherwise it would sleep out the whole
        // round.
        mWakeRequested = true;
    }
    mWake.notify_one();
    // The join is skipped when the thread was already joined, and also when Stop runs on the
    // worker itself, because a thread cannot join itself.
    if (mThread.joinable() && mThread.get_id() != std::this_thread::get_id())
    {
        UPDATER_LOG(Install, info) << "Stop install thread";
        mThread.join();
    }
}

InstallThread::InstallThread()
{
    UPDATER_LOG(Install, info) << "Request for installer thread to start";
    // The thread starts last, after every member has been initialised, so Run never sees an
    // unbuilt ring or mutex.
    mThread = std::thread([this] { Run(); });
}

InstallThread::~InstallThread()
{
    try
    {
        // Stop joins the worker, so destruction waits for a running installer to finish, however
        // long it takes.
        Stop();
        UPDATER_LOG(Install, info) << "Exit installer thread";
    }
    catch (...) // NOLINT(bugprone-empty-catch): a destructor has nowhere to report to
    {
    }
}

void InstallThread::Run()
{
    // A logging failure is swallowed so that the worker still starts.
    try
    {
        UPDATER_LOG(Install, info) << "Start install thread";
    }
    catch (...) // NOLINT(bugprone-empty-catch): a lost record does not stop the worker
    {
    }
    // Installers still pending when the flag is seen are left unrun.
    while (!mStop.load())
    {
        Installer* installer = nullptr;
        // Drains every pending installer before it waits again, so installers queued in a burst
        // run back to back.
        while (mPending.Pop(installer))
        {
            try
            {
                UPDATER_LOG(Install, info) << "run " << QuotedPath(installer->GetPath());
                installer->Install();
            }
            catch (const std::exception& e)
            {
                // Install catches its own exceptions, but one from the log line above would escape
                // it; the installer then never ran and is marked Error.
                installer->SetStatus(UpdateStatus::Error);
                try
                {
                    UPDATER_LOG(Install, error) << "Installer run failed: " << e.what();
                }
                catch (...) // NOLINT(bugprone-empty-catch): the status already tells the failure
                {
                }
            }
            catch (...)
            {
                installer->SetStatus(UpdateStatus::Error);
            }
            // Each installer is handed back whatever the outcome. When the ring is full the
            // pointer is dropped, and PopCompleted never returns it.
            if (!mCompleted.Push(installer))
            {
                try
                {
                    UPDATER_LOG(Install, warning)
                        << "Completed installers queue full: " << QuotedPath(installer->GetPath()) << " not reported";
                }
                catch (...) // NOLINT(bugprone-empty-catch): nothing else to do with a dropped entry
                {
                }
            }
        }
        std::unique_lock<std::mutex> lock(mWakeMutex);
        // Returns at once when a wake was requested while installers were running, else on a new
        // wake or after kRoundPeriod.
        mWake.wait_for(lock, kRoundPeriod, [this] { return mWakeRequested; });
        // Cleared so that the next round sleeps until a new request or the period ends.
        mWakeRequested = false;
    }
}

bool InstallThread::Push(Installer* installer)
{
    if (!mPending.Push(installer))
        return false;
    {
        const std::lock_guard<std::mutex> lock(mWakeMutex);
        mWakeRequested = true;
    }
    mWake.notify_one();
    return true;
}

Installer* InstallThread::TakeCompleted()
{
    Installer* installer = nullptr;
    // Null when nothing has completed.
    return mCompleted.Pop(installer) ? installer : nullptr;
}
} // namespace Velmaro::UpdateManager
