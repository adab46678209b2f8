// A small VST2 host of our own opening the module's VST2 entry: identity, parameters, a note, the chunk.
#include <atomic>
#include <cstring>
#include <thread>

#include "ModuleFixture.h"
#include "platform/vst2/Vst2Types.h"
#include "tests/support/Vst2TestHost.h"
#include "tests/support/WaitUntil.h"

using namespace LumbraTest;
using namespace Velmaro::Vst2;

namespace
{
// This is the answer to audioMasterVersion. SetUp resets it, so a test that sets 0 cannot leak
// into the next one.
VstIntPtr gVersion = kVstVersion;
// This counts audioMasterAutomate calls from the plug-in. ChunkRoundTrip zeroes it just before a
// restore.
int gAutomations = 0;

// Only two opcodes are looked at; every other call is answered with 0.
VstIntPtr HostCallback(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float)
{
    gAutomations += opcode == audioMasterAutomate ? 1 : 0;
    return opcode == audioMasterVersion ? gVersion : 0;
}

class Vst2Entry : public lumbra_test::Vst2TestHost
{
protected:
    void SetUp() override
    {
        gVersion = kVstVersion;
        // The entry is loaded before each test, and instances are then opened from it with this
        // file's callback.
        LoadEntry(ModuleFile());
    }
    AEffect* Open() { return OpenWith(&HostCallback); }
    // A linear scan over the names the entry reports, where the first match wins. It returns -1
    // when the name is absent, so callers can ASSERT_GE 0.
    static VstInt32 FindParameter(AEffect* e, const std::string& inName)
    {
        for (VstInt32 i = 0; i < e->numParams; ++i)
            if (Text(e, effGetParamName, i) == inName)
                return i;
        return -1;
    }
    // The sample rate (48000) and block size (512) are set before effMainsChanged 1 resumes
    // processing.
    static void Start(AEffect* e)
    {
        Call(e, effSetSampleRate, 0, 0, nullptr, 48000.f);
        Call(e, effSetBlockSize, 0, 512);
        Call(e, effMainsChanged, 0, 1);
    }
    // Status byte 0x90 is a MIDI note-on on the first channel, here with velocity 100. The event
    // lives on the stack, so it is valid only for this one effProcessEvents call.
    static void NoteOn(AEffect* e, uint8_t inPitch)
    {
        VstMidiEvent midi{};
        midi.type = kVstMidiType;
        midi.byteSize = sizeof(VstMidiEvent);
        midi.midiData[0] = static_cast<char>(0x90);
        midi.midiData[1] = static_cast<char>(inPitch);
        midi.midiData[2] = 100;
        VstEvents events{};
        events.numEvents = 1;
        events.events[0] = reinterpret_cast<VstEvent*>(&midi);
        Call(e, effProcessEvents, 0, 0, &events);
    }
    float Render(AEffect* e, VstInt32 frames)
    {
        // The buffers are pre-filled with 7, so a plug-in that leaves them untouched shows a peak
        // of 7 instead of silence.
        std::vector<float> left(static_cast<size_t>(frames), 7.f), right(static_cast<size_t>(frames), 7.f);
        float* outs[2] = {left.data(), right.data()};
        e->processReplacing(e, nullptr, outs, frames);
        float peak = 0;
        for (size_t s = 0; s < left.size(); ++s)
            peak = std::max({peak, std::fabs(left[s]), std::fabs(right[s])});
        return peak;
    }
};
}

TEST_F(Vst2Entry, RefusedWithoutAHostVersion)
{
    // Both a null callback and a host that answers version 0 must give no effect.
    EXPECT_EQ(main(nullptr), nullptr);
    gVersion = 0;
    EXPECT_EQ(main(&HostCallback), nullptr);
}

TEST_F(Vst2Entry, IdentityAndParameters)
{
    AEffect* e = Open();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->magic, kEffectMagic);
    EXPECT_EQ(e->uniqueID, static_cast<VstInt32>(Velmaro::Platform::FourCharCode("Lumb")));
    EXPECT_TRUE(e->flags & effFlagsIsSynth);
    EXPECT_TRUE(e->flags & effFlagsCanReplacing);
    EXPECT_TRUE(e->flags & effFlagsProgramChunks);
    EXPECT_EQ(e->numInputs, 0);
    EXPECT_EQ(e->numOutputs, 2);
    EXPECT_EQ(Text(e, effGetEffectName, 0), "Lumbra Q");
    EXPECT_EQ(Text(e, effGetVendorString, 0), "Velmaro");

    // The host-visible parameters of the contents file, under their names, in their order.
    ASSERT_GE(e->numParams, 19);
    const char* names[] = {"Osc1_Wave", "Osc1_Coarse", "Osc1_Fine", "Osc1_Level", "Osc2_Wave"};
    for (VstInt32 i = 0; i < 5; ++i)
        EXPECT_EQ(Text(e, effGetParamName, i), names[i]) << i;
    // Every parameter, not only the named ones, must report a name and a normalized value within
    // 0..1.
    for (VstInt32 i = 0; i < e->numParams; ++i)
    {
        EXPECT_FALSE(Text(e, effGetParamName, i).empty()) << i;
        const float value = e->getParameter(e, i);
        EXPECT_GE(value, 0.f) << i;
        EXPECT_LE(value, 1.f) << i;
    }
    EXPECT_GE(FindParameter(e, "Volume"), 0);
}

