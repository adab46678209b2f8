/*
 * Implements the bus helpers and IAudioProcessor defaults of AudioEffect. Added buses go into the
 * Component's bus lists, which the index lookups and the arrangement calls read back.
 * setupProcessing stores a host setup in processSetup after checking its sample size, and the
 * constructor gives that field usable values before any setup arrives.
 */
#include "platform/vst3/AudioEffect.h"

namespace Steinberg
{
namespace Vst
{

// processSetup keeps these defaults until setupProcessing accepts a host setup: 32-bit realtime
// processing at 44100 Hz, in blocks of up to 1024 samples.
AudioEffect::AudioEffect()
{
    processSetup.maxSamplesPerBlock = 1024;
    processSetup.processMode = kRealtime;
    processSetup.sampleRate = 44100.0;
    processSetup.symbolicSampleSize = kSample32;
}

// The list takes over the new bus's only reference.
template <typename B>
static B* addBus(BusList& list, B* bus)
{
    // The returned raw pointer stays valid as long as the list keeps the bus.
    list.push_back(IPtr<Vst::Bus>(bus, false));
    return bus;
}

template <typename B>
static B* busAt(BusList& list, int32 index)
{
    // A negative or too-large index gives null instead of reaching list.at, which would throw; for
    // example, index 2 of a two-bus list is null.
    if (index < 0 || index >= static_cast<int32>(list.size()))
        return nullptr;
    return FCast<B>(list.at(index).get());
}

AudioBus* AudioEffect::addAudioInput(const TChar* name, SpeakerArrangement arr, BusType busType, int32 flags)
{
    return addBus(audioInputs, new AudioBus(name, busType, flags, arr));
}

AudioBus* AudioEffect::addAudioOutput(const TChar* name, SpeakerArrangement arr, BusType busType, int32 flags)
{
    return addBus(audioOutputs, new AudioBus(name, busType, flags, arr));
}

AudioBus* AudioEffect::getAudioInput(int32 index)
{
    return busAt<AudioBus>(audioInputs, index);
}
AudioBus* AudioEffect::getAudioOutput(int32 index)
{
    return busAt<AudioBus>(audioOutputs, index);
}

EventBus* AudioEffect::addEventInput(const TChar* name, int32 channels, BusType busType, int32 flags)
{
    // EventBus takes (name, busType, flags, channelCount).
    return addBus(eventInputs, new EventBus(name, busType, flags, channels));
}

EventBus* AudioEffect::addEventOutput(const TChar* name, int32 channels, BusType busType, int32 flags)
{
    return addBus(eventOutputs, new EventBus(name, busType, flags, channels));
}

EventBus* AudioEffect::getEventInput(int32 index)
{
    return busAt<EventBus>(eventInputs, index);
}
EventBus* AudioEffect::getEventOutput(int32 index)
{
    return busAt<EventBus>(eventOutputs, index);
}

tresult PLUGIN_API AudioEffect::setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                                   SpeakerArrangement* outputs, int32 numOuts)
{
    // Argument errors come first: a positive count with a null array is kInvalidArgument. More
    // arrangements than registered buses give kResultFalse before any bus changes, for example
    // three inputs for two buses. Fewer arrangements are applied to the leading buses, and the
    // rest keep theirs.
    if (numIns < 0 || numOuts < 0 || (numIns > 0 && !inputs) || (numOuts > 0 && !outputs))
        return kInvalidArgument;
    if (numIns > static_cast<int32>(audioInputs.size()) || numOuts > static_cast<int32>(audioOutputs.size()))
        return kResultFalse;
    for (int32 i = 0; i < numIns; ++i)
        if (auto* bus = getAudioInput(i))
            bus->setArrangement(inputs[i]);
    for (int32 i = 0; i < numOuts; ++i)
        if (auto* bus = getAudioOutput(i))
            bus->setArrangement(outputs[i]);
    return kResultTrue;
}

tresult PLUGIN_API AudioEffect::getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr)
{
    // Any direction other than kInput is looked up among the outputs; an unknown index is
    // kInvalidArgument.
    AudioBus* bus = dir == kInput ? getAudioInput(index) : getAudioOutput(index);
    if (!bus)
        return kInvalidArgument;
    arr = bus->getArrangement();
    return kResultTrue;
}

tresult PLUGIN_API AudioEffect::canProcessSampleSize(int32 symbolicSampleSize)
{
    return symbolicSampleSize == kSample32 ? kResultTrue : kResultFalse;
}

tresult PLUGIN_API AudioEffect::setupProcessing(ProcessSetup& setup)
{
    // Only 32-bit samples are accepted, so a refused setup leaves the previous processSetup in
    // place.
    if (canProcessSampleSize(setup.symbolicSampleSize) != kResultTrue)
        return kResultFalse;
    processSetup = setup;
    return kResultOk;
}

} // namespace Vst
} // namespace Steinberg
