#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "platform/SpscRing.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstevents.h"
#include "wrapperlib/src/VelmaroProcessor/IProcessor.h"

namespace Velmaro::WrapperLib
{
class IProcessDataOwner;
class PlugInHandler;

using PlugInHandlerMap = std::map<int32_t, PlugInHandler>;

// Bytes of the engine's output messages. The audio thread copies them in without allocating; the
// working thread gives them back in the order they were taken (the output queue is first in, first
// out), so one circular area with two running counters is enough.
class MessageByteRing
{
public:
    static constexpr std::size_t kCapacity = 256 * 1024;

    // Producer. Room for inSize contiguous bytes, or null when they do not fit now. outEnd is the
    // mark to give back once the bytes have been used; outUndo restores the ring if the copy is
    // dropped before anyone saw it.
    uint8_t* Take(std::size_t inSize, uint64_t& outEnd, uint64_t& outUndo);
    void Undo(uint64_t inUndo) { mTaken = inUndo; }

    // Consumer: every byte taken up to inEnd is free again.
    void GiveBack(uint64_t inEnd) { mGivenBack.store(inEnd, std::memory_order_release); }

    void Reset()
    {
        mTaken = 0;
        mGivenBack.store(0);
    }

private:
    uint64_t mTaken = 0; // producer only
    alignas(64) std::atomic<uint64_t> mGivenBack{0};
    alignas(64) uint8_t mBytes[kCapacity];
};

// The bridge between the host's process data and the engines, and between the audio thread and the
// rest of the plug-in: one preallocated storage with, per engine slot, the arrays the engine reads
// and writes during a block and single-producer single-consumer queues in both directions, plus the
// working passes that forward the engines' output. One pass thread serves every manager of the
// process (an idle instance then costs no thread and no wake of its own).
class ProcessDataManager
{
public:
    static constexpr int32_t kSlotCount = 4;
    static constexpr uint32_t kParamInputCapacity = 16384;
    static constexpr uint32_t kMessageInputCapacity = 1024;
    static constexpr uint32_t kMidiInputCapacity = 1024;
    static constexpr uint32_t kOutputCapacity = 256;
    static constexpr int kPassPeriodMs = 100;

    // An engine output message with the mark that frees its bytes.
    struct OutputMessage
    {
        Processor::MessagePacket mPacket;
        uint64_t mBytesEnd = 0;
    };

    struct SlotStorage
    {
        Processor::ParameterPacket mParamInputTable[kParamInputCapacity];
        Processor::MessagePacket mMessageInputBlock[kMessageInputCapacity];
        Processor::MessagePacket mMessageOutputBlock[kOutputCapacity];
        Processor::VelmaroMIDIPacket mMidiInputBlock[kMidiInputCapacity];
        Processor::VelmaroMIDIPacket mMidiOutputBlock[kOutputCapacity];
        Platform::SpscRing<Processor::MessagePacket, kMessageInputCapacity> mMessageInputQueue;
        Platform::SpscRing<Processor::ParameterPacket, kParamInputCapacity> mParamInputQueue;
        Platform::SpscRing<Processor::MessagePacket, kMessageInputCapacity> mMessageReturnQueue;
        Platform::SpscRing<OutputMessage, kOutputCapacity> mMessageOutputQueue;
        Platform::SpscRing<Processor::ParameterPacket, kOutputCapacity> mParamOutputQueue;
        MessageByteRing mOutputBytes;
        // Message inputs handed to the engine and not yet handed back (audio thread).
        uint32_t mPendingMessageInputs = 0;
    };

    enum class eWorkingThread
    {
        // The process's pass thread runs a pass of this manager every kPassPeriodMs.
        kStart,
        // No thread: the owner runs passes itself with RunWorkingPass (tests).
        kManual
    };

    // Makes the storage of slot 0, the slot the mixer runs; any other slot gets its storage when a value
    // is first queued for it. With kStart the manager joins the pass thread (started with the first such
    // manager of the process).
    explicit ProcessDataManager(eWorkingThread inThread = eWorkingThread::kStart);
    virtual ~ProcessDataManager();

    ProcessDataManager(const ProcessDataManager&) = delete;
    ProcessDataManager& operator=(const ProcessDataManager&) = delete;

    // Records the component once its engines exist.
    void SetUp(IProcessDataOwner* inOwner);
    bool IsSetUp() const { return mIsSetUp.load(std::memory_order_acquire); }

