/*
 * Creates the plug-in's processor and controller from the factory, initializes and connects them,
 * then acts as their host. Parameter changes cross threads through ParameterChangeTransfer queues.
 * GUI edits and MIDI changes go both to the processor, drained into the block's input changes at
 * the start of each Process, and to the controller, drained by the timer. The processor's output
 * changes return to the controller through mFromProcessor. Process splits an AAX block into slices
 * of at most kMaxBlockSize and rebases changes and events into each slice. A bus rebuild waits for
 * a running block through mInBlock and mBusesBusy, or is left to the timer when asked for from
 * inside process.
 */
#include "Tessel/src/vst3/CVST3Loader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "Tessel/src/FakeHostGuard.h"
#include "log/CLog.h"
#include "pluginterfaces/vst/ivstmessage.h"
#include "public.sdk/source/common/memorystream.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace
{
// Each transfer gets room for at least this many changes when the plug-in has parameters: 10
// parameters give 64, 200 give 200, and 0 give 0.
constexpr int32 kMinTransferRoom = 64;
// The audio thread stores its id: that must not take a lock.
static_assert(std::atomic<std::thread::id>::is_always_lock_free, "thread ids need a lock-free atomic");
// Each parameter queue in the input, output and slice changes holds up to this many points per
// block.
constexpr int32 kPointsPerParameter = 64;
constexpr uint32 kProgramChangeFlag = ParameterInfo::kIsProgramChange;

using Tessel::Guarded;

// Returns the interface with the reference queryInterface added, or null; the caller releases it,
// usually through ReleaseAndClear.
template <typename I>
I* Query(FUnknown* object)
{
    void* result = nullptr;
    if (object && object->queryInterface(I::iid, &result) == kResultOk && result)
        return static_cast<I*>(result);
    return nullptr;
}

template <typename I>
void ReleaseAndClear(I*& object)
{
    if (object)
        object->release();
    object = nullptr;
}

// Channel-major flat index: channel 2, entry 5 gives 2 × kMidiMappingEntries + 5, and
// CacheIndex(kMidiChannels, 0) is the whole table size.
size_t CacheIndex(int channel, int entry)
{
    return static_cast<size_t>(channel) * CVST3Loader::kMidiMappingEntries + static_cast<size_t>(entry);
}

// The owner names parameters by the decimal text of their id, so 1024 becomes "1024".
std::string Decimal(ParamID id)
{
    return std::to_string(id);
}
} // namespace

CVST3Loader::CVST3Loader(IPluginFactory* factory, const PClassInfo& classInfo, Velmaro::Aax::IEffectServices* owner)
    : mOwner(owner)
{
    // Until PrepareParameterQueues runs, every channel answers "no program-change parameter".
    mProgramChangeParameter.fill(-1);
    mProgramChangeSteps.fill(0);
    // mInitOk takes the lambda's result, with false as the fallback given to Guarded.
    mInitOk = Guarded("CVST3Loader::CVST3Loader", false, [&] {
        if (!factory)
            return false;
        void* object = nullptr;
        // The processor is created first. If it also implements IEditController, it serves as the
        // controller; otherwise the controller class named by the component is created separately.
        if (factory->createInstance(classInfo.cid, IAudioProcessor::iid, &object) == kResultOk && object)
            mProcessor = static_cast<IAudioProcessor*>(object);
        if (mProcessor)
        {
            mController = Query<IEditController>(mProcessor);
            if (!mController)
            {
                if (auto* component = Query<IComponent>(mProcessor))
                {
                    TUID controllerClass{};
                    object = nullptr;
                    if (component->getControllerClassId(controllerClass) == kResultOk &&
                        factory->createInstance(controllerClass, IEditController::iid, &object) == kResultOk && object)
                        mController = static_cast<IEditController*>(object);
                    // Drops only the reference Query added; mProcessor keeps its own.
                    component->release();
                }
            }
        }
        return Init();
    });
    // The factory reference passed in is released here on every path, so the constructor takes it
    // over.
    if (factory)
        factory->release();
}

