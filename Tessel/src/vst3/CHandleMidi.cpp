/*
 * Walks the node's MIDI buffer for one block and turns each packet into VST3 input according to
 * its status nibble. Note-off, note-on and polyphonic pressure become events in the event list,
 * and NewEvent uses the packet's timestamp as the sample offset. Controllers, pitch bend and
 * channel pressure are looked up in the target's mapping table and become normalized parameter
 * values. Each value is written at the packet's offset into the processor's changes and is also
 * passed to the target for the controller. Program changes go through the target's own input path.
 * Unmapped or out-of-range messages and all other statuses are skipped, some with a log line.
 */
#include "Tessel/src/vst3/CHandleMidi.h"

#include <limits>

#include "log/CLog.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace
{
// The largest 7-bit data byte, used to map 0..127 onto 0.0..1.0 (64 gives about 0.504).
constexpr double kDataByteMax = 127.0;
// The largest 14-bit pitch-bend value; the centre 8192 gives about 0.50003.
constexpr double kPitchBendMax = 16383.0;

// Fills the fields shared by every event: bus 0, the packet timestamp as offset within the block,
// no musical position, and the live flag when the packet is immediate.
Event NewEvent(const Velmaro::Aax::MidiPacket& packet, Event::EventTypes type)
{
    Event event{};
    event.busIndex = 0;
    event.sampleOffset = static_cast<int32>(packet.timestamp);
    event.ppqPosition = 0;
    event.flags = packet.immediate ? Event::kIsLive : 0;
    event.type = static_cast<uint16>(type);
    return event;
}

void AddEvent(IEventList* events, Event& event)
{
    // Without an event input on the plug-in there is nowhere for the event to go.
    if (events != nullptr)
        events->addEvent(event);
}

// The change at the packet's offset for the processor, and the same value for the controller.
void AddMappedChange(ParamID id, double value, const Velmaro::Aax::MidiPacket& packet, IParameterChanges* changes,
                     IMidiTarget& target, bool logPoint)
{
    const auto offset = static_cast<int32>(packet.timestamp);
    if (changes != nullptr)
    {
        // Per the IParameterChanges contract, this returns the queue for id, adding one when none
        // exists yet; queueIndex receives its index.
        int32 queueIndex = 0;
        if (IParamValueQueue* queue = changes->addParameterData(id, queueIndex))
        {
            int32 pointIndex = 0;
            // The addPoint result is not checked, so the controller update below happens whether
            // or not the point was kept.
            queue->addPoint(offset, value, pointIndex);
            if (logPoint)
                CLog::Log("midi", CLog::kDebug, "CHandleMidi::PushInputMidiEvents kController AddPoint index ",
                          queueIndex, " - value ", value, " timestamp ", offset);
        }
    }
    // Reached even when changes is null, so the controller still follows the value.
    target.AddControllerChange(id, value);
}

// The parameter of a mapped entry; false when there is none (or it is no parameter identifier).
bool MappedId(const IMidiTarget& target, int channel, int entry, ParamID& id)
{
    // Accepts only values a ParamID can hold: -1 (none) and anything above the 32-bit maximum are
    // rejected.
    const int64_t mapped = target.GetMidiMapping(channel, entry);
    if (mapped < 0 || mapped > static_cast<int64_t>(std::numeric_limits<ParamID>::max()))
        return false;
    id = static_cast<ParamID>(mapped);
    return true;
}
}

