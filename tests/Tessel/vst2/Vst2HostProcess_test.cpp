// Rendering through the VST2 host: sample-rate changes, time information, MIDI in and out, and the channel
// arrays the plug-in gets.

#include <cmath>
#include <string>
#include <vector>

#include "tests/Tessel/vst2/FakeHostFixture.h"

using namespace AaxTest;
using namespace Velmaro::Vst2;
using FakeVst2::PatternSample;

namespace
{
using Rendering = FakeHostTest;
}

// A rate change between blocks suspends, sets the new rate, resumes and only then renders. A
// following block at the same rate renders with none of these calls.
TEST_F(Rendering, ARateChangeSuspendsAndResumesBeforeTheBlock)
{
    MakeHost();
    Block block(128, 44100.f);
    host->Process(&block.context);
    knobs.Clear();
    block.rate = 48000.f;
    host->Process(&block.context);
    // HostCalls("opt") shows the rate from the opt field. The two effMainsChanged lines both show
    // an opt of 0, so their values, 0 then 1, are checked separately.
    EXPECT_EQ(HostCalls("opt"), (std::vector<std::string>{"effMainsChanged:0", "effSetSampleRate:48000",
                                                          "effMainsChanged:0", "processReplacing"}));
    EXPECT_EQ(knobs.Calls("effMainsChanged")[0].Value("value"), "0");
    EXPECT_EQ(knobs.Calls("effMainsChanged")[1].Value("value"), "1");
    knobs.Clear();
    host->Process(&block.context);
    EXPECT_EQ(HostCalls("samples"), (std::vector<std::string>{"processReplacing:128"}));
}

TEST_F(Rendering, TimeInformationFollowsTheTransport)
{
    knobs.SetRaiseInProcess(FakeVst2::kRaiseTime);
    MakeHost();
    Block block;
    // ppqPos is ticks divided by kTicksPerQuarterNote, so twice that tick count gives 2.0.
    block.transport.ticks = 2 * kTicksPerQuarterNote;
    block.transport.sample = 96000;
    block.transport.tempo = 93.5;
    block.transport.meter = {7, 8};
    struct Case
    {
        bool playing;
        int32_t flags;
    };
    // Only the 0x2 bit of the flags follows the playing state, and stopping again clears it, so
    // nothing carries over from the block before.
    for (const Case& c : {Case{false, 0x2600}, Case{true, 0x2602}, Case{false, 0x2600}})
    {
        block.transport.playing = c.playing;
        host->Process(&block.context);
        VstTimeInfo time{};
        ASSERT_TRUE(knobs.LastTime(time));
        EXPECT_EQ(time.flags, c.flags);
        EXPECT_EQ(time.ppqPos, 2.0);
        EXPECT_EQ(time.samplePos, 96000.0);
        EXPECT_EQ(time.tempo, 93.5);
        EXPECT_EQ(time.timeSigNumerator, 7);
        EXPECT_EQ(time.timeSigDenominator, 8);
        // The reported rate is 48000, the Block's default rate, not a transport field.
        EXPECT_EQ(time.sampleRate, 48000.0);
    }
}

TEST_F(Rendering, EachPacketIsOneEventInOrder)
{
    MakeHost();
    Block block;
    // Each packet becomes its own 32-byte event. Its delta frames come from the packet's
    // timestamp, and flags is 1 only for the packet marked true. The data is the four bytes in
    // hex, with 60 as 3c and 100 as 64, and the last field repeats the third byte.
    block.midiIn.packets = {Packet(0, {0x90, 60, 100, 0}, true), Packet(17, {0x80, 60, 64, 0}),
                            Packet(40, {0xB0, 7, 90, 0})};
    knobs.Clear();
    host->Process(&block.context);
    std::vector<std::string> events;
    for (const auto& line : knobs.Lines())
    {
        if (line.call == "effProcessEvents")
        {
            EXPECT_EQ(line.Value("events"), "1");
            events.push_back(line.Value("ev"));
        }
        else if (line.call == "processReplacing")
        {
            events.push_back("block");
        }
    }
    // type:byteSize:deltaFrames:flags:data:noteOffVelocity
    EXPECT_EQ(events, (std::vector<std::string>{"1:32:0:1:903c6400:100", "1:32:17:0:803c4000:64",
                                                "1:32:40:0:b0075a00:90", "block"}));
}

