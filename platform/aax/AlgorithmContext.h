#pragma once
// The record the AAX host hands the render procedure for each effect instance and block.

#include <cstdint>

#include "platform/aax/AaxTypes.h"
#include "platform/aax/MidiNode.h"

namespace Velmaro::Aax
{
// Field indices, as the effect's description declares them.
enum ContextField : FieldIndex
{
    kFieldBypass = 0,
    kFieldSampleRate = 1,
    kFieldMidiInput = 2,
    kFieldMidiOutput = 3,
    kFieldTransport = 4,
    kFieldAudioInputs = 5,
    kFieldAudioOutputs = 6,
    kFieldBufferLength = 7,
    kFieldPrivateData = 8
};

// Nine pointers, in field order. Any of them may be null when the host has not connected the field.
struct AlgorithmContext
{
    int32_t* bypass;           // non-zero: bypassed
    float* sampleRate;         // Hz
    IMidiNode* midiInput;      // the block's incoming MIDI
    IMidiNode* midiOutput;     // MIDI the hosted plug-in sends
    ITransportNode* transport; // tempo, meter, position, play state
    float** audioInputs;       // kInputChannels buffers
    float** audioOutputs;      // kOutputChannels buffers
    int32_t* bufferLength;     // samples in this block
    void** privateData;        // a slot holding the instance's effect-parameters object
};

// The channel arrays: a stereo input, and the stereo main output followed by 16 stereo auxiliary stems.
constexpr int32_t kInputChannels = 2;
constexpr int32_t kAuxOutputStems = 16;
constexpr int32_t kOutputChannels = 2 + 2 * kAuxOutputStems;

static_assert(sizeof(AlgorithmContext) == 9 * sizeof(void*), "nine pointer fields");
} // namespace Velmaro::Aax
