// The non-audio side of the process data manager: its life, the pass thread that forwards the
// engines' output to the component and the controller, and the producer side of the input queues.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "log/CLog.h"
#include "wrapperlib/src/Params/InternalParamIds.h"
#include "wrapperlib/src/Params/ParameterDescriptors.h"
#include "wrapperlib/src/VelmaroProcessor/CLogLock.h"
#include "wrapperlib/src/VelmaroProcessor/IProcessDataOwner.h"
#include "wrapperlib/src/VelmaroProcessor/PlugInHandler.h"
#include "wrapperlib/src/VelmaroProcessor/ProcessDataManager.h"

namespace Velmaro::WrapperLib
{
using Processor::MessagePacket;
using Processor::ParameterPacket;

namespace
{
// The method names that the logging calls in this file report as their origin.
constexpr const char* kThreadMethod = "Velmaro::WrapperLib::ProcessDataManager::RunWorkingThread";
constexpr const char* kDispatchMethod = "Velmaro::WrapperLib::ProcessDataManager::DispatchEngineOutput";
constexpr const char* kPushMethod = "Velmaro::WrapperLib::ProcessDataManager::PushParamDataFromProcessorNotify";
constexpr const char* kDtorMethod = "Velmaro::WrapperLib::ProcessDataManager::~ProcessDataManager";
// The name and the threshold in milliseconds handed to the CLogLock that RunThreadPass holds for
// the whole of one RunWorkingPass.
constexpr const char* kPassWatchName = "Locked in ProcessDataManager::RunWorkingThread";
constexpr int32_t kPassWatchThresholdMs = 2000;

// A NaN on either side counts as no change.
bool IsChange(float inCurrent, float inNew)
{
    // With a NaN on either side, ForwardParamOutputs drops the engine value. A NaN from the engine
    // is not forwarded, and while the stored value reads NaN, no engine value for that parameter
    // is forwarded either.
    if (std::isnan(inCurrent) || std::isnan(inNew))
        return false;
    return inCurrent != inNew;
}

// Set once the pass thread is destroyed (module unload, process exit): a manager that outlives it has
// nothing left to leave.
std::atomic<bool> sPassThreadGone{false};
}

// The process's one pass thread. Every kPassPeriodMs it runs one pass of each manager that joined, one
// manager at a time; with no manager it sleeps until one joins. A manager leaving waits only for its own
// pass, never for another manager's.
class WorkingPassThread
{
public:
    // A function-local static: it is created on the first Get under the language's once-only
    // initialisation, and it is destroyed during static destruction, which is where
    // sPassThreadGone gets set.
    static WorkingPassThread& Get()
    {
        static WorkingPassThread thread;
        return thread;
    }

    ~WorkingPassThread()
    {
        // Set before stopping, so a manager destroyed from here on skips Leave and does not reach
        // into a thread that is being torn down.
        sPassThreadGone.store(true);
        {
            std::lock_guard<std::mutex> lock(mMutex);
            // Written under mMutex so that the predicates in Run, which read mStop under the same
            // mutex, see it; the notify then wakes either of Run's waits.
            mStop = true;
        }
        mWake.notify_all();
        if (mThread.joinable())
            mThread.join();
    }

    WorkingPassThread(const WorkingPassThread&) = delete;
    WorkingPassThread& operator=(const WorkingPassThread&) = delete;

    // Throws when the thread cannot start; the manager has then not joined.
    void Join(ProcessDataManager& ioManager)
    {
        // The thread starts lazily, under the lock, on the first Join. If std::thread throws,
        // nothing below runs and the manager is not listed.
        std::lock_guard<std::mutex> lock(mMutex);
        if (!mThread.joinable())
            mThread = std::thread([this] { Run(); });
        mManagers.push_back(&ioManager);
        ioManager.mOnPassThread = true;
        // Run waits on mWake with an empty-list predicate only while the list is empty, so only
        // the step from zero to one manager needs a wake-up.
        if (mManagers.size() == 1)
            mWake.notify_all();
    }