    // ---- audio thread

    // Fills the block's record before the engine runs. False when a host parameter change named an
    // unknown parameter or one that should reach the engine but is not bound to it.
    bool SetUpVelmaroProcessData(Steinberg::Vst::ProcessData& inHostData, Processor::VelmaroProcessData& ioData,
                                 int32_t inSlot, PlugInHandlerMap& inHandlers);
    // Moves the engine's output into the output queues after the block.
    bool TearDownVelmaroProcessData(Processor::VelmaroProcessData& ioData, int32_t inSlot);
    // One parameter packet to the working thread; a full queue drops it.
    void PushParamOutput(const Processor::ParameterPacket& inPacket, int32_t inSlot);

    // One host event as an engine MIDI packet; false when the event gives none.
    static bool SteinbergToVelmaroMIDIPacket(const Steinberg::Vst::Event& inEvent,
                                             Processor::VelmaroMIDIPacket& outPacket);

    // ---- threads that change parameters on the component's side (never the audio thread)

    // Queues one parameter value for its engine. False when the value is refused or a queue is full.
    bool PushParamDataFromProcessorNotify(uint32_t inParamId, const void* inData, uint32_t inByteSize,
                                          PlugInHandlerMap& inHandlers);

    // ---- working thread

    // The parameter an engine output targets, when it may be forwarded.
    bool DispatchEngineOutput(int32_t inSlot, int32_t inEngineId, uint32_t& outParamId);

    // One pass over the output queues (the working thread's work, callable in manual mode).
    void RunWorkingPass();
    // Passes completed by the working thread.
    uint64_t GetWorkingPassCount() const { return mPassCount.load(std::memory_order_acquire); }
    // Test seam: returns once inPasses passes that began after the call have finished (whatever the
    // passes found to do). Blocks for good if nothing runs passes. Costs a pass one atomic load when unused.
    void WaitForPasses(uint64_t inPasses);

    // Direct access for tests and diagnostics (never the audio thread: makes the slot's storage).
    SlotStorage& GetSlot(int32_t inSlot);

private:
    friend class WorkingPassThread;

    // A pass as the pass thread runs it: watched for passes that hang, never throwing.
    void RunThreadPass() noexcept;
    void ForwardMessageOutputs(int32_t inSlot, IProcessDataOwner& inOwner);
    void ForwardParamOutputs(int32_t inSlot, IProcessDataOwner& inOwner);
    void ReleaseReturnedMessages(SlotStorage& ioSlot);
    // The slot's storage, made on first use (never on the audio thread); null for a bad slot or when
    // there is no memory for it.
    SlotStorage* PrepareSlot(int32_t inSlot);
    // The slot's storage if it exists (any thread).
    SlotStorage* FindSlot(int32_t inSlot) const;
    void HandBackMessageInputs(SlotStorage& ioSlot);
    void ConvertHostParameterChanges(Steinberg::Vst::ProcessData& inHostData, Processor::VelmaroProcessData& ioData,
                                     int32_t inSlot, PlugInHandlerMap& inHandlers, bool& ioAnswer);
    void ConvertHostEvents(Steinberg::Vst::ProcessData& inHostData, Processor::VelmaroProcessData& ioData,
                           SlotStorage& ioSlot);
    void ReleaseStorage();

    std::atomic<bool> mIsSetUp{false};
    std::atomic<IProcessDataOwner*> mBaseProcessor{nullptr};
    // A slot's storage (about 750 kB) exists only once the slot is used: an instance pays for the
    // engines it runs. Made under mProducerMutex, published through mSlots, freed with the manager.
    std::unique_ptr<SlotStorage> mSlotOwners[kSlotCount];
    std::atomic<SlotStorage*> mSlots[kSlotCount] = {};
    // Served by the pass thread; only the pass thread reads mThreadPassDone.
    bool mOnPassThread = false;
    bool mThreadPassDone = false;

    std::atomic<uint64_t> mPassesStarted{0};
    std::atomic<uint64_t> mPassCount{0};
    // WaitForPasses callers; a pass wakes them only when there are any.
    std::atomic<uint32_t> mPassWaiters{0};
    std::mutex mPassWaitMutex;
    std::condition_variable mPassWaitWake;

    // The input queues can have several producer threads (the controller's messages, a host's own
    // thread, state restores); they take turns here. The audio thread never takes it.
    std::mutex mProducerMutex;
};
}