bool CVST3Loader::Init()
{
    std::fputs("Init\n", stdout);
    // A second reference to the processor object through IComponent; both are released in the
    // destructor.
    mComponent = Query<IComponent>(mProcessor);
    if (mController)
    {
        mUnitInfo = Query<IUnitInfo>(mController);
        mMidiMapping = Query<IMidiMapping>(mController);
    }
    if (!mComponent)
    {
        CLog::Log("bundle", CLog::kError, "VST3 component not available");
        return false;
    }
    // Set before initialize, so the destructor terminates the component even when initialize
    // fails.
    mComponentInitialized = true;
    if (mComponent->initialize(static_cast<IHostApplication*>(this)) != kResultOk)
    {
        CLog::Log("bundle", CLog::kError, "VST3 component initialize failed");
        return false;
    }
    if (mController)
    {
        // When the component hands back the very same controller pointer, the controller is the
        // component and is already initialized. Only a separate controller is initialized here,
        // and only it is terminated later.
        auto* sameController = Query<IEditController>(mComponent);
        if (sameController != mController)
        {
            mControllerSeparate = true;
            if (mController->initialize(static_cast<IHostApplication*>(this)) != kResultOk)
            {
                ReleaseAndClear(sameController);
                CLog::Log("bundle", CLog::kError, "VST3 controller initialize failed");
                return false;
            }
        }
        ReleaseAndClear(sameController);
        mController->setComponentHandler(this);
        // The connection is made in both directions; mConnected tells the destructor to undo it.
        auto* processorPoint = Query<IConnectionPoint>(mProcessor);
        auto* controllerPoint = Query<IConnectionPoint>(mController);
        if (processorPoint && controllerPoint)
        {
            processorPoint->connect(controllerPoint);
            controllerPoint->connect(processorPoint);
            mConnected = true;
        }
        ReleaseAndClear(processorPoint);
        ReleaseAndClear(controllerPoint);
        // The component's state is copied into the controller so its parameters start out matching
        // the processor.
        auto* stream = new MemoryStream();
        if (mComponent->getState(stream) == kResultOk)
        {
            stream->seek(0, IBStream::kIBSeekSet, nullptr);
            mController->setComponentState(stream);
        }
        stream->release();
    }
    // Must follow the controller and unit-info queries, since both the queue sizes and the
    // program-change table are read from them.
    PrepareParameterQueues();
    SetupBuses();
    // The timer is created only once; it calls onTimer every kTimerPeriodMs.
    if (!mTimer)
        mTimer = std::make_unique<HostTimer>(*this, kTimerPeriodMs);
    BuildMidiMappingCache();
    return true;
}

void CVST3Loader::PrepareParameterQueues()
{
    // A negative parameter count is treated as 0, which leaves every queue with no room.
    const int32 count = mController ? std::max<int32>(mController->getParameterCount(), 0) : 0;
    const int32 room = count > 0 ? std::max(count, kMinTransferRoom) : 0;
    for (auto& transfer : mToProcessor)
        transfer.setMaxParameters(room);
    for (auto& transfer : mToController)
        transfer.setMaxParameters(room);
    mFromProcessor.setMaxParameters(room);
    mInputChanges.setMaxParameters(count, kPointsPerParameter);
    mOutputChanges.setMaxParameters(count, kPointsPerParameter);
    mSliceChanges.setMaxParameters(count, kPointsPerParameter);

    // Program-change parameters and their step counts, read here once: the audio thread reads only the table.
    struct ProgramChange
    {
        ParamID id;
        UnitID unit;
        int32 steps;
    };
    std::vector<ProgramChange> programChanges;
    // Only parameters flagged as program change are kept, with their unit and step count.
    for (int32 i = 0; i < count; ++i)
    {
        ParameterInfo info{};
        if (mController->getParameterInfo(i, info) == kResultOk && (info.flags & kProgramChangeFlag) != 0)
            programChanges.push_back({info.id, info.unitId, info.stepCount});
    }
    mProgramChangeParameter.fill(-1);
    mProgramChangeSteps.fill(0);
    if (!mUnitInfo)
        return;
    for (int channel = 0; channel < kMidiChannels; ++channel)
    {
        // For each channel, the unit of event input bus 0 is found. The first program-change
        // parameter in that unit becomes the channel's entry, but only if the unit has a program
        // list. Example: channel 0 maps to unit 1, which has a list, and parameter 500 in unit 1
        // has 127 steps, so entry 0 becomes 500 with 127 steps.
        UnitID unit = kNoParentUnitId;
        if (mUnitInfo->getUnitByBus(kEvent, kInput, 0, channel, unit) != kResultOk)
            continue;
        const int32 units = mUnitInfo->getUnitCount();
        for (int32 u = 0; u < units; ++u)
        {
            UnitInfo info{};
            if (mUnitInfo->getUnitInfo(u, info) != kResultOk || info.id != unit)
                continue;
            if (info.programListId != kNoProgramListId)
            {
                for (const auto& change : programChanges)
                {
                    if (change.unit == unit)
                    {
                        mProgramChangeParameter[static_cast<size_t>(channel)] = change.id;
                        mProgramChangeSteps[static_cast<size_t>(channel)] = change.steps;
                        break;
                    }
                }
            }
            // Stops at the first unit with the matching id, whether or not it had a list.
            break;
        }
    }
}