TEST_F(Rendering, PlugInEventsReachTheOutputNodeOnlyDuringABlock)
{
    knobs.SetRaiseInProcess(FakeVst2::kRaiseEvents);
    MakeHost();
    Block block;
    // During processReplacing the module raises two MIDI events with a SysEx between them. Only
    // the MIDI ones are posted, with the module's timestamps 3 and 5.
    host->Process(&block.context);
    // The SysEx event between the two MIDI ones is not passed on.
    ASSERT_EQ(block.midiOut.posted.size(), 2u);
    const MidiPacket& on = block.midiOut.posted[0];
    const MidiPacket& off = block.midiOut.posted[1];
    EXPECT_EQ(on.timestamp, 3u);
    EXPECT_EQ(on.length, 4u);
    EXPECT_EQ(std::vector<int>(on.data, on.data + 4), (std::vector<int>{0x90, 0x3C, 0x64, 0x00}));
    EXPECT_FALSE(on.immediate);
    EXPECT_EQ(off.timestamp, 5u);
    EXPECT_EQ(std::vector<int>(off.data, off.data + 4), (std::vector<int>{0x80, 0x3C, 0x40, 0x00}));

    // Outside a block the record of the last one is gone.
    VstMidiEvent midi{};
    midi.type = kVstMidiType;
    midi.byteSize = sizeof(VstMidiEvent);
    midi.midiData[0] = static_cast<char>(0x90);
    VstEvents events{};
    events.numEvents = 1;
    events.events[0] = reinterpret_cast<VstEvent*>(&midi);
    // An event sent through the callback after the block answers 0 and posts nothing, so the
    // block's output node is no longer held.
    EXPECT_EQ(knobs.CallHost(true, audioMasterProcessEvents, 0, 0, &events), 0);
    EXPECT_EQ(block.midiOut.posted.size(), 2u);
}

TEST_F(Rendering, ChannelArraysFollowThePlugInsCounts)
{
    struct Case
    {
        int inputs;
        int outputs;
        int32_t length;
        std::vector<std::string> blocks; // samples=, inputs=, outputs= of each processReplacing
    };
    const Case cases[] = {
        // Fewer channels than the AAX arrays: the rest of the AAX outputs is silenced.
        {0, 2, 256, {"256 0/0 2/2"}},
        // More: zeroed scratch channels fill in, and the plug-in's extra outputs go nowhere.
        {3, 40, 256, {"256 3/3 40/40"}},
        // A block longer than the scratch channels is handed over in slices.
        {3, 40, CFakeHostVST2::kScratchFrames + 100, {"8192 3/3 40/40", "100 3/3 40/40"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.inputs) + "x" + std::to_string(c.outputs) + " " + std::to_string(c.length));
        knobs.SetIo(c.inputs, c.outputs);
        MakeHost();
        // Inputs carry 1.0 on every sample and outputs start at 9, so any AAX output the plug-in
        // lacks shows 0 only if it was cleared.
        Block block(c.length);
        for (auto& channel : block.inputs)
            channel.assign(channel.size(), 1.f);
        block.FillOutputs(9.f);
        knobs.Clear();
        host->Process(&block.context);

        std::vector<std::string> blocks;
        double insum = 0;
        // Each processReplacing line records its sample count, its input and output counts, and
        // the sum over its inputs.
        for (const auto& line : knobs.Calls("processReplacing"))
        {
            blocks.push_back(line.Value("samples") + " " + line.Value("inputs") + " " + line.Value("outputs"));
            // For 3 inputs over kScratchFrames + 100 samples, the slices sum to 2 * (8192 + 100).
            // The third input is a silent scratch channel.
            insum += std::stod(line.Value("insum"));
        }
        EXPECT_EQ(blocks, c.blocks);
        // Only the two AAX inputs carry signal; the scratch inputs are silent.
        EXPECT_EQ(insum, std::min(c.inputs, 2) * static_cast<double>(c.length));
        for (int ch = 0; ch < kOutputChannels; ++ch)
        {
            for (int32_t s : {0, 1, c.length - 1})
            {
                const float expected = ch < c.outputs ? PatternSample(ch, s) : 0.f;
                ASSERT_EQ(block.outputs[static_cast<size_t>(ch)][static_cast<size_t>(s)], expected)
                    << "channel " << ch << " sample " << s;
            }
        }
        host->Quit();
        host.reset();
    }
}

TEST_F(Rendering, AutomationReachesTheOwnerByDecimalIndex)
{
    // The module automates parameter 3 to 0.75 during the block. The owner receives the index as
    // the text "3" and the value widened to double.
    knobs.SetRaiseInProcess(FakeVst2::kRaiseAutomate);
    knobs.SetAutomate(3, 0.75f);
    MakeHost();
    Block block;
    host->Process(&block.context);
    ASSERT_EQ(owner.changes.size(), 1u);
    EXPECT_EQ(owner.changes[0].first, "3");
    EXPECT_EQ(owner.changes[0].second, 0.75);
}

TEST_F(Rendering, ParameterChangesGoToThePlugIn)
{
    MakeHost();
    // AddInputChangeForProcessing sets the plug-in's parameter 2 at once. After
    // SetControllerParameter, parameter 1 still reads 0.5.
    host->AddInputChangeForProcessing(2, 0.125);
    host->SetControllerParameter(1, 0.875);
    EXPECT_EQ(knobs.ParameterValue(2), 0.125f);
    EXPECT_EQ(knobs.ParameterValue(1), 0.5f);
    // An index the plug-in does not have never reaches it.
    knobs.Clear();
    // Index 4 equals the parameter count of 4, and -1 is below zero, so neither produces a
    // setParameter call.
    host->AddInputChangeForProcessing(4, 0.5);
    host->AddInputChangeForProcessing(-1, 0.5);
    EXPECT_TRUE(knobs.Calls("setParameter").empty());
}
