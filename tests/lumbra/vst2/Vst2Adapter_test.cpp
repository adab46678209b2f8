// A small VST2 host of our own, driving the VST2 entry of the tiny test instrument.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/vst2/Vst2Types.h"
#include "tests/support/TestEnv.h"
#include "tests/support/Vst2TestHost.h"

using namespace Velmaro::Vst2;

namespace
{
// Each entry records one call from the plug-in to the host. The pointer argument is not kept.
struct HostCall
{
    VstInt32 opcode;
    VstInt32 index;
    VstIntPtr value;
    float opt;
};

// All host calls, in the order they arrive, cleared in SetUp. The editor test reads the last entry
// for the resize request.
std::vector<HostCall> gCalls;
VstIntPtr gVersionAnswer = kVstVersion;
// A pointer to this is the answer to audioMasterGetTime. SetUp fills in 48000 Hz and tempo 120,
// and marks the tempo valid and the transport playing.
VstTimeInfo gTime{};

VstIntPtr HostCallback(AEffect*, VstInt32 opcode, VstInt32 index, VstIntPtr value, void*, float opt)
{
    // Each call is recorded before it is answered, so even a refused version query is counted.
    gCalls.push_back(HostCall{opcode, index, value, opt});
    switch (opcode)
    {
    case audioMasterVersion:
        return gVersionAnswer;
    case audioMasterGetTime:
        return reinterpret_cast<VstIntPtr>(&gTime);
    default:
        return 0;
    }
}

int CountCalls(VstInt32 opcode)
{
    int n = 0;
    for (const auto& c : gCalls)
        n += c.opcode == opcode ? 1 : 0;
    return n;
}

class Vst2Host : public lumbra_test::Vst2TestHost
{
protected:
    void SetUp() override
    {
        gCalls.clear();
        gVersionAnswer = kVstVersion;
        gTime = VstTimeInfo{};
        gTime.sampleRate = 48000;
        gTime.tempo = 120;
        gTime.flags = kVstTempoValid | kVstTransportPlaying;
        // The library path comes from the environment variable LUMBRA_TINY_VST3_LIBRARY.
        LoadEntry(lumbra_test::EnvPath("LUMBRA_TINY_VST3_LIBRARY"));
    }
    AEffect* Open() { return OpenWith(&HostCallback); }
    void Start(AEffect* e, VstInt32 block = 512)
    {
        Call(e, effSetSampleRate, 0, 0, nullptr, 48000.f);
        Call(e, effSetBlockSize, 0, block);
        Call(e, effMainsChanged, 0, 1);
    }
    // Each message gets its own effProcessEvents call, all with the same delta. Bytes past the
    // third are dropped, and a shorter message leaves the remaining bytes zero.
    static void SendMidi(AEffect* e, std::vector<std::vector<uint8_t>> messages, VstInt32 delta = 0)
    {
        for (const auto& m : messages)
        {
            VstMidiEvent midi{};
            midi.type = kVstMidiType;
            midi.byteSize = sizeof(VstMidiEvent);
            midi.deltaFrames = delta;
            for (size_t i = 0; i < m.size() && i < 3; ++i)
                midi.midiData[i] = static_cast<char>(m[i]);
            VstEvents events{};
            events.numEvents = 1;
            events.events[0] = reinterpret_cast<VstEvent*>(&midi);
            Call(e, effProcessEvents, 0, 0, &events);
        }
    }
    // Renders `frames` samples; answers the peak of the left channel from `from` on.
    float Render(AEffect* e, VstInt32 frames, VstInt32 from = 0)
    {
        left.assign(static_cast<size_t>(frames), 7.f); // garbage the plug-in must overwrite
        right.assign(static_cast<size_t>(frames), 7.f);
        float* outs[2] = {left.data(), right.data()};
        e->processReplacing(e, nullptr, outs, frames);
        float peak = 0;
        // Samples before from are skipped, so a test can measure only the part after a timed
        // event.
        for (VstInt32 s = from; s < frames; ++s)
            peak = std::max(peak, std::fabs(left[static_cast<size_t>(s)]));
        return peak;
    }
    std::vector<float> left, right;
};
}

TEST_F(Vst2Host, EntryNeedsAHostThatAnswersItsVersion)
{
    EXPECT_EQ(main(nullptr), nullptr);
    gVersionAnswer = 0;
    EXPECT_EQ(main(&HostCallback), nullptr);
    // The refused open asked for the host's version exactly once; the null callback asked nothing.
    EXPECT_EQ(CountCalls(audioMasterVersion), 1);
}