// Activates every main audio bus in the direction and deactivates auxiliary buses that start
// active. Bit i of the result marks main bus i below 64: a main bus at 0 and an auxiliary bus at 1
// give 0b1.
uint64_t CVST3Loader::ActivateMainBuses(BusDirection direction)
{
    uint64_t mask = 0;
    const int32 count = mComponent->getBusCount(kAudio, direction);
    for (int32 i = 0; i < count; ++i)
    {
        BusInfo info{};
        if (mComponent->getBusInfo(kAudio, direction, i, info) != kResultOk)
            continue;
        if (info.busType == kMain)
        {
            mComponent->activateBus(kAudio, direction, i, true);
            // Buses past the mask's width are never routed.
            if (i < 64)
                mask |= uint64_t{1} << i;
        }
        else if ((info.flags & BusInfo::kDefaultActive) != 0)
        {
            mComponent->activateBus(kAudio, direction, i, false);
        }
    }
    return mask;
}

void CVST3Loader::SetupBuses()
{
    if (!mComponent)
        return;
    // Sizes the bus arrays for the component's layout with 32-bit samples; PointBuses sets the
    // channel pointers for each slice.
    mProcessData.prepare(*mComponent, 0, kSample32);
    mProcessData.processContext = &mContext;
    mInputBusMask = ActivateMainBuses(kInput);
    mOutputBusMask = ActivateMainBuses(kOutput);

    // Gives each active bus the next run of consecutive AAX channels. A bus that is inactive or
    // does not fit keeps its firstAaxChannel, which PointBuses treats as unrouted unless it is 0
    // or more. Example: with 2 AAX inputs, stereo main bus 0 takes channels 0–1, and a mono main
    // bus 1 would need channel 2, so it is left unrouted.
    auto route = [](int32 count, uint64_t mask, int32 aaxChannels, ComponentProcessData& data, bool inputs,
                    std::unique_ptr<BusRoute[]>& routes, int32& routeCount) {
        // At least one element, so the array exists even when there are no buses.
        routes = std::make_unique<BusRoute[]>(static_cast<size_t>(std::max(count, 1)));
        routeCount = count;
        int32 next = 0;
        for (int32 i = 0; i < count; ++i)
        {
            const AudioBusBuffers& bus = inputs ? data.inputs[i] : data.outputs[i];
            BusRoute& r = routes[static_cast<size_t>(i)];
            r.channels = bus.numChannels;
            if (i >= 64 || (mask & (uint64_t{1} << i)) == 0)
                continue;
            if (next + r.channels > aaxChannels)
            {
                CLog::Log("bundle", CLog::kError, "VST3 bus ", i, " has more channels than the AAX side: not routed");
                continue;
            }
            r.firstAaxChannel = next;
            next += r.channels;
        }
    };
    route(mProcessData.numInputs, mInputBusMask, Velmaro::Aax::kInputChannels, mProcessData, true, mInputRoutes,
          mInputRouteCount);
    route(mProcessData.numOutputs, mOutputBusMask, Velmaro::Aax::kOutputChannels, mProcessData, false, mOutputRoutes,
          mOutputRouteCount);
    // Marks the AAX outputs a routed bus writes; ZeroOutputs(false) clears only the remaining ones
    // each block.
    mWrittenOutputs.fill(false);
    for (int32 i = 0; i < mOutputRouteCount; ++i)
    {
        const BusRoute& r = mOutputRoutes[static_cast<size_t>(i)];
        for (int32 c = 0; r.firstAaxChannel >= 0 && c < r.channels; ++c)
            mWrittenOutputs[static_cast<size_t>(r.firstAaxChannel) + static_cast<size_t>(c)] = true;
    }

    // Event lists are made once and kept: the audio thread may still hold one while the buses change.
    const bool eventInput = mComponent->getBusCount(kEvent, kInput) > 0;
    const bool eventOutput = mComponent->getBusCount(kEvent, kOutput) > 0;
    // Lists are sized kEventRoom once and reused for every block.
    if (eventInput && !mInputEvents)
        mInputEvents = std::make_unique<EventList>(kEventRoom);
    if (eventOutput && !mOutputEvents)
        mOutputEvents = std::make_unique<EventList>(kEventRoom);
    if ((eventInput || eventOutput) && !mSliceEvents)
        mSliceEvents = std::make_unique<EventList>(kEventRoom);
    // Published atomically because ProcessSlice reads these flags on the audio thread.
    mHasEventInput.store(eventInput);
    mHasEventOutput.store(eventOutput);
}

