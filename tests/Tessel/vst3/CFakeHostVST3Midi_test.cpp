// The conversion of AAX MIDI packets into the VST3 plug-in's events and parameter changes, over the host's own
// event list and change lists and a target with known tables.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Tessel/src/vst3/CHandleMidi.h"
#include "platform/vst3/HostProcessData.h"
#include "tests/support/LogCapture.h"

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace
{
// The parameter IDs that the target's table returns. The trailing notes give the table entry each
// ID answers to.
constexpr ParamID kVolumeParam = 2;     // controller 7
constexpr ParamID kAftertouchParam = 3; // entry 128
constexpr ParamID kBendParam = 4;       // entry 129
constexpr ParamID kProgramParam = 9;

// One recorded change. Controller changes carry no offset, so they are stored with -1.
struct Change
{
    ParamID id;
    double value;
    int32_t offset;
};

// A target with fixed tables. mapped decides HasMidiMapping for every channel. Entries 7, 128 and
// 129 map to parameters and every other entry maps to -1. Each change is recorded in call order.
class TableTarget : public IMidiTarget
{
public:
    bool mapped = true;
    std::vector<Change> controller;
    std::vector<Change> both;

    bool HasMidiMapping(int /*channel*/) const override { return mapped; }
    int64_t GetMidiMapping(int /*channel*/, int entry) const override
    {
        switch (entry)
        {
        case 7:
            return kVolumeParam;
        case 128:
            return kAftertouchParam;
        case 129:
            return kBendParam;
        default:
            return -1;
        }
    }
    // Only channel 0 has a program parameter and 10 steps, so a program change on any other
    // channel finds none.
    int64_t GetProgramChangeParameter(int channel) const override { return channel == 0 ? kProgramParam : -1; }
    int32_t GetProgramChangeStepCount(int channel) const override { return channel == 0 ? 10 : 0; }
    void AddControllerChange(ParamID id, double value) override { controller.push_back({id, value, -1}); }
    void AddInputParameterChange(ParamID id, double value, int32_t offset) override
    {
        both.push_back({id, value, offset});
    }
};

class PacketNode : public Velmaro::Aax::IMidiNode
{
public:
    // mStream points into mPackets, so the vector must not be resized after construction.
    explicit PacketNode(std::vector<Velmaro::Aax::MidiPacket> packets) : mPackets(std::move(packets))
    {
        // The stream's size is the number of packets, one stream slot per packet.
        mStream.bufferSize = static_cast<uint32_t>(mPackets.size());
        mStream.buffer = mPackets.data();
    }
    Velmaro::Aax::MidiStream* GetNodeBuffer() override { return &mStream; }
    // Posting output is not used here and reports 0.
    Velmaro::Aax::Result PostMIDIPacket(Velmaro::Aax::MidiPacket* /*packet*/) override { return 0; }

private:
    std::vector<Velmaro::Aax::MidiPacket> mPackets;
    Velmaro::Aax::MidiStream mStream;
};

// Builds a three-byte packet; only the first three data bytes are set.
Velmaro::Aax::MidiPacket Packet(uint8_t status, uint8_t d1, uint8_t d2, uint32_t timestamp, bool immediate = false)
{
    Velmaro::Aax::MidiPacket packet;
    packet.timestamp = timestamp;
    packet.length = 3;
    packet.data[0] = status;
    packet.data[1] = d1;
    packet.data[2] = d2;
    packet.immediate = immediate;
    return packet;
}

struct MidiCase
{
    const char* name;
    Velmaro::Aax::MidiPacket packet;
    bool mapped;
    // The one event expected (type -1: none).
    int eventType;
    int16 channel;
    int16 pitch;
    float amount; // velocity or pressure
    int32 flags;
    // The one change expected for the processor in the block and for the controller (id -1: none).
    int64_t changeId;
    double changeValue;
    // A change through AddInputParameterChange (program change; id -1: none).
    int64_t programId;
    double programValue;
    const char* logged;
};

// Worked values: velocity 127 gives 1.0, and note-off velocity 64 gives 64/127. The channel is the
// low nibble of the status byte, so 0x83 is channel 3. Pitch bend joins the two 7-bit bytes as LSB
// + 128 × MSB: 0x7F, 0x7F is 16383, giving 1.0, and 0, 0x40 is 8192, giving 8192/16383. Program 5
// of 10 steps gives 0.5, 10 gives 1.0, and 11 is past the steps and dropped.
const MidiCase kCases[] = {
    {"NoteOnFullVelocityIsLive", Packet(0x90, 60, 127, 5, true), true, Event::kNoteOnEvent, 0, 60, 1.f, Event::kIsLive,
     -1, 0, -1, 0, "CHandleMidi::PushInputMidiEvents kNoteOn - pitch:60"},
    {"NoteOnVelocityZeroStaysNoteOn", Packet(0x91, 61, 0, 0), true, Event::kNoteOnEvent, 1, 61, 0.f, 0, -1, 0, -1, 0,
     "kNoteOn - pitch:61"},
    {"NoteOffChannel3", Packet(0x83, 62, 64, 17), true, Event::kNoteOffEvent, 3, 62, 64.f / 127.f, 0, -1, 0, -1, 0,
     "CHandleMidi::PushInputMidiEvents kNoteOff - pitch:62"},
    {"PolyPressure", Packet(0xA2, 63, 127, 3, true), true, Event::kPolyPressureEvent, 2, 63, 1.f, Event::kIsLive, -1, 0,
     -1, 0, "CHandleMidi::PushInputMidiEvents kPolyPressure"},
    {"MappedController", Packet(0xB0, 7, 64, 9), true, -1, 0, 0, 0, 0, kVolumeParam, 64.0 / 127.0, -1, 0,
     "CHandleMidi::PushInputMidiEvents kController AddPoint index 0 - value "},
    {"UnmappedControllerParamNotDefine", Packet(0xB0, 1, 64, 9), true, -1, 0, 0, 0, 0, -1, 0, -1, 0,
     "CHandleMidi::PushInputMidiEvents Param not define"},
    {"ControllerWithoutTableChannelEmpty", Packet(0xB5, 7, 64, 9), false, -1, 0, 0, 0, 0, -1, 0, -1, 0,
     "CHandleMidi::PushInputMidiEvents Input Controller Event - channel empty"},
    {"ControllerNumberAbove127Ignored", Packet(0xB0, 128, 64, 9), true, -1, 0, 0, 0, 0, -1, 0, -1, 0, ""},
    {"PitchBendTop", Packet(0xE0, 0x7F, 0x7F, 11), true, -1, 0, 0, 0, 0, kBendParam, 1.0, -1, 0,
     "CHandleMidi::PushInputMidiEvents kPitchBendStatus"},
    {"PitchBendCentre", Packet(0xE0, 0, 0x40, 11), true, -1, 0, 0, 0, 0, kBendParam, 8192.0 / 16383.0, -1, 0,
     "kPitchBendStatus"},
    {"PitchBendWithoutTable", Packet(0xE0, 0, 0x40, 11), false, -1, 0, 0, 0, 0, -1, 0, -1, 0, "kPitchBendStatus"},
    {"Aftertouch", Packet(0xD0, 127, 0, 2), true, -1, 0, 0, 0, 0, kAftertouchParam, 1.0, -1, 0,
     "CHandleMidi::PushInputMidiEvents kAfterTouchStatus"},
    {"ProgramChangeHalfWay", Packet(0xC0, 5, 0, 13), true, -1, 0, 0, 0, 0, -1, 0, kProgramParam, 0.5,
     "CHandleMidi::PushInputMidiEvents kProgramChangeStatus"},
    {"ProgramChangeLastStep", Packet(0xC0, 10, 0, 13), true, -1, 0, 0, 0, 0, -1, 0, kProgramParam, 1.0,
     "kProgramChangeStatus"},
    {"ProgramChangePastStepsDropped", Packet(0xC0, 11, 0, 13), true, -1, 0, 0, 0, 0, -1, 0, -1, 0,
     "kProgramChangeStatus"},
    {"ProgramChangeChannelWithoutParameter", Packet(0xC4, 1, 0, 13), true, -1, 0, 0, 0, 0, -1, 0, -1, 0,
     "kProgramChangeStatus"},
    {"SystemMessageIgnored", Packet(0xF8, 0, 0, 0), true, -1, 0, 0, 0, 0, -1, 0, -1, 0, ""},
};

class MidiTable : public ::testing::TestWithParam<MidiCase>
{
};

TEST_P(MidiTable, ConvertsOnePacket)
{
    const MidiCase& c = GetParam();
    lumbra_test::LogCapture log({"midi"});
    // Room for 2048 events and 8 parameter queues, far more than one packet needs.
    EventList events(2048);
    ParameterChanges changes(8);
    TableTarget target;
    // With mapped false, HasMidiMapping fails on every channel. The controller and bend cases use
    // this to show that nothing is sent without a table.
    target.mapped = c.mapped;
    PacketNode node({c.packet});

    CHandleMidi::PushInputMidiEvents(&node, &events, &changes, target);

    if (c.eventType < 0)
    {
        EXPECT_EQ(events.getEventCount(), 0);
    }
    else
    {
        ASSERT_EQ(events.getEventCount(), 1);
        Event e{};
        ASSERT_EQ(events.getEvent(0, e), kResultOk);
        EXPECT_EQ(e.type, c.eventType);
        EXPECT_EQ(e.busIndex, 0);
        // Each event carries the packet's timestamp as its sample offset, on bus 0, with no
        // musical position.
        EXPECT_EQ(e.sampleOffset, static_cast<int32>(c.packet.timestamp));
        EXPECT_EQ(e.flags, c.flags);
        EXPECT_EQ(e.ppqPosition, 0.0);
        switch (e.type)
        {
        case Event::kNoteOnEvent:
            EXPECT_EQ(e.noteOn.channel, c.channel);
            EXPECT_EQ(e.noteOn.pitch, c.pitch);
            EXPECT_FLOAT_EQ(e.noteOn.velocity, c.amount);
            // Note IDs are left at -1, and note ons have no length or tuning.
            EXPECT_EQ(e.noteOn.noteId, -1);
            EXPECT_EQ(e.noteOn.length, 0);
            EXPECT_EQ(e.noteOn.tuning, 0.f);
            break;
        case Event::kNoteOffEvent:
            EXPECT_EQ(e.noteOff.channel, c.channel);
            EXPECT_EQ(e.noteOff.pitch, c.pitch);
            EXPECT_FLOAT_EQ(e.noteOff.velocity, c.amount);
            EXPECT_EQ(e.noteOff.noteId, -1);
            break;
        default:
            EXPECT_EQ(e.polyPressure.channel, c.channel);
            EXPECT_EQ(e.polyPressure.pitch, c.pitch);
            EXPECT_FLOAT_EQ(e.polyPressure.pressure, c.amount);
            EXPECT_EQ(e.polyPressure.noteId, -1);
        }
    }

    // A mapped controller, bend or aftertouch change appears twice. It is one point at the
    // packet's offset in the processor's change list, and one controller change with the same
    // value.
    if (c.changeId < 0)
    {
        EXPECT_EQ(changes.getParameterCount(), 0);
        EXPECT_TRUE(target.controller.empty());
    }
    else
    {
        ASSERT_EQ(changes.getParameterCount(), 1);
        // With a single changed parameter, its queue is at index 0.
        IParamValueQueue* queue = changes.getParameterData(0);
        ASSERT_NE(queue, nullptr);
        EXPECT_EQ(queue->getParameterId(), static_cast<ParamID>(c.changeId));
        ASSERT_EQ(queue->getPointCount(), 1);
        int32 offset = -1;
        ParamValue value = -1;
        queue->getPoint(0, offset, value);
        EXPECT_EQ(offset, static_cast<int32>(c.packet.timestamp));
        EXPECT_DOUBLE_EQ(value, c.changeValue);
        ASSERT_EQ(target.controller.size(), 1u);
        EXPECT_EQ(target.controller[0].id, static_cast<ParamID>(c.changeId));
        EXPECT_DOUBLE_EQ(target.controller[0].value, c.changeValue);
    }

    // Program changes take the other path, AddInputParameterChange, with the packet's timestamp as
    // the offset. In the table, every program case expects nothing in the two places checked
    // above.
    if (c.programId < 0)
    {
        EXPECT_TRUE(target.both.empty());
    }
    else
    {
        ASSERT_EQ(target.both.size(), 1u);
        EXPECT_EQ(target.both[0].id, static_cast<ParamID>(c.programId));
        EXPECT_DOUBLE_EQ(target.both[0].value, c.programValue);
        EXPECT_EQ(target.both[0].offset, static_cast<int32_t>(c.packet.timestamp));
    }

    // An empty expected line means the packet must log nothing at all, as with controller numbers
    // above 127 and system messages.
    if (c.logged[0] != '\0')
        EXPECT_TRUE(log.Contains(c.logged)) << c.logged;
    else
        EXPECT_TRUE(log.Lines().empty());
}

// Each instance is named after its case.
INSTANTIATE_TEST_SUITE_P(Packets, MidiTable, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<MidiCase>& param) { return std::string(param.param.name); });