void CHandleMidi::PushInputMidiEvents(Velmaro::Aax::IMidiNode* node, IEventList* events, IParameterChanges* changes,
                                      IMidiTarget& target)
{
    // With no node or no buffer, the block simply gets no MIDI.
    if (node == nullptr)
        return;
    const Velmaro::Aax::MidiStream* stream = node->GetNodeBuffer();
    if (stream == nullptr || stream->buffer == nullptr)
        return;
    for (uint32_t i = 0; i < stream->bufferSize; ++i)
    {
        const Velmaro::Aax::MidiPacket& packet = stream->buffer[i];
        // The high nibble is the message kind and the low nibble is the channel; for example, 0x93
        // is a note-on on channel 3.
        const uint8_t status = packet.data[0];
        const auto channel = static_cast<int16>(status & 0x0F);
        // Both data bytes are read for every packet; program change and channel pressure use only
        // d1.
        const int32_t d1 = packet.data[1];
        const int32_t d2 = packet.data[2];
        switch (status & 0xF0)
        {
        case 0x80:
        {
            CLog::Log("midi", CLog::kDebug, "CHandleMidi::PushInputMidiEvents kNoteOff - pitch:", d1);
            Event event = NewEvent(packet, Event::kNoteOffEvent);
            event.noteOff.channel = channel;
            event.noteOff.pitch = static_cast<int16>(d1);
            // Velocity is normalized by 127: 127 gives 1.0 and 64 gives about 0.504.
            event.noteOff.velocity = static_cast<float>(d2) / 127.f;
            // A noteId of -1 tells the plug-in that no note identifier is given.
            event.noteOff.noteId = -1;
            event.noteOff.tuning = 0;
            AddEvent(events, event);
            break;
        }
        case 0x90:
        {
            CLog::Log("midi", CLog::kDebug, "CHandleMidi::PushInputMidiEvents kNoteOn - pitch:", d1);
            // Velocity 0 stays a note-on: the plug-in decides what it means.
            Event event = NewEvent(packet, Event::kNoteOnEvent);
            event.noteOn.channel = channel;
            event.noteOn.pitch = static_cast<int16>(d1);
            event.noteOn.tuning = 0;
            event.noteOn.velocity = static_cast<float>(d2) / 127.f;
            event.noteOn.length = 0;
            event.noteOn.noteId = -1;
            AddEvent(events, event);
            break;
        }
        case 0xA0:
        {
            CLog::Log("midi", CLog::kDebug, "CHandleMidi::PushInputMidiEvents kPolyPressure");
            Event event = NewEvent(packet, Event::kPolyPressureEvent);
            event.polyPressure.channel = channel;
            // Pitch and pressure are masked to 7 bits so a stray high bit cannot push the value
            // past 1.0.
            event.polyPressure.pitch = static_cast<int16>(d1 & 0x7F);
            event.polyPressure.pressure = static_cast<float>(d2 & 0x7F) / 127.f;
            event.polyPressure.noteId = -1;
            AddEvent(events, event);
            break;
        }
        case 0xB0:
        {
            // Without a table for the channel, no controller number can be resolved.
            if (!target.HasMidiMapping(channel))
            {
                CLog::Log("midi", CLog::kError,
                          "CHandleMidi::PushInputMidiEvents Input Controller Event - channel empty");
                break;
            }
            // 128 and 129 are aftertouch and pitch bend in the table, never controller numbers.
            if (d1 > 127)
                break;
            ParamID id = 0;
            if (!MappedId(target, channel, d1, id))
            {
                CLog::Log("midi", CLog::kWarning, "CHandleMidi::PushInputMidiEvents Param not define");
                break;
            }
            // The controller value is normalized, so 127 gives 1.0 and 0 gives 0.0.
            AddMappedChange(id, static_cast<double>(d2) / kDataByteMax, packet, changes, target, true);
            break;
        }
        case 0xE0:
        {
            CLog::Log("midi", CLog::kDebug, "CHandleMidi::PushInputMidiEvents kPitchBendStatus");
            ParamID id = 0;
            if (!target.HasMidiMapping(channel) || !MappedId(target, channel, kPitchBendEntry, id))
                break;
            // Builds the 14-bit value from d2 as the high 7 bits and d1 as the low 7 bits: d1 0x00
            // and d2 0x40 give 8192; the 0x3FFF mask drops anything above 14 bits.
            const int32_t bend = ((d2 << 7) & 0x3FFF) | (d1 & 0x7F);
            AddMappedChange(id, static_cast<double>(bend) / kPitchBendMax, packet, changes, target, false);
            break;
        }
        case 0xD0:
        {
            CLog::Log("midi", CLog::kDebug, "CHandleMidi::PushInputMidiEvents kAfterTouchStatus");
            ParamID id = 0;
            if (!target.HasMidiMapping(channel) || !MappedId(target, channel, kAftertouchEntry, id))
                break;
            // Channel pressure carries its value in the first data byte.
            AddMappedChange(id, static_cast<double>(d1 & 0x7F) / kDataByteMax, packet, changes, target, false);
            break;
        }
        case 0xC0:
        {
            CLog::Log("midi", CLog::kDebug, "CHandleMidi::PushInputMidiEvents kProgramChangeStatus");
            // The parameter and step count come from tables the target filled off the audio
            // thread.
            const int64_t id = target.GetProgramChangeParameter(channel);
            const int32_t steps = target.GetProgramChangeStepCount(channel);
            // The change is dropped when no parameter exists, the id does not fit a ParamID, there
            // are no steps, or the program number exceeds the steps. With 7 steps, program 5 gives
            // 5/7 ≈ 0.714, program 7 gives 1.0, and program 8 is dropped.
            if (id < 0 || id > static_cast<int64_t>(std::numeric_limits<ParamID>::max()) || steps <= 0 || d1 > steps)
                break;
            // Goes through the target rather than changes, so both the processor (at this offset)
            // and the controller receive it.
            target.AddInputParameterChange(static_cast<ParamID>(id), static_cast<double>(d1) / steps,
                                           static_cast<int32_t>(packet.timestamp));
            break;
        }
        // System messages, and any byte below 0x80 in the status position, are ignored.
        default:
            break;
        }
    }
}