void CVST3Loader::BuildMidiMappingCache()
{
    if (!mMidiMapping)
        return;
    if (!mMidiMappingCache)
        mMidiMappingCache = std::make_unique<std::atomic<int64_t>[]>(CacheIndex(kMidiChannels, 0));
    for (int channel = 0; channel < kMidiChannels; ++channel)
    {
        for (int n = 0; n < kMidiMappingEntries; ++n)
        {
            ParamID id = 0;
            // Only bus 0 is asked; entries without an assignment store -1.
            const bool mapped = mMidiMapping->getMidiControllerAssignment(0, static_cast<int16>(channel),
                                                                          static_cast<CtrlNumber>(n), id) == kResultOk;
            mMidiMappingCache[CacheIndex(channel, n)].store(mapped ? int64_t{id} : -1);
        }
    }
}

bool CVST3Loader::HasMidiMapping(int channel) const
{
    // True whenever the cache exists and the channel is 0–15, even if every entry is -1; it means
    // the controller offers IMidiMapping.
    return mMidiMappingCache && channel >= 0 && channel < kMidiChannels;
}

int64_t CVST3Loader::GetMidiMapping(int channel, int entry) const
{
    if (!HasMidiMapping(channel) || entry < 0 || entry >= kMidiMappingEntries)
        return -1;
    // Each entry is atomic on its own, so a read during a refill may mix old and new entries.
    return mMidiMappingCache[CacheIndex(channel, entry)].load(std::memory_order_relaxed);
}

int64_t CVST3Loader::GetProgramChangeParameter(int channel) const
{
    return channel >= 0 && channel < kMidiChannels ? mProgramChangeParameter[static_cast<size_t>(channel)] : -1;
}

int32 CVST3Loader::GetProgramChangeStepCount(int channel) const
{
    return channel >= 0 && channel < kMidiChannels ? mProgramChangeSteps[static_cast<size_t>(channel)] : 0;
}

bool CVST3Loader::setupProcessing()
{
    return Guarded("CVST3Loader::setupProcessing", false, [&] {
        // Nothing is set up before the constructor succeeded.
        if (!mInitOk || !mProcessor)
            return false;
        ProcessSetup setup{};
        setup.processMode = kRealtime;
        setup.symbolicSampleSize = kSample32;
        setup.maxSamplesPerBlock = kMaxBlockSize;
        float rate = 0.f;
        // The sample rate comes from the owner's controller; a missing owner, a failed query or a
        // non-positive rate falls back to 44100.
        Velmaro::Aax::IController* controller = mOwner ? mOwner->Controller() : nullptr;
        if (controller && controller->GetSampleRate(&rate) == Velmaro::Aax::kSuccess && rate > 0.f)
        {
            setup.sampleRate = rate;
        }
        else
        {
            LOG_AT("warning", CLog::kNotice, "CVST3Loader::setupProcessing", " Setup hard-coded to 44100");
            setup.sampleRate = 44100.0;
        }
        // Set-up happens while inactive.
        if (mActive)
        {
            if (mProcessingStarted)
                mProcessor->setProcessing(false);
            mProcessingStarted = false;
            mComponent->setActive(false);
            mActive = false;
        }
        if (mProcessor->setupProcessing(setup) != kResultOk)
            return false;
        // While mActive is false, Process only outputs silence.
        mActive = mComponent->setActive(true) == kResultOk;
        return mActive;
    });
}

