// The audio-thread side of the process data manager: filling the engine's block record from the host's
// data and the input queues, and moving the engine's output into the output queues.
//
// Nothing here locks, waits or allocates; log lines are only formatted when their category is
// configured.

#include "wrapperlib/src/VelmaroProcessor/ProcessDataManager.h"

#include <cstring>

#include "log/CLog.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"
#include "wrapperlib/src/Params/ParameterDescriptors.h"
#include "wrapperlib/src/VelmaroProcessor/IProcessDataOwner.h"
#include "wrapperlib/src/VelmaroProcessor/PlugInHandler.h"

namespace Velmaro::WrapperLib
{
using Processor::MessagePacket;
using Processor::ParameterPacket;
using Processor::VelmaroMIDIPacket;
using Processor::VelmaroProcessData;
using namespace Steinberg;

namespace
{
// The method names are passed to LOG_AT as the place a log line comes from, so the lines below
// read as if they were logged by the public methods.
constexpr const char* kSetUpMethod = "Velmaro::WrapperLib::ProcessDataManager::SetUpVelmaroProcessData";
constexpr const char* kTearDownMethod = "Velmaro::WrapperLib::ProcessDataManager::TearDownVelmaroProcessData";
constexpr const char* kMidiMethod = "Velmaro::WrapperLib::ProcessDataManager::SteinbergToVelmaroMIDIPacket";
constexpr const char* kBadSlotText =
    "This function be called from the audio thread, OR the audio thread ID is wrong which means another "
    "functions has been called from the wrong thread";

bool IsValidSlot(int32_t inSlot)
{
    // kSlotCount is 4, so only slots 0 to 3 pass; a negative or larger slot makes FindSlot return
    // null and the audio-thread entry points return false.
    return inSlot >= 0 && inSlot < ProcessDataManager::kSlotCount;
}

// A normalized velocity or pressure as a MIDI data byte; values outside 0..1 (or NaN) are clamped.
uint8_t ToDataByte(float inValue)
{
    // Written as a negated comparison so that NaN also fails it and gives 0, as any value at or
    // below zero does.
    if (!(inValue > 0.0f))
        return 0;
    if (inValue >= 1.0f)
        return 127;
    // The result is truncated, not rounded: 0.5 gives 63.5 and becomes 63, and 0.999 gives 126.
    return static_cast<uint8_t>(inValue * 127.0f);
}

uint8_t ChannelBits(int16 inChannel)
{
    // Only the low four bits are kept, so channel 17 becomes 1 and -1 becomes 15.
    return static_cast<uint8_t>(inChannel & 0x0F);
}

uint8_t PitchByte(int16 inPitch)
{
    // Only the low seven bits are kept, so pitch 130 becomes 2.
    return static_cast<uint8_t>(inPitch & 0x7F);
}
}

uint8_t* MessageByteRing::Take(std::size_t inSize, uint64_t& outEnd, uint64_t& outUndo)
{
    if (inSize > kCapacity)
        return nullptr;
    // mTaken and mGivenBack only ever grow, so the position in the area is the running count
    // modulo the capacity.
    const uint64_t position = mTaken % kCapacity;
    // A copy never wraps: the tail of the area is skipped when the bytes do not fit before the end.
    const uint64_t skipped = position + inSize > kCapacity ? kCapacity - position : 0;
    // The difference between the two counters is what the working thread has not yet freed. It
    // stays right across wrap-arounds because both counters count the skipped tails as well.
    const uint64_t used = mTaken - mGivenBack.load(std::memory_order_acquire);
    // The skipped tail counts as used until it is given back. With capacity 262144, mTaken 262100
    // and inSize 100, skipped is 44 and the request needs 144 free bytes.
    if (used + skipped + inSize > kCapacity)
        return nullptr;
    uint8_t* bytes = mBytes + (skipped != 0 ? 0 : position);
    outUndo = mTaken;
    // In that example mTaken becomes 262244. That value is the mark returned as outEnd, so giving
    // it back frees the skipped tail together with the copy.
    mTaken += skipped + inSize;
    outEnd = mTaken;
    return bytes;
}

ProcessDataManager::SlotStorage* ProcessDataManager::FindSlot(int32_t inSlot) const
{
    // The acquire load pairs with the publishing store into mSlots, so the audio thread sees a
    // storage's contents once it sees its pointer.
    return IsValidSlot(inSlot) ? mSlots[inSlot].load(std::memory_order_acquire) : nullptr;
}

void ProcessDataManager::SetUp(IProcessDataOwner* inOwner)
{
    // A second call is logged but not refused: the new owner still replaces the old one below.
    if (mBaseProcessor.load(std::memory_order_acquire) != nullptr)
        LOG_AT("internal", CLog::kError, "Velmaro::WrapperLib::ProcessDataManager::SetUp",
               "second call to this function processDataManager::SetUp should not happen");
    mBaseProcessor.store(inOwner, std::memory_order_release);
    // A null owner leaves the manager reported as not set up, which later disables the automation
    // store in ConvertHostParameterChanges.
    mIsSetUp.store(inOwner != nullptr, std::memory_order_release);
}

void ProcessDataManager::PushParamOutput(const ParameterPacket& inPacket, int32_t inSlot)
{
    if (SlotStorage* slot = FindSlot(inSlot))
        slot->mParamOutputQueue.Push(inPacket);
}

void ProcessDataManager::HandBackMessageInputs(SlotStorage& ioSlot)
{
    // Room in the return queue was made sure of when these entries were taken in.
    for (uint32_t i = 0; i < ioSlot.mPendingMessageInputs; ++i)
    {
        MessagePacket& entry = ioSlot.mMessageInputBlock[i];
        // The push is expected to succeed because SetUpVelmaroProcessData took no more entries
        // than the return queue had free places.
        const bool handedBack = ioSlot.mMessageReturnQueue.Push(entry);
        LOG_CHECK(handedBack, "process", "message input could not be handed back");
        // The block entry is reset so it keeps nothing of the message that now belongs to the
        // working thread.
        entry = MessagePacket();
    }
    // With the count at zero, a second hand-back for the same block does nothing. This lets both
    // SetUpVelmaroProcessData and TearDownVelmaroProcessData call it.
    ioSlot.mPendingMessageInputs = 0;
}

bool ProcessDataManager::SetUpVelmaroProcessData(Vst::ProcessData& inHostData, VelmaroProcessData& ioData,
                                                 int32_t inSlot, PlugInHandlerMap& inHandlers)
{
    bool answer = true;
    // Only logged: the block is still filled, but host automation is not stored with an owner.
    if (!IsSetUp())
        LOG_AT("message", CLog::kError, kSetUpMethod, "you need to call setup first");
    SlotStorage* const found = FindSlot(inSlot);
    if (found == nullptr)
    {
        // Storage exists for the valid slots in use only.
        LOG_AT("process", CLog::kError, kSetUpMethod, kBadSlotText);
        return false;
    }
    SlotStorage& slot = *found;

    // All six counts start at zero, so a block that takes no input of some kind reports none
    // rather than the previous block's count.
    ioData.mMidiInputCount = 0;
    ioData.mParamInputCount = 0;
    ioData.mMessageInputCount = 0;
    ioData.mMidiOutputCount = 0;
    ioData.mParamOutputCount = 0;
    ioData.mMessageOutputCount = 0;

    // Audio: the engine renders straight into the host's buffers.
    if (inHostData.numOutputs <= 0 || inHostData.outputs == nullptr)
    {
        LOG_AT("process", CLog::kInfo, kSetUpMethod, "no output bus ...");
    }
    else
    {
        const Vst::AudioBusBuffers& bus = inHostData.outputs[0];
        // Negative sample or channel counts from the host are clamped to zero.
        ioData.mNumSamples = static_cast<uint32_t>(inHostData.numSamples > 0 ? inHostData.numSamples : 0);
        ioData.mNumOutputs = static_cast<uint32_t>(bus.numChannels > 0 ? bus.numChannels : 0);
        ioData.mNumInputs =
            inHostData.numInputs > 0 && inHostData.inputs != nullptr
                ? static_cast<uint32_t>(inHostData.inputs[0].numChannels > 0 ? inHostData.inputs[0].numChannels : 0)
                : 0;
        // With another channel count, the sizes above are still set but mOutputs is left as it
        // was. The answer stays true.
        if (bus.numChannels != 1 && bus.numChannels != 2)
        {
            LOG_AT("process", CLog::kInfo, kSetUpMethod, "nb of channels not supported: ", bus.numChannels);
        }
        else if (inHostData.symbolicSampleSize != Vst::kSample32 || bus.channelBuffers32 == nullptr ||
                 ioData.mOutputs == nullptr)
        {
            // The engine renders 32-bit samples only.
            LOG_AT("process", CLog::kInfo, kSetUpMethod, "no 32-bit output buffers");
        }
        else
        {
            // The caller must supply the mOutputs array; the engine then writes straight into the
            // host's channel buffers.
            ioData.mOutputs[0] = bus.channelBuffers32[0];
            if (bus.numChannels == 2)
                ioData.mOutputs[1] = bus.channelBuffers32[1];
        }
    }

    // These point into the slot's preallocated arrays, which stay valid for the manager's
    // lifetime; the engine reads and writes them during the block.
    ioData.mParamInputs = slot.mParamInputTable;
    ioData.mMessageInputs = slot.mMessageInputBlock;
    ioData.mMessageOutputs = slot.mMessageOutputBlock;
    ioData.mMidiOutputs = slot.mMidiOutputBlock;

    // Inputs of a block that never got its tear-down (the engine threw) go back first.
    HandBackMessageInputs(slot);

    // Take in only as many messages as the return queue can take back after the block, so that every
    // copy finds its way back to the working thread.
    std::size_t messageRoom = slot.mMessageReturnQueue.FreePlaces();
    // For example, with only 10 free places in the return queue and 50 messages queued, 10 are
    // taken now and 40 wait for later blocks.
    if (messageRoom > kMessageInputCapacity)
        messageRoom = kMessageInputCapacity;
    uint32_t messages = 0;
    // Pop writes directly into the block array, so no message is copied twice.
    while (messages < messageRoom && slot.mMessageInputQueue.Pop(slot.mMessageInputBlock[messages]))
        ++messages;
    slot.mPendingMessageInputs = messages;
    ioData.mMessageInputCount = messages;

    // Values queued by the rest of the plug-in come before the host's changes.
    uint32_t params = 0;
    // Queued values fill the table from index 0 for up to 16384 entries. Host changes are then
    // appended after them in ConvertHostParameterChanges.
    while (params < kParamInputCapacity && slot.mParamInputQueue.Pop(slot.mParamInputTable[params]))
        ++params;
    ioData.mParamInputCount = params;

    // This can only set answer to false; a missing change list leaves it true.
    ConvertHostParameterChanges(inHostData, ioData, inSlot, inHandlers, answer);
    ConvertHostEvents(inHostData, ioData, slot);
    return answer;
}

void ProcessDataManager::ConvertHostParameterChanges(Vst::ProcessData& inHostData, VelmaroProcessData& ioData,
                                                     int32_t inSlot, PlugInHandlerMap& inHandlers, bool& ioAnswer)
{
    Vst::IParameterChanges* changes = inHostData.inputParameterChanges;
    if (changes == nullptr)
        return;

    // Called for a slot whose storage exists.
    SlotStorage& slot = *FindSlot(inSlot);
    const ParameterDescriptors& descriptors = *ParameterDescriptors::GetInstance();
    // Without a set-up owner, automated values are still forwarded to the engine but not stored.
    IProcessDataOwner* owner = IsSetUp() ? mBaseProcessor.load(std::memory_order_acquire) : nullptr;
    // Counting continues from the values already taken from the queue, so both share one capacity.
    uint32_t count = ioData.mParamInputCount;

    const int32 queues = changes->getParameterCount();
    for (int32 q = 0; q < queues; ++q)
    {
        Vst::IParamValueQueue* queue = changes->getParameterData(q);
        if (queue == nullptr)
            continue;
        const Vst::ParamID id = queue->getParameterId();
        const int32 points = queue->getPointCount();
        if (points <= 0)
            continue;

        const ParameterDescriptor& descriptor = descriptors.GetDescriptor(id);
        if (descriptor.mName.empty())
        {
            LOG_AT("process", CLog::kError, kSetUpMethod, "error paramid unknown");
            ioAnswer = false;
            continue;
        }
        // A change list covers every parameter, so values that belong to other slots are skipped
        // without an error.
        if (descriptor.mProcessorIndex != inSlot)
            continue;
        const int32 engineIndex = descriptor.mEngineParamIndex.Load();
        // Unbound parameters are an error only when they are flagged to reach the processor; the
        // others are skipped without a log line.
        if (engineIndex == -1)
        {
            if (descriptor.HasFlag(kTransmittedToProcessor))
            {
                CLog::LogError("process", "can't forward parameter ", descriptor.mName,
                               " as it was not connected to a processor param", LOG_WHERE(kSetUpMethod));
                ioAnswer = false;
            }
            continue;
        }

        for (int32 p = 0; p < points; ++p)
        {
            int32 offset = 0;
            Vst::ParamValue value = 0.0;
            // An unreadable point is skipped while the queue's other points are still read.
            if (queue->getPoint(p, offset, value) != kResultOk)
            {
                LOG_AT("process", CLog::kError, kSetUpMethod, "error when reading event");
                continue;
            }
            // The value is stored even when the table is full and the point is dropped below.
            if (owner != nullptr)
                owner->StoreAutomatedVstValue(id, static_cast<float>(value));

            if (count < kParamInputCapacity)
            {
                ParameterPacket packet;
                // Handlers are keyed by processor index; without a handler for this slot, every
                // point fails here and is logged.
                const auto handler = inHandlers.find(descriptor.mProcessorIndex);
                if (handler != inHandlers.end() &&
                    handler->second.CreateParameterPacket(descriptor, static_cast<float>(value), packet))
                {
                    // Only the handler's converted value is kept. The index comes from the engine
                    // binding and the offset comes from the host point.
                    ParameterPacket& entry = slot.mParamInputTable[count++];
                    entry.mIndex = engineIndex;
                    entry.mSampleOffset = offset;
                    entry.mValue = packet.mValue;
                }
                else
                {
                    CLog::LogError("parameters", "Failed to CreateParameterPacket for param : ", descriptor.mName);
                }
            }
            else
            {
                LOG_AT("process", CLog::kError, kSetUpMethod, "too many param messages in input, overflow, param ",
                       descriptor.mName, " ignored");
            }
        }
    }
    ioData.mParamInputCount = count;
}

void ProcessDataManager::ConvertHostEvents(Vst::ProcessData& inHostData, VelmaroProcessData& ioData,
                                           SlotStorage& ioSlot)
{
    Vst::IEventList* events = inHostData.inputEvents;
    if (events == nullptr)
        return;

    int32 n = events->getEventCount();
    // Only the first 1024 events are read; the rest of this block's events are dropped.
    if (n > static_cast<int32>(kMidiInputCapacity))
    {
        LOG_AT("process", CLog::kError, kSetUpMethod,
               "too many midi messages in input, overflow, some message are ignored");
        n = static_cast<int32>(kMidiInputCapacity);
    }
    // This is set even when no event converts, so the engine gets a valid array with a count of
    // zero.
    ioData.mMidiInputs = ioSlot.mMidiInputBlock;
    uint32_t count = 0;
    for (int32 i = 0; i < n; ++i)
    {
        Vst::Event event{};
        if (events->getEvent(i, event) != kResultOk)
        {
            LOG_AT("process", CLog::kError, kSetUpMethod, "error when reading event");
            continue;
        }
        VelmaroMIDIPacket packet{};
        if (SteinbergToVelmaroMIDIPacket(event, packet))
            ioSlot.mMidiInputBlock[count++] = packet;
    }
    ioData.mMidiInputCount = count;
}

bool ProcessDataManager::SteinbergToVelmaroMIDIPacket(const Vst::Event& inEvent, VelmaroMIDIPacket& outPacket)
{
    outPacket.mSampleOffset = inEvent.sampleOffset;
    switch (inEvent.type)
    {
    case Vst::Event::kNoteOnEvent:
        // MIDI note-on status with the channel in the low nibble; channel 2 gives 0x92.
        outPacket.mStatus = static_cast<uint8_t>(0x90 | ChannelBits(inEvent.noteOn.channel));
        outPacket.mData1 = PitchByte(inEvent.noteOn.pitch);
        outPacket.mData2 = ToDataByte(inEvent.noteOn.velocity);
        outPacket.mByteCount = 3;
        LOG_AT("midi", CLog::kNotice, kMidiMethod, "send note ON ", static_cast<int>(outPacket.mData1), " vel ",
               static_cast<int>(outPacket.mData2));
        return true;

    case Vst::Event::kNoteOffEvent:
        outPacket.mStatus = static_cast<uint8_t>(0x80 | ChannelBits(inEvent.noteOff.channel));
        outPacket.mData1 = PitchByte(inEvent.noteOff.pitch);
        outPacket.mData2 = ToDataByte(inEvent.noteOff.velocity);
        outPacket.mByteCount = 3;
        LOG_AT("midi", CLog::kNotice, kMidiMethod, "send note OFF");
        return true;

    case Vst::Event::kDataEvent:
        // A data event is accepted only as exactly three bytes whose status is a control change.
        // Its data bytes are masked to seven bits, like the pitch.
        if (inEvent.data.size == 3 && inEvent.data.bytes != nullptr && (inEvent.data.bytes[0] & 0xF0) == 0xB0)
        {
            outPacket.mStatus = inEvent.data.bytes[0];
            outPacket.mData1 = static_cast<uint8_t>(inEvent.data.bytes[1] & 0x7F);
            outPacket.mData2 = static_cast<uint8_t>(inEvent.data.bytes[2] & 0x7F);
            outPacket.mByteCount = 3;
            return true;
        }
        LOG_AT("midi", CLog::kNotice, kMidiMethod, "send data event not implemented");
        return false;

    case Vst::Event::kPolyPressureEvent:
        outPacket.mStatus = static_cast<uint8_t>(0xA0 | ChannelBits(inEvent.polyPressure.channel));
        outPacket.mData1 = PitchByte(inEvent.polyPressure.pitch);
        outPacket.mData2 = ToDataByte(inEvent.polyPressure.pressure);
        outPacket.mByteCount = 3;
        return true;

    default:
        LOG_AT("midi", CLog::kInfo, kMidiMethod, "This case is not handled here, steinberg event type is ",
               inEvent.type);
        return false;
    }
}

bool ProcessDataManager::TearDownVelmaroProcessData(VelmaroProcessData& ioData, int32_t inSlot)
{
    SlotStorage* const found = FindSlot(inSlot);
    if (found == nullptr)
    {
        LOG_AT("process", CLog::kError, kTearDownMethod, kBadSlotText);
        return false;
    }
    SlotStorage& slot = *found;

    // Message output: the bytes are the engine's, so they are copied into the slot's own area.
    uint32_t messages = ioData.mMessageOutputCount;
    // At most 256 messages are forwarded, which matches the size of the slot's message output
    // block.
    if (messages > kOutputCapacity)
    {
        LOG_AT("process", CLog::kError, kTearDownMethod, "overflow too many output messages");
        messages = kOutputCapacity;
    }
    if (ioData.mMessageOutputs != nullptr)
    {
        for (uint32_t i = 0; i < messages; ++i)
        {
            const MessagePacket& message = ioData.mMessageOutputs[i];
            // A message that claims bytes but has no data is dropped, not forwarded empty.
            if (message.mSize > 0 && message.mData == nullptr)
                continue;
            OutputMessage entry;
            entry.mPacket.mId = message.mId;
            entry.mPacket.mSize = message.mSize;
            uint64_t undo = 0;
            // A zero-size message still takes a mark, so the working thread's give-back stays in
            // the same order as the queue.
            uint8_t* bytes = slot.mOutputBytes.Take(static_cast<std::size_t>(message.mSize), entry.mBytesEnd, undo);
            if (bytes == nullptr)
                continue; // no room now: dropped like a message that finds the queue full
            if (message.mSize > 0)
            {
                std::memcpy(bytes, message.mData, static_cast<std::size_t>(message.mSize));
                entry.mPacket.mData = bytes;
            }
            if (!slot.mMessageOutputQueue.Push(entry))
                slot.mOutputBytes.Undo(undo);
        }
    }
    // Counts are cleared so the engine's next block starts with empty outputs.
    ioData.mMessageOutputCount = 0;

    // Parameter output: the engine's own array.
    uint32_t params = ioData.mParamOutputCount;
    if (params > kOutputCapacity)
    {
        LOG_AT("process", CLog::kError, kTearDownMethod, "overflow too many output messages");
        params = kOutputCapacity;
    }
    if (ioData.mParamOutputs != nullptr)
    {
        for (uint32_t i = 0; i < params; ++i)
            slot.mParamOutputQueue.Push(ioData.mParamOutputs[i]);
    }
    ioData.mParamOutputCount = 0;

    // Message inputs go back to the working thread, which frees their copies. The entries taken in
    // are the slot's own record of them, whatever the engine did to the block's counts.
    HandBackMessageInputs(slot);
    // The engine's input count is cleared too, after the slot's own count has driven the
    // hand-back.
    ioData.mMessageInputCount = 0;
    return true;
}
}
