#pragma once
// Process data laid out for one component's audio buses: a bus record and a channel pointer array for every
// audio bus in each direction, and no sample memory. The host points the channel arrays at its own buffers
// before each process call.

#include <vector>

#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"

namespace Steinberg
{
namespace Vst
{

class ComponentProcessData : public ProcessData
{
public:
    ComponentProcessData();
    ~ComponentProcessData() = default;
    ComponentProcessData(const ComponentProcessData&) = delete;
    ComponentProcessData& operator=(const ComponentProcessData&) = delete;

    // Reads the component's audio buses and sizes the bus records and their pointer arrays (all pointers null).
    // Allocates: call where nobody processes with this data meanwhile. False when the bus counts are unusable.
    bool prepare(IComponent& component, int32 maxSamplesPerBlock, int32 sampleSize);
    // Drops the bus records.
    void unprepare();

    // The pointer array of channel channel of bus bus in that direction; null when out of range.
    Sample32** channelSlot(BusDirection direction, int32 bus, int32 channel);

private:
    void prepareDirection(IComponent& component, BusDirection direction, std::vector<AudioBusBuffers>& buses,
                          std::vector<std::vector<Sample32*>>& pointers);

    std::vector<AudioBusBuffers> mInputBuses;
    std::vector<AudioBusBuffers> mOutputBuses;
    std::vector<std::vector<Sample32*>> mInputPointers;
    std::vector<std::vector<Sample32*>> mOutputPointers;
};

} // namespace Vst
} // namespace Steinberg