TEST_F(Vst2Host, ReportsItsIdentityBusesAndParameters)
{
    AEffect* e = Open();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->magic, kEffectMagic);
    EXPECT_EQ(e->uniqueID, static_cast<VstInt32>(Velmaro::Platform::FourCharCode("TnyS")));
    EXPECT_EQ(e->numParams, 2); // the two hidden parameters stay out of the host's list
    EXPECT_EQ(e->numInputs, 0);
    EXPECT_EQ(e->numOutputs, 2);
    EXPECT_EQ(e->numPrograms, 1);
    const VstInt32 flags = effFlagsIsSynth | effFlagsCanReplacing | effFlagsProgramChunks | effFlagsHasEditor;
    EXPECT_EQ(e->flags & flags, flags);
    EXPECT_EQ(e->version, 0x010203);
    EXPECT_EQ(Call(e, effGetPlugCategory), kPlugCategSynth);
    EXPECT_EQ(Call(e, effGetVstVersion), kVstVersion);
    EXPECT_EQ(Call(e, effGetVendorVersion), 0x010203);
    EXPECT_EQ(Text(e, effGetEffectName), "Tiny Test Synth");
    EXPECT_EQ(Text(e, effGetProductString), "Tiny Test Synth");
    EXPECT_EQ(Text(e, effGetVendorString), "Velmaro Test");
    EXPECT_EQ(Call(e, effCanDo, 0, 0, const_cast<char*>("receiveVstMidiEvent")), 1);
    // effCanDo answers 1 for a supported capability and 0 for one that is not.
    EXPECT_EQ(Call(e, effCanDo, 0, 0, const_cast<char*>("midiProgramNames")), 0);

    EXPECT_EQ(Text(e, effGetParamName, 0), "Gain");
    EXPECT_EQ(Text(e, effGetParamName, 1), "Tone");
    EXPECT_EQ(Text(e, effGetParamLabel, 0), "dB");
    EXPECT_EQ(Call(e, effCanBeAutomated, 1), 1);
    EXPECT_EQ(Call(e, effGetParamName, 2, 0, nullptr), 0); // out of range: nothing written, no crash
    EXPECT_FLOAT_EQ(e->getParameter(e, 0), 0.5f);
    EXPECT_FLOAT_EQ(e->getParameter(e, 1), 0.25f);
    EXPECT_EQ(Text(e, effGetParamDisplay, 0), "0.5000");

    struct Case
    {
        VstInt32 index;
        float value;
        float expected;
    };
    // Values above 1 clamp to 1, values below 0 and NaN go to 0. Index 7 is past numParams (2), so
    // its set is ignored and its get answers 0.
    const Case cases[] = {{0, 0.8f, 0.8f}, {0, 1.5f, 1.f}, {0, -1.f, 0.f}, {0, NAN, 0.f}, {7, 0.3f, 0.f}};
    for (const auto& c : cases)
    {
        e->setParameter(e, c.index, c.value);
        EXPECT_FLOAT_EQ(e->getParameter(e, c.index), c.expected) << c.index << " " << c.value;
    }
    e->setParameter(e, 0, 0.8f);
    EXPECT_EQ(Text(e, effGetParamDisplay, 0), "0.8000"); // the controller has the host's value
}

TEST_F(Vst2Host, PlaysANoteAndFollowsParametersAndMidiControllers)
{
    AEffect* e = Open();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(Render(e, 64), 0.f); // suspended: silence, not garbage
    Start(e);
    SendMidi(e, {{0x90, 69, 127}});
    // With Gain at its default 0.5 the peak is about 0.5; Gain 0 below gives silence and Gain 1
    // gives about 1.
    EXPECT_NEAR(Render(e, 512), 0.5f, 0.05f);
    // The adapter asks the host for time info while processing.
    EXPECT_GT(CountCalls(audioMasterGetTime), 0);

    e->setParameter(e, 0, 0.f);
    EXPECT_EQ(Render(e, 512), 0.f);

    SendMidi(e, {{0xB0, 7, 127}}, 100); // CC 7 is mapped to Gain: full level from sample 100 on
    EXPECT_NEAR(Render(e, 512, 100), 1.f, 0.05f);
    // The controller change also updates the value the host reads back.
    EXPECT_FLOAT_EQ(e->getParameter(e, 0), 1.f);

    SendMidi(e, {{0x90, 69, 0}}); // note-on with velocity 0 ends the note
    EXPECT_EQ(Render(e, 512), 0.f);

    // A block longer than the announced maximum is rendered whole, in pieces.
    SendMidi(e, {{0x90, 69, 127}}, 1200);
    EXPECT_GT(Render(e, 1500, 1200), 0.5f);
    EXPECT_EQ(*std::max_element(left.begin(), left.begin() + 1200), 0.f);

    // Once suspended, the output is silence again.
    Call(e, effMainsChanged, 0, 0);
    EXPECT_EQ(Render(e, 64), 0.f);
}