    // Returns once no pass of the manager runs and none will.
    void Leave(ProcessDataManager& ioManager)
    {
        // Join and Leave read and write mOnPassThread only under mMutex, so a manager that never
        // joined, or has already left, returns at once.
        std::unique_lock<std::mutex> lock(mMutex);
        if (!ioManager.mOnPassThread)
            return;
        // Run clears mCurrent and notifies mPassDone after every pass. Waiting here releases the
        // lock, which lets that pass finish. Once this wakes holding the lock, Run cannot start
        // another pass of this manager before it is erased.
        mPassDone.wait(lock, [&] { return mCurrent != &ioManager; });
        // Example: managers A, B and C, with Run serving C at index 2 (mCursor 2). B leaves from
        // index 1, which is below mCursor, so mCursor drops to 1, C's new index. Run's next
        // ++mCursor then lands on whatever followed C. A manager after the cursor is simply
        // erased.
        const auto found = std::find(mManagers.begin(), mManagers.end(), &ioManager);
        if (found != mManagers.end())
        {
            // The tick under way goes on with the manager after the one it serves.
            if (static_cast<std::size_t>(found - mManagers.begin()) < mCursor)
                --mCursor;
            mManagers.erase(found);
        }
        ioManager.mOnPassThread = false;
    }

private:
    using Clock = std::chrono::steady_clock;

    WorkingPassThread() = default;

    // Exceptions out of a pass are caught in RunThreadPass. This catch covers the loop's own
    // locking and waiting; after it, the thread ends with the managers still listed.
    void Run() noexcept
    {
        try
        {
            // The lock is held throughout except while a pass runs, so mManagers, mCursor and
            // mCurrent change only between passes.
            std::unique_lock<std::mutex> lock(mMutex);
            const Clock::duration period = std::chrono::milliseconds(ProcessDataManager::kPassPeriodMs);
            Clock::time_point tick = Clock::now();
            while (!mStop)
            {
                if (mManagers.empty())
                {
                    mWake.wait(lock, [this] { return mStop || !mManagers.empty(); });
                    // The schedule restarts from the moment work resumes, so the first tick after
                    // an idle spell is not measured from a stale time point.
                    tick = Clock::now();
                    continue;
                }
                // mCursor is a member rather than a local so that Leave, running while the lock is
                // released, can shift it when it erases an earlier manager.
                for (mCursor = 0; mCursor < mManagers.size() && !mStop; ++mCursor)
                {
                    ProcessDataManager* const manager = mManagers[mCursor];
                    mCurrent = manager;
                    // Released during the pass so that Join and Leave calls for other managers,
                    // which need mMutex, are not held up by it.
                    lock.unlock();
                    manager->RunThreadPass();
                    lock.lock();
                    mCurrent = nullptr;
                    // Wakes any Leave waiting on this manager; each one rechecks mCurrent.
                    mPassDone.notify_all();
                }
                // Ticks keep their period whatever the passes cost; a late tick is not caught up.
                tick += period;
                // Example: if the passes overran by three periods, tick lies behind now and is set
                // to now. The next round then starts at once and runs once, not three times.
                const Clock::time_point now = Clock::now();
                if (tick < now)
                    tick = now;
                // Returns early only when mStop is set. A notify from Join wakes the wait, but the
                // predicate keeps it waiting until the tick.
                mWake.wait_until(lock, tick, [this] { return mStop; });
            }
        }
        catch (...)
        {
            CLog::LogError("message", kThreadMethod, " the pass thread stopped on an exception");
        }
    }

