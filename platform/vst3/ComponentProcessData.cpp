/*
 * For each direction, prepare builds one AudioBusBuffers record and one pointer vector per audio
 * bus, and points each record's channelBuffers32 at its vector. ProcessData's inputs and outputs
 * then lead to arrays that the host fills through channelSlot. unprepare empties everything and
 * resets the counts and pointers, and prepare calls it first, so a repeated prepare rebuilds from
 * scratch.
 */
#include "platform/vst3/ComponentProcessData.h"

namespace Steinberg
{
namespace Vst
{
namespace
{
// More buses or channels than this is a broken answer, not a layout.
constexpr int32 kMaxBuses = 1024;
constexpr int32 kMaxChannelsPerBus = 1024;
} // namespace

ComponentProcessData::ComponentProcessData()
{
    processMode = kRealtime;
    symbolicSampleSize = kSample32;
    numSamples = 0;
    numInputs = 0;
    numOutputs = 0;
    inputs = nullptr;
    outputs = nullptr;
    inputParameterChanges = nullptr;
    outputParameterChanges = nullptr;
    inputEvents = nullptr;
    outputEvents = nullptr;
    processContext = nullptr;
}

void ComponentProcessData::prepareDirection(IComponent& component, BusDirection direction,
                                            std::vector<AudioBusBuffers>& buses,
                                            std::vector<std::vector<Sample32*>>& pointers)
{
    const int32 count = component.getBusCount(kAudio, direction);
    // A count outside 1..kMaxBuses gives no buses; for example, 0, -1 and 2000 all leave this
    // direction empty.
    buses.assign(static_cast<size_t>(count > 0 && count <= kMaxBuses ? count : 0), AudioBusBuffers{});
    pointers.resize(buses.size());
    for (size_t i = 0; i < buses.size(); ++i)
    {
        BusInfo info{};
        int32 channels = 0;
        // A bus whose info cannot be read, or whose channel count is outside
        // 1..kMaxChannelsPerBus, keeps zero channels and a null channel array.
        if (component.getBusInfo(kAudio, direction, static_cast<int32>(i), info) == kResultTrue &&
            info.channelCount > 0 && info.channelCount <= kMaxChannelsPerBus)
            channels = info.channelCount;
        pointers[i].assign(static_cast<size_t>(channels), nullptr);
        buses[i].numChannels = channels;
        buses[i].silenceFlags = 0;
        // The record points into pointers[i]'s storage, so that vector must not be reassigned
        // while the record is in use. A pointer written through channelSlot is what the bus sees.
        buses[i].channelBuffers32 = channels > 0 ? pointers[i].data() : nullptr;
    }
}

bool ComponentProcessData::prepare(IComponent& component, int32 maxSamplesPerBlock, int32 sampleSize)
{
    (void)maxSamplesPerBlock; // no sample memory: the host's buffers are used
    // Starting from empty means no record from an earlier prepare outlives a changed bus layout.
    unprepare();
    symbolicSampleSize = sampleSize;
    prepareDirection(component, kInput, mInputBuses, mInputPointers);
    prepareDirection(component, kOutput, mOutputBuses, mOutputPointers);
    numInputs = static_cast<int32>(mInputBuses.size());
    numOutputs = static_cast<int32>(mOutputBuses.size());
    inputs = mInputBuses.empty() ? nullptr : mInputBuses.data();
    outputs = mOutputBuses.empty() ? nullptr : mOutputBuses.data();
    return true;
}

void ComponentProcessData::unprepare()
{
    mInputBuses.clear();
    mOutputBuses.clear();
    mInputPointers.clear();
    mOutputPointers.clear();
    numInputs = 0;
    numOutputs = 0;
    inputs = nullptr;
    outputs = nullptr;
}

Sample32** ComponentProcessData::channelSlot(BusDirection direction, int32 bus, int32 channel)
{
    auto& pointers = direction == kInput ? mInputPointers : mOutputPointers;
    // Both indexes are checked against the vectors that prepare built; for example, channel 2 of a
    // stereo bus gives null.
    if (bus < 0 || bus >= static_cast<int32>(pointers.size()))
        return nullptr;
    auto& channels = pointers[static_cast<size_t>(bus)];
    if (channel < 0 || channel >= static_cast<int32>(channels.size()))
        return nullptr;
    return &channels[static_cast<size_t>(channel)];
}

} // namespace Vst
} // namespace Steinberg
