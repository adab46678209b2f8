/*
 * The worker thread starts only once the object exists, and Run works through the raw pointer it
 * captures. mDone is set by the stop task on the worker itself, so it needs no lock, and joining
 * in the destructor keeps the thread from outliving the object.
 */
#include "updatemanager/src/download/ActiveDownloader.h"

#include <exception>
#include <utility>

#include "updatemanager/src/log/UpdateManagerLog.h"

namespace Velmaro::UpdateManager
{
std::unique_ptr<ActiveDownloader> ActiveDownloader::Create(const std::string& name)
{
    // The constructor is private, so make_unique cannot reach it.
    std::unique_ptr<ActiveDownloader> worker(new ActiveDownloader(name));
    worker->mThread = std::thread([raw = worker.get()] { raw->Run(); });
    return worker;
}

ActiveDownloader::ActiveDownloader(std::string name) : mName(std::move(name)) {}

ActiveDownloader::~ActiveDownloader()
{
    Post([this] { mDone = true; });
    // Not joinable when the std::thread constructor threw inside Create; the stop task is then
    // queued but never run.
    if (mThread.joinable())
        mThread.join();
}

void ActiveDownloader::Post(Task task)
{
    mTasks.Push(std::move(task));
}

void ActiveDownloader::Run()
{
    UPDATER_LOG(Download, info) << "ActiveDownloader Start Thread " << mName;
    while (!mDone)
    {
        Task task = mTasks.Pop();
        try
        {
            // An empty task is skipped rather than called.
            if (task)
                task();
        }
        catch (const std::exception& e)
        {
            UPDATER_LOG(Download, error) << "Task failed on thread " << mName << ": " << e.what();
        }
        catch (...)
        {
            UPDATER_LOG(Download, error) << "Task failed on thread " << mName << ": unknown exception";
        }
    }
    UPDATER_LOG(Download, info) << "ActiveDownloader Exit Thread" << mName;
}
} // namespace Velmaro::UpdateManager