// The pointer arrays are stored as given and read on every Process. Each must hold kInputChannels
// or kOutputChannels entries and stay valid until replaced.
void CVST3Loader::AssignBuffers(float* const* inputs, float* const* outputs)
{
    mAaxInputs = inputs;
    mAaxOutputs = outputs;
}

// With all set, every AAX output is cleared; otherwise only those no routed bus writes. For
// example, with stereo routed to 0–1 and 4 outputs, only 2 and 3 are zeroed.
void CVST3Loader::ZeroOutputs(bool all, int32 samples)
{
    if (!mAaxOutputs)
        return;
    for (int32 c = 0; c < Velmaro::Aax::kOutputChannels; ++c)
    {
        if ((all || !mWrittenOutputs[static_cast<size_t>(c)]) && mAaxOutputs[c])
            std::memset(mAaxOutputs[c], 0, sizeof(float) * static_cast<size_t>(samples));
    }
}

void CVST3Loader::PointBuses(int32 start)
{
    for (int32 i = 0; i < mInputRouteCount && i < mProcessData.numInputs; ++i)
    {
        const BusRoute& r = mInputRoutes[static_cast<size_t>(i)];
        AudioBusBuffers& bus = mProcessData.inputs[i];
        const bool routed = r.firstAaxChannel >= 0 && mAaxInputs;
        // An unrouted input bus is flagged silent on every channel: 2 channels give 0b11, and 64
        // or more give all ones, which avoids a shift by 64.
        bus.silenceFlags = routed ? 0 : (r.channels >= 64 ? ~uint64_t{0} : (uint64_t{1} << r.channels) - 1);
        // Pointers are offset by start, so the plug-in sees the slice's first sample at index 0; a
        // missing AAX channel becomes null.
        for (int32 c = 0; c < r.channels; ++c)
            bus.channelBuffers32[c] =
                routed && mAaxInputs[r.firstAaxChannel + c] ? mAaxInputs[r.firstAaxChannel + c] + start : nullptr;
    }
    for (int32 i = 0; i < mOutputRouteCount && i < mProcessData.numOutputs; ++i)
    {
        const BusRoute& r = mOutputRoutes[static_cast<size_t>(i)];
        AudioBusBuffers& bus = mProcessData.outputs[i];
        bus.silenceFlags = 0;
        const bool routed = r.firstAaxChannel >= 0;
        for (int32 c = 0; c < r.channels; ++c)
            bus.channelBuffers32[c] =
                routed && mAaxOutputs[r.firstAaxChannel + c] ? mAaxOutputs[r.firstAaxChannel + c] + start : nullptr;
    }
}

void CVST3Loader::Process(int32 samples)
{
    if (samples <= 0)
        return;
    if (!mInitOk || !mProcessor || !mActive || !mAaxOutputs)
    {
        ZeroOutputs(true, samples);
        mInputChanges.clearQueue();
        if (mInputEvents)
            mInputEvents->clear();
        return;
    }
    // Recorded so RebuildBuses can tell when it is called from inside this thread's block.
    mAudioThread.store(std::this_thread::get_id());
    // Set before mBusesBusy is checked. Because RebuildBuses sets busy and then waits for mInBlock
    // to clear, either this block sees busy and leaves, or the rebuild waits for it.
    mInBlock.store(true);
    if (mBusesBusy.load())
    {
        // The buses are being rebuilt: silence, and this block's own changes and events are dropped.
        mInBlock.store(false);
        ZeroOutputs(true, samples);
        mInputChanges.clearQueue();
        if (mInputEvents)
            mInputEvents->clear();
        return;
    }
    if (!mProcessingStarted)
    {
        mProcessor->setProcessing(true);
        mProcessingStarted = true;
    }
    // Pending changes from each producer are moved into this block's input changes with their
    // offsets.
    for (auto& transfer : mToProcessor)
        transfer.transferChangesTo(mInputChanges);
    ZeroOutputs(false, samples);

    const TSamples baseTime = mContext.projectTimeSamples;
    const double baseMusic = mContext.projectTimeMusic;
    // With a slice size of 512, 1000 samples give [0,512) and [512,1000), and only the second is
    // marked last.
    for (int32 start = 0; start < samples; start += kMaxBlockSize)
    {
        const int32 length = std::min(kMaxBlockSize, samples - start);
        mContext.projectTimeSamples = baseTime + start;
        // Advances the musical position per slice as seconds × tempo / 60. At 48000 Hz and 120
        // bpm, start 512 adds about 0.02133 quarter notes.
        if (mContext.sampleRate > 0 && (mContext.state & ProcessContext::kTempoValid) != 0)
            mContext.projectTimeMusic = baseMusic + start / mContext.sampleRate * mContext.tempo / 60.0;
        ProcessSlice(start, length, start + length >= samples);
    }
    // Restored so the caller's context for the next block carries no slice offset.
    mContext.projectTimeSamples = baseTime;
    mContext.projectTimeMusic = baseMusic;

    // Cleared only after all slices, so every slice could pick its share from the whole block.
    mInputChanges.clearQueue();
    if (mInputEvents)
        mInputEvents->clear();
    mInBlock.store(false);
}

