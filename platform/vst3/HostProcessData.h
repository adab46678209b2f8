#pragma once
// Host-side pieces of a process call that the SDK subset lacks: parameter change queues, an event list and a
// process-data holder with its own buffers. Capacities are fixed when prepared, so filling them on the audio
// thread never allocates: a full queue or list refuses the point or event.

#include <vector>

#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstevents.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"
#include "pluginterfaces/vst/ivstprocesscontext.h"

namespace Steinberg
{
namespace Vst
{

class ParameterValueQueue : public IParamValueQueue
{
public:
    explicit ParameterValueQueue(ParamID id = 0, int32 capacity = 64);
    virtual ~ParameterValueQueue() = default;

    void setParamID(ParamID id) { mId = id; }
    void clear() { mCount = 0; }

    ParamID PLUGIN_API getParameterId() SMTG_OVERRIDE { return mId; }
    int32 PLUGIN_API getPointCount() SMTG_OVERRIDE { return mCount; }
    tresult PLUGIN_API getPoint(int32 index, int32& sampleOffset, ParamValue& value) SMTG_OVERRIDE;
    // Points stay ordered by sample offset; a second point at the same offset replaces the value.
    tresult PLUGIN_API addPoint(int32 sampleOffset, ParamValue value, int32& index) SMTG_OVERRIDE;

    DECLARE_FUNKNOWN_METHODS

private:
    struct Point
    {
        int32 offset;
        ParamValue value;
    };
    ParamID mId;
    std::vector<Point> mPoints;
    int32 mCount = 0;
};

class ParameterChanges : public IParameterChanges
{
public:
    explicit ParameterChanges(int32 maxParameters = 64, int32 pointsPerParameter = 64);
    virtual ~ParameterChanges();

    // Allocates; call off the audio thread.
    void setMaxParameters(int32 maxParameters, int32 pointsPerParameter = 64);
    // Adds queues up to maxParameters, keeping those in use with their points (a smaller count changes
    // nothing). Allocates: call where nobody reads these changes meanwhile.
    void growMaxParameters(int32 maxParameters, int32 pointsPerParameter = 64);
    int32 getMaxParameters() const { return static_cast<int32>(mQueues.size()); }
    void clearQueue();

    int32 PLUGIN_API getParameterCount() SMTG_OVERRIDE { return mUsed; }
    IParamValueQueue* PLUGIN_API getParameterData(int32 index) SMTG_OVERRIDE;
    IParamValueQueue* PLUGIN_API addParameterData(const ParamID& id, int32& index) SMTG_OVERRIDE;

    DECLARE_FUNKNOWN_METHODS

private:
    void freeQueues();
    std::vector<ParameterValueQueue*> mQueues;
    int32 mUsed = 0;
};

class EventList : public IEventList
{
public:
    explicit EventList(int32 capacity = 512);
    virtual ~EventList() = default;

    void setMaxSize(int32 capacity); // allocates
    void clear() { mCount = 0; }
    Event* getEventByIndex(int32 index);

    int32 PLUGIN_API getEventCount() SMTG_OVERRIDE { return mCount; }
    tresult PLUGIN_API getEvent(int32 index, Event& e) SMTG_OVERRIDE;
    tresult PLUGIN_API addEvent(Event& e) SMTG_OVERRIDE;

    DECLARE_FUNKNOWN_METHODS

private:
    std::vector<Event> mEvents;
    int32 mCount = 0;
};

// A ProcessData with its own 32-bit buffers for one input bus and one output bus, its own parameter change
// and event lists and a process context.
class HostProcessData : public ProcessData
{
public:
    HostProcessData();
    ~HostProcessData();
    HostProcessData(const HostProcessData&) = delete;
    HostProcessData& operator=(const HostProcessData&) = delete;

    // Allocates buffers; call off the audio thread. Zero input channels means no input bus.
    void prepare(int32 maxSamplesPerBlock, int32 inputChannels, int32 outputChannels, double sampleRate);
    // Resets the per-block lists and sets the block length (clamped to the prepared maximum).
    void beginBlock(int32 samples);
    void clearOutputs();

    float* outputChannel(int32 channel);
    float* inputChannel(int32 channel);
    int32 maxSamples() const { return mMaxSamples; }

    ParameterChanges inChanges;
    ParameterChanges outChanges;
    EventList inEvents;
    EventList outEvents;
    ProcessContext context{};

private:
    int32 mMaxSamples = 0;
    AudioBusBuffers mInBus{};
    AudioBusBuffers mOutBus{};
    std::vector<std::vector<float>> mInData;
    std::vector<std::vector<float>> mOutData;
    std::vector<Sample32*> mInPtrs;
    std::vector<Sample32*> mOutPtrs;
};

} // namespace Vst
} // namespace Steinberg
