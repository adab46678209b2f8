#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "updatemanager/src/download/BlockingQueue.h"

namespace Velmaro::UpdateManager
{
// A worker thread that runs posted tasks one at a time, in posting order. Records on the download channel:
// info "ActiveDownloader Start Thread " + name first, info "ActiveDownloader Exit Thread" + name (no blank)
// last.
//
// Threads: Post from any thread; tasks run on the worker. The destructor posts a last task that ends the
// loop and joins the worker, so every task posted before still runs first.
// Failures: a task that throws (standard or other exception) is caught, logged at error on the download channel
// and the worker carries on with the next task.
class ActiveDownloader
{
public:
    using Task = std::function<void()>;

    // The worker starts at once; `name` names it in the log (the product's display name).
    static std::unique_ptr<ActiveDownloader> Create(const std::string& name);

    virtual ~ActiveDownloader();
    ActiveDownloader(const ActiveDownloader&) = delete;
    ActiveDownloader& operator=(const ActiveDownloader&) = delete;

    void Post(Task task);

private:
    explicit ActiveDownloader(std::string name);
    void Run();

    std::string mName;
    BlockingQueue<Task> mTasks;
    bool mDone = false; // written and read by the worker only
    std::thread mThread;
};
} // namespace Velmaro::UpdateManager