void CVST3Loader::ProcessSlice(int32 start, int32 length, bool last)
{
    const int32 end = start + length;
    // Which slice a block offset falls into; offsets outside the block go to its first or last slice.
    auto inSlice = [&](int32 offset) { return (offset >= start || start == 0) && (offset < end || last); };
    // Shifts into the slice and clamps: 600 in [512,1000) gives 88, and 1200 in that last slice of
    // length 488 gives 487.
    auto rebase = [&](int32 offset) { return std::clamp(offset - start, 0, length - 1); };

    IParameterChanges* changes = &mInputChanges;
    // A single slice covering the whole block uses mInputChanges unchanged.
    if (start > 0 || !last)
    {
        mSliceChanges.clearQueue();
        for (int32 i = 0; i < mInputChanges.getParameterCount(); ++i)
        {
            IParamValueQueue* queue = mInputChanges.getParameterData(i);
            for (int32 p = 0; queue && p < queue->getPointCount(); ++p)
            {
                int32 offset = 0;
                ParamValue value = 0;
                if (queue->getPoint(p, offset, value) != kResultOk || !inSlice(offset))
                    continue;
                int32 index = 0;
                // Relies on addParameterData returning the same queue for the same id, so a
                // parameter's points stay together in their original order.
                if (IParamValueQueue* target = mSliceChanges.addParameterData(queue->getParameterId(), index))
                    target->addPoint(rebase(offset), value, index);
            }
        }
        changes = &mSliceChanges;
    }
    IEventList* events = nullptr;
    if (mHasEventInput.load() && mInputEvents)
    {
        events = mInputEvents.get();
        if (start > 0 || !last)
        {
            mSliceEvents->clear();
            for (int32 i = 0; i < mInputEvents->getEventCount(); ++i)
            {
                Event* event = mInputEvents->getEventByIndex(i);
                if (!event || !inSlice(event->sampleOffset))
                    continue;
                // Events are copied with a rebased offset; the block's list stays untouched for
                // later slices.
                Event copy = *event;
                copy.sampleOffset = rebase(copy.sampleOffset);
                mSliceEvents->addEvent(copy);
            }
            events = mSliceEvents.get();
        }
    }
    IEventList* outputEvents = nullptr;
    if (mHasEventOutput.load() && mOutputEvents)
    {
        // The output event list is emptied before each slice's process call.
        mOutputEvents->clear();
        outputEvents = mOutputEvents.get();
    }

    PointBuses(start);
    mOutputChanges.clearQueue();
    mProcessData.numSamples = length;
    mProcessData.inputParameterChanges = changes;
    mProcessData.outputParameterChanges = &mOutputChanges;
    mProcessData.inputEvents = events;
    mProcessData.outputEvents = outputEvents;
    mProcessData.processContext = &mContext;
    // Any exception the plug-in throws is swallowed so the audio thread keeps running.
    try
    {
        mProcessor->process(mProcessData);
    }
    catch (...) // the audio thread logs nothing; the block's output stays as the plug-in left it
    {
    }
    // Each slice's output changes are moved to mFromProcessor, which the timer drains into the
    // controller.
    mFromProcessor.transferChangesFrom(mOutputChanges);
}

ParameterChangeTransfer& CVST3Loader::ToProcessor(Producer producer)
{
    return mToProcessor[static_cast<size_t>(producer)];
}

ParameterChangeTransfer& CVST3Loader::ToController(Producer producer)
{
    return mToController[static_cast<size_t>(producer)];
}

