#include "basictools/MultiThreadLoader.h"

#include "log/CLog.h"

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>

namespace Velmaro
{
namespace
{
const char* const kCategory = "description";

struct SharedState
{
    // Guards the map only, never held during a read or while waiting for one.
    std::mutex mapGuard;
    std::condition_variable readEnded;
    std::map<std::string, MultiThreadLoader::eState> states;

    // Held by the reading thread for the whole read: one read at a time in the process.
    std::mutex readMutex;
};

SharedState& Shared()
{
    static SharedState sShared;
    return sShared;
}

// Publishes the end of a read to the waiting callers, whatever way the read ends.
class ReadEnd
{
public:
    ReadEnd(SharedState& ioShared, std::map<std::string, MultiThreadLoader::eState>::iterator inEntry)
        : mShared(ioShared), mEntry(inEntry)
    {
    }
    ~ReadEnd()
    {
        {
            std::lock_guard<std::mutex> lock(mShared.mapGuard);
            mEntry->second = mState;
        }
        mShared.readEnded.notify_all();
    }
    ReadEnd(const ReadEnd&) = delete;
    ReadEnd& operator=(const ReadEnd&) = delete;

    void Succeeded() { mState = MultiThreadLoader::eState::kInitialized; }

private:
    SharedState& mShared;
    std::map<std::string, MultiThreadLoader::eState>::iterator mEntry;
    MultiThreadLoader::eState mState = MultiThreadLoader::eState::kFailed;
};
}

unsigned MultiThreadLoader::Load(MultiThreadLoader* inLoader, const std::string& inPath)
{
    try
    {
        if (inLoader == nullptr)
        {
            CLog::LogError(kCategory, "No loader given for ", inPath);
            return kResultFailed;
        }

        SharedState& shared = Shared();
        std::unique_lock<std::mutex> mapLock(shared.mapGuard);
        // Look-up and insertion under one hold of the guard decide which caller reads.
        const auto inserted = shared.states.emplace(inPath, eState::kInProgress);
        const auto it = inserted.first;
        if (!inserted.second)
        {
            const eState state = it->second;
            mapLock.unlock();
            if (state == eState::kInitialized)
            {
                CLog::LogNotice(kCategory, "File already initialized ", inPath);
                return kResultAlreadyRead;
            }
            if (state == eState::kFailed)
            {
                CLog::LogError(kCategory, "File already read and its read failed ", inPath);
                return kResultFailed;
            }

            CLog::LogNotice(kCategory, "Init in progress, wait for join", inPath);
            mapLock.lock();
            shared.readEnded.wait(mapLock, [&] { return it->second != eState::kInProgress; });
            const eState result = it->second;
            mapLock.unlock();
            if (result == eState::kFailed)
            {
                CLog::LogError(kCategory, "Initialization failed, exit ", inPath);
                return kResultFailed;
            }
            // The state no longer changes once the read has ended.
            LOG_ASSERT(it->second == eState::kInitialized, kCategory, LOG_NAMED(inPath));
            CLog::LogNotice(kCategory, "Initialization done, exit");
            return kResultWaited;
        }
        mapLock.unlock();

        unsigned result = kResultFailed;
        const auto start = std::chrono::steady_clock::now();
        {
            ReadEnd end(shared, it); // constructed first: nothing can leave the path in progress
            std::lock_guard<std::mutex> readLock(shared.readMutex);
            CLog::LogNotice(kCategory, "Read Content Structure with path ", inPath);
            inLoader->mContentPath = inPath;
            try
            {
                result = inLoader->Parse();
            }
            catch (const std::exception& e)
            {
                CLog::LogError(kCategory, "[XML] Error on parse file ", inLoader->mContentPath, " : ", e.what());
                result = kResultFailed;
            }
            catch (...)
            {
                CLog::LogError(kCategory, "[XML] Error on parse file ", inLoader->mContentPath);
                result = kResultFailed;
            }
            if (result != kResultFailed)
                end.Succeeded();
        }
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        CLog::LogNotice("timing", "[XML] Time to read file : ", elapsed.count(), " ms ", inPath);
        return result;
    }
    catch (...)
    {
        // Out of memory or an assertion configured to throw: the caller sees a failed read.
        return kResultFailed;
    }
}
}
