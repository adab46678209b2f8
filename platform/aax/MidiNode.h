#pragma once
// The MIDI and transport nodes of an algorithm context record, as the plug-in hosts read and write them.

#include <cstdint>

#include "platform/aax/AaxTypes.h"

namespace Velmaro::Aax
{
// One MIDI message of a block: its sample offset, its length (at most four bytes) and whether the host
// wants it handled at once.
struct MidiPacket
{
    uint32_t timestamp = 0;
    uint32_t length = 0;
    uint8_t data[4] = {0, 0, 0, 0};
    bool immediate = false;
};

// The packets of one block, in time order.
struct MidiStream
{
    uint32_t bufferSize = 0;
    MidiPacket* buffer = nullptr;
};

// A MIDI node: an input node hands the block's packets, an output node takes the packets the algorithm posts.
// Both are used on the audio thread only.
class IMidiNode
{
public:
    virtual ~IMidiNode() = default;
    virtual MidiStream* GetNodeBuffer() = 0;
    virtual Result PostMIDIPacket(MidiPacket* packet) = 0;
};

// Positions in ticks count this many per quarter note.
constexpr int64_t kTicksPerQuarterNote = 960000;

// The transport node: the host's tempo, meter, position and play state for the block being rendered.
class ITransportNode
{
public:
    virtual ~ITransportNode() = default;
    virtual Result GetCurrentTempo(double* tempo) const = 0;
    virtual Result GetCurrentMeter(int32_t* numerator, int32_t* denominator) const = 0;
    virtual Result GetCurrentTickPosition(int64_t* ticks) const = 0;
    virtual Result GetCurrentNativeSampleLocation(int64_t* sampleLocation) const = 0;
    virtual Result IsTransportPlaying(bool* playing) const = 0;
};
} // namespace Velmaro::Aax