// Notes go nowhere without an event input, while mapped controllers still reach the plug-in; every packet
// of a block is taken in order at its own offset.
TEST(MidiBlock, DropsNotesWithoutEventListAndKeepsPacketOrder)
{
    // No event list is passed, so the note on and note off vanish. Both controller 7 packets land
    // in one queue, at offsets 4 and 12, with values 127/127 = 1.0 and 0/127 = 0.0. Each also
    // reaches the controller.
    ParameterChanges changes(8);
    TableTarget target;
    PacketNode node(
        {Packet(0x90, 60, 100, 0), Packet(0xB0, 7, 127, 4), Packet(0x80, 60, 0, 8), Packet(0xB0, 7, 0, 12)});

    CHandleMidi::PushInputMidiEvents(&node, nullptr, &changes, target);

    ASSERT_EQ(changes.getParameterCount(), 1);
    IParamValueQueue* queue = changes.getParameterData(0);
    // Two points in one queue show that a parameter's later changes are appended in packet order,
    // not written over the earlier one.
    ASSERT_EQ(queue->getPointCount(), 2);
    int32 offset = 0;
    ParamValue value = 0;
    queue->getPoint(0, offset, value);
    EXPECT_EQ(offset, 4);
    EXPECT_DOUBLE_EQ(value, 1.0);
    queue->getPoint(1, offset, value);
    EXPECT_EQ(offset, 12);
    EXPECT_DOUBLE_EQ(value, 0.0);
    ASSERT_EQ(target.controller.size(), 2u);

    // A null node is no block at all.
    CHandleMidi::PushInputMidiEvents(nullptr, nullptr, &changes, target);
    EXPECT_EQ(target.controller.size(), 2u);
}
} // namespace