TEST_F(Vst2Entry, PlaysANote)
{
    AEffect* e = Open();
    ASSERT_NE(e, nullptr);
    Start(e);
    // After resuming with no note, the output must be exact silence, which also shows the 7s were
    // overwritten.
    EXPECT_EQ(Render(e, 512), 0.f);
    NoteOn(e, 60);
    float peak = 0;
    // Four blocks of 512 samples, 2048 at 48000 Hz, give the note time to rise above 1e-3; the
    // upper bound of 4 catches runaway output.
    for (int b = 0; b < 4; ++b)
        peak = std::max(peak, Render(e, 512));
    EXPECT_GT(peak, 1.0e-3f);
    EXPECT_LT(peak, 4.0f);
}

TEST_F(Vst2Entry, ChunkRoundTrip)
{
    AEffect* a = Open();
    AEffect* b = Open();
    ASSERT_TRUE(a && b);
    const VstInt32 volume = FindParameter(a, "Volume");
    const VstInt32 cutoff = FindParameter(a, "FilterCutoff");
    ASSERT_GE(volume, 0);
    ASSERT_GE(cutoff, 0);
    a->setParameter(a, volume, 0.3f);
    a->setParameter(a, cutoff, 0.65f);
    Start(a);
    // One block runs before Chunk, so the processor has taken the values set above.
    Render(a, 64);
    const std::vector<char> chunk = Chunk(a);
    ASSERT_GT(chunk.size(), 16u);

    // A restore is no user edit: the host hears of none.
    gAutomations = 0;
    std::vector<char> copy = chunk;
    // effSetChunk answers 1 on success. It is given a copy because the call takes a non-const
    // pointer.
    ASSERT_EQ(Call(b, effSetChunk, 0, static_cast<VstIntPtr>(copy.size()), copy.data()), 1);
    EXPECT_EQ(gAutomations, 0);
    EXPECT_NEAR(b->getParameter(b, volume), 0.3f, 1.0e-6f);
    EXPECT_NEAR(b->getParameter(b, cutoff), 0.65f, 1.0e-6f);
    EXPECT_EQ(Chunk(b), chunk);

    // A damaged chunk is refused and changes nothing.
    std::vector<char> truncated(chunk.begin(), chunk.end() - 7);
    // Setting 0.9 first means any effect of the refused chunk would show in the check below.
    b->setParameter(b, volume, 0.9f);
    EXPECT_EQ(Call(b, effSetChunk, 0, static_cast<VstIntPtr>(truncated.size()), truncated.data()), 0);
    EXPECT_NEAR(b->getParameter(b, volume), 0.9f, 1.0e-6f);
}

TEST_F(Vst2Entry, AChunkBringsItsOwnEditedMarkBothWays)
{
    AEffect* unedited = Open();
    AEffect* edited = Open();
    ASSERT_TRUE(unedited && edited);
    const VstInt32 volume = FindParameter(edited, "Volume");
    ASSERT_GE(volume, 0);
    edited->setParameter(edited, volume, 0.3f); // a host edit of the current preset
    const std::vector<char> uneditedChunk = Chunk(unedited);
    const std::vector<char> editedChunk = Chunk(edited);
    // The host edit must make the two chunks differ.
    ASSERT_NE(uneditedChunk, editedChunk);
    const struct
    {
        const char* way;
        AEffect* into;
        const std::vector<char>& chunk;
    } ways[] = {{"unedited into edited", edited, uneditedChunk}, {"edited into unedited", unedited, editedChunk}};
    for (const auto& w : ways)
    {
        SCOPED_TRACE(w.way);
        std::vector<char> copy = w.chunk;
        ASSERT_EQ(Call(w.into, effSetChunk, 0, static_cast<VstIntPtr>(copy.size()), copy.data()), 1);
        // Each target saves exactly the chunk it was given, including the sender's edited mark.
        EXPECT_EQ(Chunk(w.into), w.chunk);
    }
}

TEST_F(Vst2Entry, ASuspendWhileTheAudioThreadPlaysWaitsForItsBlock)
{
    // VST2 hosts should stop their audio before effMainsChanged, but some do not: the suspend (and the set-up
    // changes that suspend and resume) must not run the processor's shut-down inside a block.
    AEffect* e = Open();
    ASSERT_NE(e, nullptr);
    Start(e);
    NoteOn(e, 60);
    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::thread audio([&] {
        while (!stop.load())
        {
            Render(e, 256);
            ++blocks;
        }
    });
    // There are 40 rounds, each one a suspend and a resume. Every eighth round also changes the
    // sample rate: 44100 when i is 0, 16 or 32, and 48000 when i is 8 or 24.
    for (int i = 0; i < 40; ++i)
    {
        const int seen = blocks.load();
        // Waiting for more than seen + 1 blocks means at least one whole block started and
        // finished after the snapshot.
        ASSERT_TRUE(lumbra_test::WaitUntil([&] { return blocks.load() > seen + 1; }));
        Call(e, effMainsChanged, 0, 0);
        Call(e, effMainsChanged, 0, 1);
        if (i % 8 == 0)
            Call(e, effSetSampleRate, 0, 0, nullptr, i % 16 == 0 ? 44100.f : 48000.f);
    }
    stop.store(true);
    audio.join();
    // After the audio thread is joined, a new note must still sound, so the repeated suspends left
    // the instance working.
    NoteOn(e, 64);
    float peak = 0;
    for (int b = 0; b < 4; ++b)
        peak = std::max(peak, Render(e, 512));
    EXPECT_GT(peak, 1.0e-3f);
}