// Returns false without queuing anything when either queue for this producer is full.
bool CVST3Loader::AddInputParameterChange(ParamID id, ParamValue value, int32 offset, Producer producer)
{
    // Both or neither: a caller that retries a refused change must not deliver it twice to one side.
    ParameterChangeTransfer& toController = ToController(producer);
    ParameterChangeTransfer& toProcessor = ToProcessor(producer);
    if (!toController.hasRoom() || !toProcessor.hasRoom())
        return false;
    toController.addChange(id, value, offset);
    toProcessor.addChange(id, value, offset);
    return true;
}

bool CVST3Loader::AddControllerChange(ParamID id, ParamValue value, Producer producer)
{
    // The controller has no block timing, so the offset is 0.
    return ToController(producer).addChange(id, value, 0);
}

void CVST3Loader::DrainToController(ParameterChangeTransfer& transfer)
{
    ParamID id = 0;
    ParamValue value = 0;
    int32 offset = 0;
    // Changes are applied in queue order, so the last value for an id wins.
    while (transfer.getNextChange(id, value, offset))
        mController->setParamNormalized(id, value);
}

void CVST3Loader::onTimer(HostTimer* /*timer*/)
{
    Guarded("CVST3Loader::onTimer", 0, [&] {
        // exchange clears the flag, so a deferred rebuild runs once, on the timer's thread, before
        // the queues are drained.
        if (mRebuildPending.exchange(false))
            RebuildBuses();
        if (!mController)
            return 0;
        // Processor output is applied before the producers' changes.
        DrainToController(mFromProcessor);
        for (auto& transfer : mToController)
            DrainToController(transfer);
        return 0;
    });
}

// Called inside a running block on its own thread, the rebuild is deferred; otherwise it blocks
// new blocks, waits out the current one and rebuilds.
void CVST3Loader::RebuildBuses()
{
    // Asked from inside process: waiting here would never end, so the timer does it.
    if (mInBlock.load() && mAudioThread.load() == std::this_thread::get_id())
    {
        mRebuildPending.store(true);
        return;
    }
    // From here, Process silences new blocks; yielding until mInBlock clears ensures no block
    // still uses the buses SetupBuses replaces.
    mBusesBusy.store(true);
    while (mInBlock.load())
        std::this_thread::yield();
    SetupBuses();
    mBusesBusy.store(false);
}

tresult PLUGIN_API CVST3Loader::getName(String128 /*name*/)
{
    // No host name is given.
    return kResultFalse;
}

tresult PLUGIN_API CVST3Loader::createInstance(TUID cid, TUID iid, void** obj)
{
    if (!obj)
        return kInvalidArgument;
    *obj = nullptr;
    return Guarded("CVST3Loader::createInstance", tresult{kResultFalse}, [&]() -> tresult {
        const FUID classId = FUID::fromTUID(cid);
        const FUID interfaceId = FUID::fromTUID(iid);
        // Only messages and attribute lists are made, and only when the class id equals the
        // interface id; the caller owns the returned object.
        if (classId == IMessage::iid && interfaceId == IMessage::iid)
        {
            *obj = static_cast<IMessage*>(new HostMessage());
            return kResultOk;
        }
        if (classId == IAttributeList::iid && interfaceId == IAttributeList::iid)
        {
            *obj = static_cast<IAttributeList*>(new HostAttributeList());
            return kResultOk;
        }
        return kResultFalse;
    });
}

tresult PLUGIN_API CVST3Loader::beginEdit(ParamID id)
{
    return Guarded("CVST3Loader::beginEdit", tresult{kResultOk}, [&] {
        // beginEdit, performEdit and endEdit become touch, value and release calls to the owner,
        // keyed by the decimal id, which frame one automation gesture.
        if (mOwner)
            mOwner->TouchParameter(Decimal(id).c_str());
        return tresult{kResultOk};
    });
}

tresult PLUGIN_API CVST3Loader::performEdit(ParamID id, ParamValue valueNormalized)
{
    return Guarded("CVST3Loader::performEdit", tresult{kResultOk}, [&] {
        if (mOwner)
            mOwner->SetParameterNormalizedValue(Decimal(id).c_str(), valueNormalized);
        // The result is not checked: when either queue is full, this edit reaches neither the
        // processor nor the controller, only the owner.
        AddInputParameterChange(id, valueNormalized, 0, Producer::kGuiThread);
        return tresult{kResultOk};
    });
}

