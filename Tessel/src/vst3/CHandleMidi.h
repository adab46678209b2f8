#pragma once
// Turns the AAX MIDI packets of a block into the VST3 plug-in's input: notes and pressure become events,
// controllers, aftertouch, pitch bend and program changes become parameter changes through the plug-in's MIDI
// mapping. Runs on the AAX audio thread: it allocates nothing, takes no lock and calls nothing on the
// controller (changes meant for it go through the target, which hands them over to the controller's thread).

#include <cstdint>

#include "platform/aax/MidiNode.h"
#include "pluginterfaces/vst/ivstevents.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"

// What the conversion reads and feeds on the audio thread: the plug-in's MIDI tables (built off the audio
// thread) and the changes that go on besides the block's input changes.
class IMidiTarget
{
public:
    virtual ~IMidiTarget() = default;
    // Whether the plug-in maps MIDI controllers on channel (0 to 15).
    virtual bool HasMidiMapping(int channel) const = 0;
    // The parameter of entry (controller numbers 0 to 127, aftertouch 128, pitch bend 129); -1 when none.
    virtual int64_t GetMidiMapping(int channel, int entry) const = 0;
    // The program-change parameter of channel (-1 when none) and its step count.
    virtual int64_t GetProgramChangeParameter(int channel) const = 0;
    virtual int32_t GetProgramChangeStepCount(int channel) const = 0;
    // For the controller only (the processor has it in the block's input changes already).
    virtual void AddControllerChange(Steinberg::Vst::ParamID id, double value) = 0;
    // For the processor, at offset in the block, and for the controller.
    virtual void AddInputParameterChange(Steinberg::Vst::ParamID id, double value, int32_t offset) = 0;
};

class CHandleMidi
{
public:
    static constexpr int kAftertouchEntry = 128;
    static constexpr int kPitchBendEntry = 129;

    // events null: notes and pressure are dropped. changes null: mapped changes reach only the controller.
    static void PushInputMidiEvents(Velmaro::Aax::IMidiNode* node, Steinberg::Vst::IEventList* events,
                                    Steinberg::Vst::IParameterChanges* changes, IMidiTarget& target);
};
