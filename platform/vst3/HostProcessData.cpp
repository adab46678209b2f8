/*
 * Implements the host-side process data: fixed-capacity parameter queues, a pool of them, an event
 * list, and a ProcessData that owns its buffers and points its public fields at them.
 * ParameterChanges creates all its ParameterValueQueue objects up front and hands out the first
 * mUsed of them. clearQueue only resets that count, so a reused queue is emptied when
 * addParameterData gives it a new id. HostProcessData wires its lists and context into the
 * ProcessData pointers in its constructor. prepare sizes the buffers before processing, and
 * beginBlock resets the per-block state before each process call.
 */
#include "platform/vst3/HostProcessData.h"

#include <algorithm>
#include <cstring>

namespace Steinberg
{
namespace Vst
{

// Reference counting and queryInterface for the three list types, each answering to its one
// interface id.
IMPLEMENT_FUNKNOWN_METHODS(ParameterValueQueue, IParamValueQueue, IParamValueQueue::iid)
IMPLEMENT_FUNKNOWN_METHODS(ParameterChanges, IParameterChanges, IParameterChanges::iid)
IMPLEMENT_FUNKNOWN_METHODS(EventList, IEventList, IEventList::iid)

ParameterValueQueue::ParameterValueQueue(ParamID id, int32 capacity) : mId(id)
{
    // A capacity below 1 still gets one slot, so a queue always holds at least one point.
    FUNKNOWN_CTOR
    mPoints.resize(static_cast<size_t>(std::max<int32>(capacity, 1)));
}

tresult PLUGIN_API ParameterValueQueue::getPoint(int32 index, int32& sampleOffset, ParamValue& value)
{
    // Only the first mCount slots hold points of this block; later slots keep stale or default
    // values.
    if (index < 0 || index >= mCount)
        return kResultFalse;
    sampleOffset = mPoints[static_cast<size_t>(index)].offset;
    value = mPoints[static_cast<size_t>(index)].value;
    return kResultTrue;
}

tresult PLUGIN_API ParameterValueQueue::addPoint(int32 sampleOffset, ParamValue value, int32& index)
{
    // Scans the sorted points. An equal offset is overwritten in place, which succeeds even on a
    // full queue. Otherwise pos becomes the first point with a larger offset, or the end: offsets
    // 0, 64, 128 and a new 100 give pos 2.
    int32 pos = mCount;
    for (int32 i = 0; i < mCount; ++i)
    {
        if (mPoints[static_cast<size_t>(i)].offset == sampleOffset)
        {
            mPoints[static_cast<size_t>(i)].value = value;
            index = i;
            return kResultTrue;
        }
        if (mPoints[static_cast<size_t>(i)].offset > sampleOffset)
        {
            pos = i;
            break;
        }
    }
    // Capacity is the fixed vector size and never grows here, so a new offset on a full queue is
    // refused.
    if (mCount >= static_cast<int32>(mPoints.size()))
        return kResultFalse;
    // Shifts later points up one slot to keep the order: with pos 2, the point at 128 moves to
    // slot 3 and 100 goes into slot 2.
    for (int32 i = mCount; i > pos; --i)
        mPoints[static_cast<size_t>(i)] = mPoints[static_cast<size_t>(i - 1)];
    mPoints[static_cast<size_t>(pos)] = {sampleOffset, value};
    ++mCount;
    index = pos;
    return kResultTrue;
}

ParameterChanges::ParameterChanges(int32 maxParameters, int32 pointsPerParameter)
{
    FUNKNOWN_CTOR
    setMaxParameters(maxParameters, pointsPerParameter);
}

ParameterChanges::~ParameterChanges()
{
    freeQueues();
}

// Each queue is released rather than deleted, giving up the reference it was created with.
void ParameterChanges::freeQueues()
{
    for (auto* q : mQueues)
        q->release();
    mQueues.clear();
    mUsed = 0;
}

void ParameterChanges::setMaxParameters(int32 maxParameters, int32 pointsPerParameter)
{
    // Drops every queue and its points before building the new pool. A negative count gives an
    // empty pool, for which addParameterData always returns null.
    freeQueues();
    for (int32 i = 0; i < std::max<int32>(maxParameters, 0); ++i)
        mQueues.push_back(new ParameterValueQueue(0, pointsPerParameter));
}

void ParameterChanges::growMaxParameters(int32 maxParameters, int32 pointsPerParameter)
{
    // Queues 0..mUsed-1 keep their ids and points: with 4 queues and maxParameters 6, two fresh
    // ones are appended.
    if (maxParameters <= static_cast<int32>(mQueues.size()))
        return;
    // Reserved first: a failed allocation then leaves no queue unowned.
    mQueues.reserve(static_cast<size_t>(maxParameters));
    while (static_cast<int32>(mQueues.size()) < maxParameters)
        mQueues.push_back(new ParameterValueQueue(0, pointsPerParameter));
}

// Only forgets how many queues are in use; their points are emptied when addParameterData reuses
// them.
void ParameterChanges::clearQueue()
{
    mUsed = 0;
}

IParamValueQueue* PLUGIN_API ParameterChanges::getParameterData(int32 index)
{
    if (index < 0 || index >= mUsed)
        return nullptr;
    return mQueues[static_cast<size_t>(index)];
}

IParamValueQueue* PLUGIN_API ParameterChanges::addParameterData(const ParamID& id, int32& index)
{
    // A parameter already in use gets its existing queue, so all its points for the block gather
    // in one queue.
    for (int32 i = 0; i < mUsed; ++i)
    {
        if (mQueues[static_cast<size_t>(i)]->getParameterId() == id)
        {
            index = i;
            return mQueues[static_cast<size_t>(i)];
        }
    }
    // Once every queue of the pool is in use, a new parameter id gets null and index is left
    // untouched.
    if (mUsed >= static_cast<int32>(mQueues.size()))
        return nullptr;
    auto* q = mQueues[static_cast<size_t>(mUsed)];
    q->setParamID(id);
    // Clears points left from an earlier block, since clearQueue did not.
    q->clear();
    index = mUsed++;
    return q;
}

EventList::EventList(int32 capacity)
{
    FUNKNOWN_CTOR
    setMaxSize(capacity);
}

void EventList::setMaxSize(int32 capacity)
{
    // Replaces every slot with a default Event and forgets the count; a negative capacity gives a
    // list that refuses each event.
    mEvents.assign(static_cast<size_t>(std::max<int32>(capacity, 0)), Event{});
    mCount = 0;
}

// Unlike getEvent, this returns a pointer into the list, which stays usable only until setMaxSize
// reassigns the storage.
Event* EventList::getEventByIndex(int32 index)
{
    if (index < 0 || index >= mCount)
        return nullptr;
    return &mEvents[static_cast<size_t>(index)];
}

tresult PLUGIN_API EventList::getEvent(int32 index, Event& e)
{
    if (index < 0 || index >= mCount)
        return kResultFalse;
    e = mEvents[static_cast<size_t>(index)];
    return kResultTrue;
}

tresult PLUGIN_API EventList::addEvent(Event& e)
{
    if (mCount >= static_cast<int32>(mEvents.size()))
        return kResultFalse;
    // The event is copied into a fixed slot; the list never grows, so a full list refuses it.
    mEvents[static_cast<size_t>(mCount++)] = e;
    return kResultTrue;
}

HostProcessData::HostProcessData()
{
    // The ProcessData pointers refer to this object's own members, which is why copying is
    // deleted: a copy would point into the original.
    processMode = kRealtime;
    symbolicSampleSize = kSample32;
    inputParameterChanges = &inChanges;
    outputParameterChanges = &outChanges;
    inputEvents = &inEvents;
    outputEvents = &outEvents;
    processContext = &context;
}

HostProcessData::~HostProcessData() = default;

void HostProcessData::prepare(int32 maxSamplesPerBlock, int32 inputChannels, int32 outputChannels, double sampleRate)
{
    mMaxSamples = std::max<int32>(maxSamplesPerBlock, 0);
    // Builds one bus: a zeroed float vector per channel, an array of pointers to them, and bus
    // fields pointing at that array. Two channels at 512 samples give two 512-float buffers and
    // numChannels 2.
    auto setup = [this](int32 channels, std::vector<std::vector<float>>& data, std::vector<Sample32*>& ptrs,
                        AudioBusBuffers& bus) {
        channels = std::max<int32>(channels, 0);
        data.assign(static_cast<size_t>(channels), std::vector<float>(static_cast<size_t>(mMaxSamples), 0.f));
        ptrs.resize(static_cast<size_t>(channels));
        for (int32 c = 0; c < channels; ++c)
            ptrs[static_cast<size_t>(c)] = data[static_cast<size_t>(c)].data();
        bus.numChannels = channels;
        bus.silenceFlags = 0;
        // With no channels the bus gets null rather than the data pointer of an empty vector.
        bus.channelBuffers32 = ptrs.empty() ? nullptr : ptrs.data();
    };
    setup(inputChannels, mInData, mInPtrs, mInBus);
    setup(outputChannels, mOutData, mOutPtrs, mOutBus);
    // One bus per direction at most, and none when the channel count is zero or negative.
    numInputs = inputChannels > 0 ? 1 : 0;
    inputs = inputChannels > 0 ? &mInBus : nullptr;
    numOutputs = outputChannels > 0 ? 1 : 0;
    outputs = outputChannels > 0 ? &mOutBus : nullptr;
    context.sampleRate = sampleRate;
    numSamples = 0;
}

void HostProcessData::beginBlock(int32 samples)
{
    // With 512 prepared, 1024 becomes 512 and -5 becomes 0, so numSamples never exceeds the
    // buffers.
    numSamples = std::clamp<int32>(samples, 0, mMaxSamples);
    inChanges.clearQueue();
    outChanges.clearQueue();
    inEvents.clear();
    outEvents.clear();
    // Output silence flags from the last block are reset; input flags stay as the caller set them.
    mOutBus.silenceFlags = 0;
}

void HostProcessData::clearOutputs()
{
    // Zeroes the whole prepared length of every output channel, not only numSamples.
    for (auto& ch : mOutData)
        std::fill(ch.begin(), ch.end(), 0.f);
}

float* HostProcessData::outputChannel(int32 channel)
{
    // Null for a channel the bus does not have. The pointer may change at the next prepare.
    if (channel < 0 || channel >= static_cast<int32>(mOutPtrs.size()))
        return nullptr;
    return mOutPtrs[static_cast<size_t>(channel)];
}

float* HostProcessData::inputChannel(int32 channel)
{
    if (channel < 0 || channel >= static_cast<int32>(mInPtrs.size()))
        return nullptr;
    return mInPtrs[static_cast<size_t>(channel)];
}

} // namespace Vst
} // namespace Steinberg