TEST_F(Vst2Host, ChunkRoundTripsIntoAnotherInstanceAndRefusesBrokenChunks)
{
    AEffect* a = Open();
    AEffect* b = Open();
    ASSERT_TRUE(a && b);
    a->setParameter(a, 0, 0.3f);
    a->setParameter(a, 1, 0.7f);
    Start(a);
    Render(a, 64); // the processor takes the values with the block
    const std::vector<char> chunk = Chunk(a);
    ASSERT_GT(chunk.size(), 16u);

    std::vector<char> copy = chunk;
    ASSERT_EQ(Call(b, effSetChunk, 0, static_cast<VstIntPtr>(copy.size()), copy.data()), 1);
    EXPECT_FLOAT_EQ(b->getParameter(b, 0), 0.3f);
    EXPECT_FLOAT_EQ(b->getParameter(b, 1), 0.7f);
    EXPECT_EQ(Chunk(b), chunk);

    // Copies the good chunk with one byte replaced, leaving its length unchanged.
    auto corrupt = [&](size_t at, char value) {
        std::vector<char> c = chunk;
        c[at] = value;
        return c;
    };
    std::vector<std::vector<char>> broken = {
        std::vector<char>(chunk.begin(), chunk.begin() + 10), // shorter than a header
        std::vector<char>(chunk.begin(), chunk.end() - 1),    // truncated
        corrupt(0, 'X'),                                      // not our magic
        corrupt(8, static_cast<char>(0xFF)),                  // processor size beyond the end
        corrupt(chunk.size() - 5, static_cast<char>(0x10)),   // controller size inconsistent
    };
    // 0.9 is set first, so any refused chunk that still changed the value would show.
    b->setParameter(b, 0, 0.9f);
    for (auto& c : broken)
    {
        EXPECT_EQ(Call(b, effSetChunk, 0, static_cast<VstIntPtr>(c.size()), c.data()), 0);
        EXPECT_FLOAT_EQ(b->getParameter(b, 0), 0.9f);
    }
    // A null pointer with a non-zero size is refused as well.
    EXPECT_EQ(Call(b, effSetChunk, 0, 100, nullptr), 0);
}

TEST_F(Vst2Host, EditorOpensInAWindowRunsItsTimerAndResizesThroughTheHost)
{
    AEffect* e = Open();
    ASSERT_NE(e, nullptr);
    ERect* rect = nullptr;
    // effEditGetRect writes a pointer to the plug-in's rectangle; it starts at 200 x 100.
    ASSERT_EQ(Call(e, effEditGetRect, 0, 0, &rect), 1);
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(rect->right - rect->left, 200);
    EXPECT_EQ(rect->bottom - rect->top, 100);
    EXPECT_EQ(Call(e, effEditOpen, 0, 0, nullptr), 0); // no window
    // Any non-null parent is accepted here, and opening alone sends no resize request.
    ASSERT_EQ(Call(e, effEditOpen, 0, 0, reinterpret_cast<void*>(0x1234)), 1);
    EXPECT_EQ(CountCalls(audioMasterSizeWindow), 0);
    Call(e, effEditIdle); // pumps the run loop: the editor's timer asks for 300 x 150
    ASSERT_EQ(CountCalls(audioMasterSizeWindow), 1);
    // audioMasterSizeWindow carries the width in index and the height in value.
    EXPECT_EQ(gCalls.back().index, 300);
    EXPECT_EQ(gCalls.back().value, 150);
    ASSERT_EQ(Call(e, effEditGetRect, 0, 0, &rect), 1);
    EXPECT_EQ(rect->right - rect->left, 300);
    Call(e, effEditClose);
    // After the close, idling sends no further resize, so the count stays at 1.
    Call(e, effEditIdle);
    EXPECT_EQ(CountCalls(audioMasterSizeWindow), 1);
}