    std::mutex mMutex;
    // Wakes Run on the first Join after an empty list, and on stop.
    std::condition_variable mWake;
    // Signalled after each pass, so Leave can tell when its manager is no longer mCurrent.
    std::condition_variable mPassDone;
    std::vector<ProcessDataManager*> mManagers;
    // The manager whose pass runs now and its place in mManagers.
    ProcessDataManager* mCurrent = nullptr;
    std::size_t mCursor = 0;
    std::thread mThread;
    bool mStop = false;
};

ProcessDataManager::ProcessDataManager(eWorkingThread inThread)
{
    // Slot 0 is prepared up front; when PrepareSlot cannot allocate it, the constructor fails with
    // std::bad_alloc.
    if (PrepareSlot(0) == nullptr)
        throw std::bad_alloc();
    mIsSetUp.store(false);
    if (inThread == eWorkingThread::kStart)
    {
        // A manager is not put on a pass thread that static destruction has already torn down; the
        // same flag guards Leave in the destructor.
        if (sPassThreadGone.load())
            throw std::runtime_error("the pass thread is gone");
        WorkingPassThread::Get().Join(*this);
    }
}

ProcessDataManager::~ProcessDataManager()
{
    LOG_IN("exit", kDtorMethod);
    try
    {
        // Leaving comes first, and it returns only once no pass of this manager runs, so
        // ReleaseStorage below does not free queues that a pass is draining. The catches keep the
        // destructor from throwing.
        if (mOnPassThread && !sPassThreadGone.load())
            WorkingPassThread::Get().Leave(*this);
    }
    catch (const std::exception& e)
    {
        LOG_CATCH("exit", kDtorMethod, e);
    }
    catch (...)
    {
        LOG_CATCH_UNKNOWN("exit", kDtorMethod);
    }
    ReleaseStorage();
    LOG_OUT("exit", kDtorMethod);
}

void ProcessDataManager::ReleaseStorage()
{
    // Every message input copy is released exactly once: it is in the input queue, in the block (a
    // block that never got its tear-down) or in the return queue. Engine output copies live in the
    // slot's own byte area and go with the storage.
    for (int32_t index = 0; index < kSlotCount; ++index)
    {
        // A slot that was never prepared has nothing to release.
        SlotStorage* const found = FindSlot(index);
        if (found == nullptr)
            continue;
        SlotStorage& slot = *found;
        // Only the first mPendingMessageInputs entries of the block still own a copy; the rest are
        // reset to empty packets without a delete.
        for (uint32_t i = 0; i < slot.mPendingMessageInputs; ++i)
            delete[] slot.mMessageInputBlock[i].mData;
        slot.mPendingMessageInputs = 0;
        for (MessagePacket& entry : slot.mMessageInputBlock)
            entry = MessagePacket();
        for (MessagePacket& entry : slot.mMessageOutputBlock)
            entry = MessagePacket();

        MessagePacket message;
        while (slot.mMessageInputQueue.Pop(message))
            delete[] message.mData;
        while (slot.mMessageReturnQueue.Pop(message))
            delete[] message.mData;
        OutputMessage output;
        // Output entries carry no heap data, so popping them only empties the queue.
        while (slot.mMessageOutputQueue.Pop(output))
        {
        }
    }
}

ProcessDataManager::SlotStorage* ProcessDataManager::PrepareSlot(int32_t inSlot)
{
    // An out-of-range slot gets nullptr, which GetSlot turns into std::out_of_range and the push
    // path turns into a logged refusal.
    if (inSlot < 0 || inSlot >= kSlotCount)
        return nullptr;
    // A slot that FindSlot already returns is handed back without taking mProducerMutex.
    if (SlotStorage* slot = FindSlot(inSlot))
        return slot;
    std::lock_guard<std::mutex> lock(mProducerMutex);
    // Checked again under the lock, so two callers racing for the same empty slot create one
    // storage, and the second caller gets the first one's.
    if (mSlotOwners[inSlot] == nullptr)
    {
        try
        {
            // Default-initialised: the byte area stays untouched until messages use it.
            std::unique_ptr<SlotStorage> slot(new SlotStorage);
            // The queues are reset before the slot is published, because Reset is allowed only
            // while neither side uses a ring.
            slot->mMessageInputQueue.Reset();
            slot->mParamInputQueue.Reset();
            slot->mMessageReturnQueue.Reset();
            slot->mMessageOutputQueue.Reset();
            slot->mParamOutputQueue.Reset();
            slot->mOutputBytes.Reset();
            mSlotOwners[inSlot] = std::move(slot);
        }
        catch (const std::exception& e)
        {
            LOG_CATCH("internal", "Velmaro::WrapperLib::ProcessDataManager::PrepareSlot", e);
            return nullptr;
        }
        // The release store publishes the storage only after its queues were reset, so a reader
        // that loads mSlots with acquire ordering finds them ready.
        mSlots[inSlot].store(mSlotOwners[inSlot].get(), std::memory_order_release);
    }
    return mSlotOwners[inSlot].get();
}

// The throwing form of PrepareSlot.
ProcessDataManager::SlotStorage& ProcessDataManager::GetSlot(int32_t inSlot)
{
    SlotStorage* slot = PrepareSlot(inSlot);
    if (slot == nullptr)
        throw std::out_of_range("no storage for slot " + std::to_string(inSlot));
    return *slot;
}

void ProcessDataManager::RunThreadPass() noexcept
{
    try
    {
        // The missing-setup error is logged once per manager, at its first pass; the pass still
        // runs.
        if (!mThreadPassDone)
        {
            mThreadPassDone = true;
            if (!IsSetUp())
                LOG_AT("message", CLog::kError, kThreadMethod, "you need to call setup first");
        }
        LOG_AT("message", CLog::kDebug, kThreadMethod, "run working thread");
        // Lives until RunWorkingPass returns, so it spans the whole pass.
        CLogLock watch(kPassWatchName, kPassWatchThresholdMs);
        RunWorkingPass();
    }
    catch (const std::exception& e)
    {
        LOG_CATCH("message", kThreadMethod, e);
    }
    catch (...)
    {
        LOG_CATCH_UNKNOWN("message", kThreadMethod);
    }
}

void ProcessDataManager::RunWorkingPass()
{
    // Counted before any work, while mPassCount is counted after it; WaitForPasses depends on this
    // pair.
    mPassesStarted.fetch_add(1);
    for (int32_t slot = 0; slot < kSlotCount; ++slot)
    {
        SlotStorage* const storage = FindSlot(slot);
        if (storage == nullptr)
            continue;
        // Copies the engine has seen are freed here, also before the component is known.
        ReleaseReturnedMessages(*storage);

        // Loaded again for each slot, so a component that appears during a pass is used from the
        // next slot on. Without a component, outputs wait in their queues.
        IProcessDataOwner* owner = mBaseProcessor.load(std::memory_order_acquire);
        if (owner == nullptr)
            continue;
        // A throw while forwarding one slot is logged, and the loop goes on with the next slot.
        try
        {
            ForwardMessageOutputs(slot, *owner);
            ForwardParamOutputs(slot, *owner);
        }
        catch (...)
        {
            LOG_AT("message", CLog::kError, kThreadMethod, "run thread working quit unexpectedly");
        }
    }
    mPassCount.fetch_add(1);
    // Sequentially consistent with WaitForPasses: either the waiter sees the new count or this sees it.
    if (mPassWaiters.load() != 0)
    {
        {
            // Taking and dropping the mutex means that a waiter which checked its predicate under
            // the lock is already blocked in wait before notify_all runs, so the wake-up is not
            // lost.
            std::lock_guard<std::mutex> lock(mPassWaitMutex);
        }
        mPassWaitWake.notify_all();
    }
}

void ProcessDataManager::WaitForPasses(uint64_t inPasses)
{
    std::unique_lock<std::mutex> lock(mPassWaitMutex);
    // Registered under the lock and before the counter is read. This pairs with RunWorkingPass
    // reading mPassWaiters after its increment.
    mPassWaiters.fetch_add(1);
    // Passes of one manager never overlap: once every pass begun so far has finished, the next
    // inPasses to finish began after this call.
    const uint64_t target = mPassesStarted.load() + inPasses;
    // Example: with 5 passes started and 4 finished (pass 5 running), inPasses 2 gives a target of
    // 7. Pass 5 ends, then passes 6 and 7 run, and both began after this call.
    mPassWaitWake.wait(lock, [&] { return mPassCount.load() >= target; });
    mPassWaiters.fetch_sub(1);
}

void ProcessDataManager::ReleaseReturnedMessages(SlotStorage& ioSlot)
{
    // The return queue holds message input copies handed back after their block; this thread frees
    // them.
    MessagePacket message;
    while (ioSlot.mMessageReturnQueue.Pop(message))
        delete[] message.mData;
}

void ProcessDataManager::ForwardMessageOutputs(int32_t inSlot, IProcessDataOwner& inOwner)
{
    // Dereferenced without a check, because RunWorkingPass calls this only for a slot that
    // FindSlot returned.
    SlotStorage& slot = *FindSlot(inSlot);
    uint32_t taken = 0;
    OutputMessage entry;
    // At most kOutputCapacity entries are taken per pass; anything left waits for the next pass.
    while (taken < kOutputCapacity && slot.mMessageOutputQueue.Pop(entry))
    {
        ++taken;
        // The bytes go back to the area whatever happens to the message.
        struct GiveBack
        {
            MessageByteRing& ring;
            uint64_t end;
            ~GiveBack() { ring.GiveBack(end); }
        } giveBack{slot.mOutputBytes, entry.mBytesEnd};

        uint32_t paramId = 0;
        // Before setup, or for an id that does not map to an internal parameter, the message is
        // dropped, but its bytes still go back through giveBack.
        if (!IsSetUp() || !DispatchEngineOutput(inSlot, entry.mPacket.mId, paramId))
            continue;
        // Guards the narrowing to the 32-bit size that the owner takes.
        if (entry.mPacket.mSize > UINT32_MAX)
            continue;
        const uint32_t size = static_cast<uint32_t>(entry.mPacket.mSize);
        // The value is stored on the component before the same bytes are sent to the controller.
        inOwner.StoreEngineOutputValue(paramId, size, entry.mPacket.mData);
        inOwner.SendMessageToController(entry.mPacket.mData, size, paramId);
    }
    // Logged only when the cap stopped the drain with entries still queued.
    if (taken == kOutputCapacity && !slot.mMessageOutputQueue.Empty())
    {
        const uint32_t nb_messages_max = 0;
        LOG_CHECK(nb_messages_max != 0, "message", "too many messages pushed on mMessageOutputQueue by audioengine");
    }
}

void ProcessDataManager::ForwardParamOutputs(int32_t inSlot, IProcessDataOwner& inOwner)
{
    SlotStorage& slot = *FindSlot(inSlot);
    uint32_t taken = 0;
    ParameterPacket packet;
    while (taken < kOutputCapacity && slot.mParamOutputQueue.Pop(packet))
    {
        ++taken;
        uint32_t paramId = 0;
        if (!IsSetUp() || !DispatchEngineOutput(inSlot, packet.mIndex, paramId))
            continue;
        float current = 0.0f;
        // This call also reads the current value that IsChange compares against.
        if (!inOwner.ReadInternalFloatValue(paramId, current))
        {
            // Only a float target can take a parameter value.
            CLog::LogError("parameters", "Audio Engine parameter output dropped, target is not a float param (id ",
                           InternalParamIds::GetParamIndex(paramId), ")");
            continue;
        }
        // An unchanged value is neither stored nor sent again.
        if (!IsChange(current, packet.mValue))
            continue;
        const float value = packet.mValue;
        // The float goes out as raw bytes, in the same store-then-send order as message outputs.
        inOwner.StoreEngineOutputValue(paramId, sizeof(value), &value);
        inOwner.SendMessageToController(&value, sizeof(value), paramId);
    }
    if (taken == kOutputCapacity && !slot.mParamOutputQueue.Empty())
    {
        const uint32_t nb_output_max = 0;
        LOG_CHECK(nb_output_max != 0, "message", "too many messages pushed on mParamOutputQueue by audioengine");
    }
}

bool ProcessDataManager::DispatchEngineOutput(int32_t inSlot, int32_t inEngineId, uint32_t& outParamId)
{
    // Engine ids arrive either as internal parameter ids already or as engine-side indexes that
    // the descriptors bind per slot.
    const ParameterDescriptors& descriptors = *ParameterDescriptors::GetInstance();
    // Reinterpreted as unsigned for IsInternalParam, so a negative id becomes a large value.
    const uint32_t engineId = static_cast<uint32_t>(inEngineId);
    if (InternalParamIds::IsInternalParam(engineId))
    {
        // Already an internal parameter id of ours (the block mixer's CPU report is one).
        const ParameterDescriptor& descriptor = descriptors.GetDescriptor(engineId);
        // An empty name marks a descriptor that does not exist.
        if (descriptor.mName.empty())
        {
            LOG_AT("parameters", CLog::kError, kDispatchMethod, "Audio Engine sent an unknown internal param (id ",
                   InternalParamIds::GetParamIndex(engineId), ")");
            return false;
        }
        LOG_AT("parameters", CLog::kDebug, kDispatchMethod, "Parameters send on our side (Internal param ",
               descriptor.mName, ":", InternalParamIds::GetParamIndex(engineId), ")");
        outParamId = engineId;
        return true;
    }

    uint32_t paramId = 0;
    // Looked up for this slot, since the binding takes the slot as well as the engine index.
    if (!descriptors.GetBoundParamId(inSlot, inEngineId, paramId))
    {
        LOG_AT("parameters", CLog::kError, kDispatchMethod,
               "Audio Engine parameter not found on processor (ProcessorParamId =", inEngineId, ")");
        return false;
    }
    // Only internal parameters can be written from the engine side; a bound host parameter is
    // refused.
    if (!InternalParamIds::IsInternalParam(paramId))
    {
        LOG_AT("parameters", CLog::kError, kDispatchMethod,
               "Audio Engine cannot send vst parameter to processor (ParamId = ", paramId, ")");
        return false;
    }
    LOG_AT("parameters", CLog::kDebug, kDispatchMethod, "Parameters send on audio engine side (id ", inEngineId,
           " Internal param ", descriptors.GetDescriptor(paramId).mName, ":", InternalParamIds::GetParamIndex(paramId),
           ")");
    outParamId = paramId;
    return true;
}

bool ProcessDataManager::PushParamDataFromProcessorNotify(uint32_t inParamId, const void* inData, uint32_t inByteSize,
                                                          PlugInHandlerMap& inHandlers)
{
    // This error is only logged; the push goes on.
    if (!IsSetUp())
        LOG_AT("message", CLog::kError, kPushMethod, "you need to call setup first to use the base processor ptr");

    const ParameterDescriptor& descriptor = ParameterDescriptors::GetInstance()->GetDescriptor(inParamId);
    if (descriptor.mName.empty())
    {
        LOG_AT("internal", CLog::kError, kPushMethod,
               "message could not be delivered because descriptor does not exist for param ", descriptor.mName);
        return false;
    }
    if (!descriptor.HasFlag(kTransmittedToProcessor))
    {
        LOG_AT("internal", CLog::kWarning, kPushMethod,
               "this message should not be transmitted to the processor for param ", descriptor.mName);
        return false;
    }
    // Reported as delivered, although nothing is queued.
    if (descriptor.mNotBoundToEngine)
    {
        LOG_AT("internal", CLog::kInfo, kPushMethod, "this message is not handled yet for param ", descriptor.mName);
        return true;
    }
    // The size must equal the descriptor's data size exactly, and null data is accepted only with
    // zero bytes.
    if (inByteSize != descriptor.mData.GetDataSize() || (inByteSize > 0 && inData == nullptr))
    {
        LOG_AT("internal", CLog::kError, kPushMethod, "message and data size are not coherent for param ",
               descriptor.mName);
        return false;
    }
    const int32_t slot = descriptor.mProcessorIndex;
    // The unsigned comparison also rejects negative values: -1 becomes 4294967295, which is above
    // any slot count.
    if (static_cast<uint32_t>(slot) >= static_cast<uint32_t>(kSlotCount))
    {
        LOG_AT("process", CLog::kError, kPushMethod, "Processor id not defined ", slot);
        return false;
    }
    SlotStorage* const prepared = PrepareSlot(slot);
    if (prepared == nullptr)
    {
        CLog::LogError("message", kPushMethod, " no storage for processor ", slot);
        return false;
    }
    SlotStorage& storage = *prepared;

    if (descriptor.mData.IsFloat())
    {
        float value = 0.0f;
        // Reads sizeof(float) bytes from inData, relying on the size check above against the
        // descriptor's data size.
        std::memcpy(&value, inData, sizeof(value));
        ParameterPacket packet;
        const auto handler = inHandlers.find(slot);
        // The push fails for a slot with no handler, or when the handler refuses the value.
        if (handler == inHandlers.end() || !handler->second.CreateParameterPacket(descriptor, value, packet))
        {
            CLog::LogError("message", kPushMethod, " CreateParamPacket failed for param ", descriptor.mName);
            return false;
        }
        LOG_AT("message", CLog::kDebug, kPushMethod, " Push on param queue ", descriptor.mName, " = ", packet.mValue);
        bool pushed = false;
        {
            // The queues allow only one producer; mProducerMutex makes concurrent callers of this
            // method take turns.
            std::lock_guard<std::mutex> lock(mProducerMutex);
            pushed = storage.mParamInputQueue.Push(packet);
        }
        if (!pushed)
        {
            CLog::LogError("message", kPushMethod, " Push failed in mParamInputQueue for param ", descriptor.mName);
            return false;
        }
        return true;
    }

    // A data value travels as a private copy that the engine reads during one block.
    uint8_t* copy = nullptr;
    if (inByteSize > 0)
    {
        // If new throws, the exception leaves this method before anything is queued.
        copy = new uint8_t[inByteSize];
        std::memcpy(copy, inData, inByteSize);
    }
    LOG_AT("message", CLog::kDebug, kPushMethod, " Push on message queue ", descriptor.mName, " : data ");
    MessagePacket message;
    // Message inputs carry the engine-side index, not our parameter id.
    message.mId = descriptor.mEngineParamIndex.Load();
    message.mSize = inByteSize;
    message.mData = copy;
    bool pushed = false;
    {
        std::lock_guard<std::mutex> lock(mProducerMutex);
        pushed = storage.mMessageInputQueue.Push(message);
    }
    if (!pushed)
    {
        // A refused push still owns its copy and frees it. A pushed copy is owned by the queues
        // until the return queue hands it to ReleaseReturnedMessages.
        delete[] copy;
        CLog::LogError("message", kPushMethod, " Push failed in mMessageInputQueue for param ", descriptor.mName);
        return false;
    }
    return true;
}
}