tresult PLUGIN_API CVST3Loader::endEdit(ParamID id)
{
    return Guarded("CVST3Loader::endEdit", tresult{kResultOk}, [&] {
        if (mOwner)
            mOwner->ReleaseParameter(Decimal(id).c_str());
        return tresult{kResultOk};
    });
}

tresult PLUGIN_API CVST3Loader::restartComponent(int32 flags)
{
    return Guarded("CVST3Loader::restartComponent", tresult{kResultFalse}, [&] {
        tresult result = kResultFalse;
        // I/O changes rebuild the buses, value and title changes are accepted without action,
        // latency is accepted when a processor exists, and CC assignment changes refill the cache.
        // Any handled flag gives kResultOk, otherwise kResultFalse.
        if ((flags & kIoChanged) != 0)
        {
            // mInitOk is still false while the constructor runs, so a restart during Init skips
            // the rebuild; Init sets up the buses itself.
            if (mInitOk)
                RebuildBuses();
            result = kResultOk;
        }
        if ((flags & (kParamValuesChanged | kParamTitlesChanged)) != 0)
            result = kResultOk;
        if ((flags & kLatencyChanged) != 0 && mProcessor)
            result = kResultOk;
        if ((flags & kMidiCCAssignmentChanged) != 0)
        {
            BuildMidiMappingCache();
            result = kResultOk;
        }
        return result;
    });
}

tresult PLUGIN_API CVST3Loader::notifyUnitSelection(UnitID /*unitId*/)
{
    return kResultOk;
}

tresult PLUGIN_API CVST3Loader::notifyProgramListChange(ProgramListID /*listId*/, int32 /*programIndex*/)
{
    return kResultOk;
}

tresult PLUGIN_API CVST3Loader::queryInterface(const TUID iid, void** obj)
{
    if (!obj)
        return kInvalidArgument;
    *obj = nullptr;
    // Hands out this object through the interface asked for, with one added reference.
    if (FUnknownPrivate::iidEqual(iid, FUnknown::iid) || FUnknownPrivate::iidEqual(iid, IHostApplication::iid))
        *obj = static_cast<IHostApplication*>(this);
    else if (FUnknownPrivate::iidEqual(iid, IComponentHandler::iid))
        *obj = static_cast<IComponentHandler*>(this);
    else if (FUnknownPrivate::iidEqual(iid, IUnitHandler::iid))
        *obj = static_cast<IUnitHandler*>(this);
    else
        return kNoInterface;
    addRef();
    return kResultOk;
}

// Stops processing, deactivates, stops the timer, unprepares the buses, disconnects, detaches the
// handler and terminates. Then it releases unit info and MIDI mapping, and finally the controller,
// component and processor.
CVST3Loader::~CVST3Loader()
{
    Guarded("CVST3Loader::~CVST3Loader", 0, [&] {
        if (mProcessor && mProcessingStarted)
            mProcessor->setProcessing(false);
        if (mComponent && mActive)
            mComponent->setActive(false);
        mProcessingStarted = false;
        mActive = false;
        std::fputs("Delete\n", stdout);
        if (mTimer)
            mTimer->stop();
        // The timer goes before the controller is released, since onTimer calls into mController.
        mTimer.reset();
        mProcessData.unprepare();
        if (mConnected)
        {
            auto* processorPoint = Query<IConnectionPoint>(mProcessor);
            auto* controllerPoint = Query<IConnectionPoint>(mController);
            if (processorPoint && controllerPoint)
            {
                processorPoint->disconnect(controllerPoint);
                controllerPoint->disconnect(processorPoint);
            }
            ReleaseAndClear(processorPoint);
            ReleaseAndClear(controllerPoint);
            mConnected = false;
        }
        if (mController)
        {
            mController->setComponentHandler(nullptr);
            // A controller that is the component itself is terminated only once, through the
            // component below.
            if (mControllerSeparate)
                mController->terminate();
        }
        if (mComponent && mComponentInitialized)
            mComponent->terminate();
        ReleaseAndClear(mUnitInfo);
        ReleaseAndClear(mMidiMapping);
        mMidiMappingCache.reset();
        ReleaseAndClear(mController);
        ReleaseAndClear(mComponent);
        ReleaseAndClear(mProcessor);
        return 0;
    });
}
