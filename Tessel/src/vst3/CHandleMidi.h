#pragma once
// Turns the AAX MIDI packets of a block into the VST3 plug-in's input: notes and pressure become events,
// controllers, aftertouch, pitch bend and program changes become parameter changes through the plug-in's MIDI
// mapping. Runs on the AAX audio thread: it allocates nothing, takes no lock and calls nothing on the
// controller (changes meant for it go through the sink, which hands them over to the controller's thread).

#include <cstdint>

#include "platform/aax/MidiNode.h"
#include "pluginterfaces/vst/ivstevents.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"

// Controller numbers 0 to 127, then channel aftertouch and pitch bend.
constexpr int32_t kMidiMappingEntries = 130;
constexpr int32_t kMidiMappingAftertouch = 128;
constexpr int32_t kMidiMappingPitchBend = 129;
constexpr int32_t kMidiChannels = 16;
constexpr int32_t kNoMappedParameter = -1;

// Where the parameter changes made from MIDI go besides the block's input changes; called on the audio thread.
class IMidiChangeSink
{
public:
    virtual ~IMidiChangeSink() = default;
    // For the controller only (the processor has it in the block's input changes already).
    virtual void AddControllerChange(int32_t id, double value) = 0;
    // For the processor, at offset in the block, and for the controller.
    virtual void AddInputParameterChange(int32_t id, double value, int32_t offset) = 0;
};

// The plug-in's MIDI tables, built off the audio thread.
struct MidiTables
{
    // Per channel, the parameter of each controller number (-1 when none); null when the plug-in maps no MIDI.
    const int32_t (*mapping)[kMidiMappingEntries] = nullptr;
    // Per channel, the program-change parameter (-1 when none) and its step count.
    const int32_t* programChangeIds = nullptr;
    const int32_t* programChangeSteps = nullptr;
};

class CHandleMidi
{
public:
    // events null: notes and pressure are dropped. changes null: controller changes reach only the sink.
    static void PushInputMidiEvents(Velmaro::Aax::IMidiNode* node, const MidiTables& tables,
                                    Steinberg::Vst::IEventList* events, Steinberg::Vst::IParameterChanges* changes,
                                    IMidiChangeSink* sink);
};
