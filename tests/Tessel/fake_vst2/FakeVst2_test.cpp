// Keeps the VST2 test module honest: it loads through "main" alone, its record and answers follow the knobs,
// it journals what a host does with the calling thread, and it raises the callbacks it is asked for.

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/Tessel/fake_vst2/FakeVst2Journal.h"
#include "tests/support/TestEnv.h"

using namespace Velmaro::Vst2;
using FakeVst2::FakeVst2Module;

namespace
{
// What the module asked of the test's host callback.
struct HostCall
{
    VstInt32 opcode;
    bool withEffect;
    VstInt32 index;
    float opt;
    // Filled only for audioMasterProcessEvents with a non-null pointer, one type per event in the
    // order the module handed them; empty for every other call.
    std::vector<VstInt32> eventTypes;
};
// Every callback the module makes is appended here, so tests clear it before counting calls they
// cause, as the Make call's audioMasterVersion would otherwise be counted.
std::vector<HostCall> gHostCalls;
// audioMasterGetTime answers this record's address, so the module reads whatever the test left in
// it at the time of the call; SetUp zeroes it.
VstTimeInfo gTime{};

// Records each call before answering, so calls answered 0 are still counted. audioMasterVersion
// gets kVstVersion, which the journal shows as version=2400, and audioMasterGetTime gets gTime.
VstIntPtr TestHost(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr, void* ptr, float opt)
{
    HostCall call{opcode, effect != nullptr, index, opt, {}};
    if (opcode == audioMasterProcessEvents && ptr != nullptr)
    {
        const auto* events = static_cast<const VstEvents*>(ptr);
        for (VstInt32 i = 0; i < events->numEvents; ++i)
            call.eventTypes.push_back(events->events[i]->type);
    }
    gHostCalls.push_back(call);
    switch (opcode)
    {
    case audioMasterVersion:
        return kVstVersion;
    case audioMasterGetTime:
        return reinterpret_cast<VstIntPtr>(&gTime);
    case audioMasterGetProductString:
        // Writes at most 64 bytes including the terminator, the size of the buffer the request
        // test passes; the module journals what lands there as text=Test_Host.
        std::snprintf(static_cast<char*>(ptr), 64, "%s", "Test Host");
        return 1;
    default:
        return 0;
    }
}

class FakeVst2Test : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp skips the test body but TearDown still runs, which is why
        // TearDown checks mHandle for null.
        ASSERT_TRUE(knobs.IsOpen());
        // Reset comes first because the module's knobs and journal outlive earlier tests while it
        // stays loaded.
        knobs.Reset();
        gHostCalls.clear();
        gTime = VstTimeInfo{};
        // This handle plays the host's: "main" is looked up through it, while knobs holds its own
        // handle.
        mHandle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(mHandle, nullptr);
        entry = reinterpret_cast<VstPluginMainProc>(::dlsym(mHandle, "main"));
        ASSERT_NE(entry, nullptr);
    }
    void TearDown() override
    {
        // Closes each effect Make recorded, so the LiveEffects check catches effects the module
        // counted but never released.
        for (AEffect* effect : mEffects)
            effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0F);
        EXPECT_EQ(knobs.LiveEffects(), 0);
        if (mHandle != nullptr)
            ::dlclose(mHandle);
    }

    // Every non-null effect is kept for TearDown to close; a null answer from the entry is
    // returned as is.
    AEffect* Make()
    {
        AEffect* effect = entry(TestHost);
        if (effect != nullptr)
            mEffects.push_back(effect);
        return effect;
    }
    static VstIntPtr Dispatch(AEffect* effect, VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0,
                              void* ptr = nullptr, float opt = 0.0F)
    {
        return effect->dispatcher(effect, opcode, index, value, ptr, opt);
    }
    // The one line of a call, or an empty line.
    FakeVst2::JournalLine Last(const std::string& call) const
    {
        // Calls gives every line of that call name in order and the newest is taken, so after the
        // effCanDo loop it is the last word asked.
        const auto lines = knobs.Calls(call);
        return lines.empty() ? FakeVst2::JournalLine{} : lines.back();
    }

    // Declared before knobs so it is initialized first, since members initialize in declaration
    // order and knobs is built from it.
    const std::string file = lumbra_test::EnvPath("LUMBRA_FAKE_VST2");
    const FakeVst2Module knobs{file};
    VstPluginMainProc entry = nullptr;

private:
    void* mHandle = nullptr;
    std::vector<AEffect*> mEffects;
};

TEST_F(FakeVst2Test, ExportsOnlyTheOldEntryAndBuildsItsRecordFromTheKnobs)
{
    // RTLD_NOLOAD finds the module because knobs already loaded it; the newer entry names must be
    // absent so a host can only use "main".
    void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(::dlsym(handle, "VSTPluginMain"), nullptr);
    EXPECT_EQ(::dlsym(handle, "main_macho"), nullptr);
    ::dlclose(handle);

    // These knobs shape the AEffect record, so they apply only to effects made after them and are
    // set before Make.
    knobs.SetUniqueId(0x12345678);
    knobs.SetIo(0, 5);
    knobs.SetPrograms(7);
    knobs.SetParameterCount(9);
    AEffect* effect = Make();
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->magic, kEffectMagic);
    EXPECT_EQ(effect->uniqueID, 0x12345678);
    EXPECT_EQ(effect->numInputs, 0);
    EXPECT_EQ(effect->numOutputs, 5);
    EXPECT_EQ(effect->numPrograms, 7);
    EXPECT_EQ(effect->numParams, 9);
    EXPECT_NE(effect->flags & effFlagsProgramChunks, 0);
    EXPECT_EQ(knobs.NewestEffect(), effect);
    // Making an effect asks the host exactly one thing, its version.
    ASSERT_EQ(gHostCalls.size(), 1U);
    EXPECT_EQ(gHostCalls[0].opcode, audioMasterVersion);
    EXPECT_EQ(Last("main").Value("version"), "2400");
}

TEST_F(FakeVst2Test, JournalsEveryDispatcherCallWithItsThreadAndAnswers)
{
    // 4660 is answered by effGetVendorVersion unchanged.
    knobs.SetVendorVersion(4660);
    knobs.SetText(FakeVst2::kVendor, "Maker Name");
    AEffect* effect = Make();
    ASSERT_NE(effect, nullptr);
    // Drops the main line so CallNames lists only the calls below.
    knobs.Clear();
    Dispatch(effect, effOpen);
    Dispatch(effect, effMainsChanged, 0, 1);
    Dispatch(effect, effSetSampleRate, 0, 0, nullptr, 48000.0F);
    EXPECT_EQ(Dispatch(effect, effGetVendorVersion), 4660);
    char text[256] = {};
    EXPECT_EQ(Dispatch(effect, effGetVendorString, 0, 0, text), 1);
    EXPECT_STREQ(text, "Maker Name");
    effect->setParameter(effect, 2, 0.75F);
    EXPECT_FLOAT_EQ(effect->getParameter(effect, 2), 0.75F);
    EXPECT_FLOAT_EQ(knobs.ParameterValue(2), 0.75F);

    const std::vector<std::string> expected = {
        "effOpen",      "effMainsChanged", "effSetSampleRate", "effGetVendorVersion", "effGetVendorString",
        "setParameter", "getParameter"};
    EXPECT_EQ(knobs.CallNames(), expected);
    // Every call here runs on the test's thread, so each line's tag must equal this thread's.
    for (const auto& line : knobs.Lines())
        EXPECT_EQ(line.thread, FakeVst2::ThreadTag()) << line.call;
    EXPECT_EQ(Last("effMainsChanged").Value("value"), "1");
    // The float 48000 printed with %.9g has no decimals.
    EXPECT_EQ(Last("effSetSampleRate").Value("opt"), "48000");
    EXPECT_EQ(Last("effGetVendorString").Value("text"), "Maker_Name");
    EXPECT_EQ(Last("setParameter").Value("value"), "0.75");
}

TEST_F(FakeVst2Test, TextsCanComeWithoutTheirZero)
{
    // Exactly kMaxText bytes with no zero: the module must write all 256 and nothing past them,
    // which the '#' at index kMaxText checks.
    const std::string full(FakeVst2::kMaxText, 'x');
    knobs.SetText(FakeVst2::kVendor, full.c_str(), false);
    knobs.SetText(FakeVst2::kEffectName, "Short", false);
    AEffect* effect = Make();
    ASSERT_NE(effect, nullptr);
    char buffer[FakeVst2::kMaxText + 1];
    std::memset(buffer, '#', sizeof(buffer));
    Dispatch(effect, effGetVendorString, 0, 0, buffer);
    EXPECT_EQ(std::string(buffer, FakeVst2::kMaxText), full);
    EXPECT_EQ(buffer[FakeVst2::kMaxText], '#');
    std::memset(buffer, '#', sizeof(buffer));
    Dispatch(effect, effGetEffectName, 0, 0, buffer);
    // Written without its zero, only the five letters land, so the sixth byte keeps its '#'.
    EXPECT_EQ(std::string(buffer, 6), "Short#");
}

TEST_F(FakeVst2Test, ProgramsCanDoAndEditorFollowTheKnobs)
{
    // Two programs, with effGetProgramNameIndexed told not to answer: it writes nothing and
    // returns 0, so name stays empty.
    knobs.SetPrograms(2, false);
    knobs.SetProgramName(1, "Second");
    knobs.SetCanDo("receiveVstEvents", -1);
    knobs.SetCanDo("receiveVstMidiEvent", 1);
    knobs.SetCanDo("midiProgramNames", 7);
    knobs.SetEditorRect(10, 20, 310, 420);
    AEffect* effect = Make();
    ASSERT_NE(effect, nullptr);

    char name[256] = {};
    EXPECT_EQ(Dispatch(effect, effGetProgramNameIndexed, 1, 0, name), 0);
    EXPECT_STREQ(name, "");
    // value 1 selects program 1, whose name was set to "Second".
    Dispatch(effect, effSetProgram, 0, 1);
    Dispatch(effect, effGetProgramName, 0, 0, name);
    EXPECT_STREQ(name, "Second");
    EXPECT_EQ(Last("effSetProgram").Value("program"), "1");

    struct Case
    {
        const char* word;
        VstIntPtr answer;
    };
    // The last word was never set and answers the default 0; an answer such as 7 passes through
    // unchanged.
    for (const Case& c : {Case{"receiveVstEvents", -1}, Case{"receiveVstMidiEvent", 1}, Case{"midiProgramNames", 7},
                          Case{"hasCockosViewAsConfig", 0}})
        EXPECT_EQ(Dispatch(effect, effCanDo, 0, 0, const_cast<char*>(c.word)), c.answer) << c.word;
    EXPECT_EQ(Last("effCanDo").Value("word"), "hasCockosViewAsConfig");

    ERect* rect = nullptr;
    // The rectangle's address is written through ptr; with the knob above, 310 - 10 gives 300 high
    // and 420 - 20 gives 400 wide.
    EXPECT_EQ(Dispatch(effect, effEditGetRect, 0, 0, &rect), 1);
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(rect->bottom - rect->top, 300);
    EXPECT_EQ(rect->right - rect->left, 400);
    // The editor knob also changes live effects, so the same effect now writes null through ptr
    // and answers 0.
    knobs.SetNoEditorRect();
    EXPECT_EQ(Dispatch(effect, effEditGetRect, 0, 0, &rect), 0);
    EXPECT_EQ(rect, nullptr);
    EXPECT_EQ(Last("effEditGetRect").Value("rect"), "none");
}

TEST_F(FakeVst2Test, ChunkIsAThousandBytesAndTakesWhatItIsGiven)
{
    AEffect* effect = Make();
    ASSERT_NE(effect, nullptr);
    void* data = nullptr;
    // The answer is kChunkSize and data is the effect's own buffer, still holding ChunkByte(i)
    // from when it was made.
    ASSERT_EQ(Dispatch(effect, effGetChunk, 0, 0, &data), 1000);
    ASSERT_NE(data, nullptr);
    for (size_t i = 0; i < FakeVst2::kChunkSize; ++i)
        ASSERT_EQ(static_cast<uint8_t*>(data)[i], FakeVst2::ChunkByte(i)) << i;

    std::vector<uint8_t> given(FakeVst2::kChunkSize, 0xAB);
    // value carries the size: 1000 bytes given copy min(1000, 1000) = 1000 into the chunk.
    Dispatch(effect, effSetChunk, 0, static_cast<VstIntPtr>(given.size()), given.data());
    EXPECT_EQ(Last("effSetChunk").Value("bytes"), "1000");
    EXPECT_EQ(Last("effSetChunk").Value("hash"),
              RecordingFixture::HashText(RecordingFixture::Fnv1a(given.data(), given.size())));
    Dispatch(effect, effGetChunk, 0, 0, &data);
    // The next effGetChunk hands the same buffer, now holding the copied 0xAB bytes.
    EXPECT_EQ(static_cast<uint8_t*>(data)[999], 0xAB);
}

TEST_F(FakeVst2Test, ProcessingWritesThePatternJournalsEventsAndRaisesCallbacks)
{
    // One input, three outputs; the third output pointer is null below, so the journal counts
    // non-null pointers as 2/3.
    knobs.SetIo(1, 3);
    AEffect* effect = Make();
    ASSERT_NE(effect, nullptr);
    constexpr int kSamples = 32;
    std::vector<float> in(kSamples, 0.5F);
    std::vector<std::vector<float>> out(3, std::vector<float>(kSamples, 0.0F));
    float* inputs[] = {in.data()};
    float* outputs[] = {out[0].data(), out[1].data(), nullptr};

    // ppqPos 2.0 prints as "2" with %.9g, and flags 0x2600 are journaled in decimal as 9728.
    gTime.ppqPos = 2.0;
    gTime.flags = 0x2600;
    // All three raise bits; the test expects the callbacks at the start of the block in bit order:
    // time, events, automate.
    knobs.SetRaiseInProcess(FakeVst2::kRaiseTime | FakeVst2::kRaiseEvents | FakeVst2::kRaiseAutomate);
    knobs.SetAutomate(3, 0.125F);
    knobs.Clear();
    gHostCalls.clear();
    effect->processReplacing(effect, inputs, outputs, kSamples);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < kSamples; ++i)
            ASSERT_EQ(out[c][i], FakeVst2::PatternSample(c, i)) << c << " " << i;
    const auto line = Last("processReplacing");
    EXPECT_EQ(line.Value("samples"), "32");
    EXPECT_EQ(line.Value("inputs"), "1/1");
    EXPECT_EQ(line.Value("outputs"), "2/3");
    // 32 samples of 0.5 on the one input sum to 16.
    EXPECT_EQ(line.Value("insum"), "16");

    ASSERT_EQ(gHostCalls.size(), 3U);
    EXPECT_EQ(gHostCalls[0].opcode, audioMasterGetTime);
    EXPECT_EQ(gHostCalls[1].opcode, audioMasterProcessEvents);
    EXPECT_EQ(gHostCalls[1].eventTypes, (std::vector<VstInt32>{kVstMidiType, kVstSysExType, kVstMidiType}));
    EXPECT_EQ(gHostCalls[2].opcode, audioMasterAutomate);
    EXPECT_EQ(gHostCalls[2].index, 3);
    EXPECT_EQ(gHostCalls[2].opt, 0.125F);
    for (const HostCall& call : gHostCalls)
        EXPECT_TRUE(call.withEffect);
    EXPECT_EQ(Last("audioMasterGetTime").Value("ppqPos"), "2");
    EXPECT_EQ(Last("audioMasterGetTime").Value("flags"), "9728");
    VstTimeInfo seen{};
    ASSERT_TRUE(knobs.LastTime(seen));
    EXPECT_EQ(seen.ppqPos, 2.0);

    // deltaFrames 17, the realtime flag (journaled 1), MIDI bytes 0x90 60 100 0 (journaled
    // 903c6400), note-off velocity 100; byteSize is sizeof(VstMidiEvent), which the expected line
    // gives as 32.
    VstMidiEvent midi{
        kVstMidiType, sizeof(VstMidiEvent), 17, kVstMidiEventIsRealtime, 0, 0, {'\x90', 60, 100, 0}, 0, 100, 0, 0};
    VstEvents events{1, 0, {reinterpret_cast<VstEvent*>(&midi), nullptr}};
    Dispatch(effect, effProcessEvents, 0, 0, &events);
    EXPECT_EQ(Last("effProcessEvents").Value("events"), "1");
    EXPECT_EQ(Last("effProcessEvents").Value("ev"), "1:32:17:1:903c6400:100");

    // Quiet: the same work, nothing journaled.
    knobs.SetQuiet(true);
    knobs.Clear();
    gHostCalls.clear();
    effect->processReplacing(effect, inputs, outputs, kSamples);
    Dispatch(effect, effProcessEvents, 0, 0, &events);
    // Quiet still raises all three callbacks, yet neither the block nor effProcessEvents leaves a
    // journal line.
    EXPECT_EQ(gHostCalls.size(), 3U);
    EXPECT_TRUE(knobs.Lines().empty());
}

TEST_F(FakeVst2Test, CallsTheHostOnRequestWithOrWithoutTheEffect)
{
    // With no live effect CallHost makes no callback and answers 0.
    EXPECT_EQ(knobs.CallHost(true, audioMasterIdle), 0) << "no effect yet";
    AEffect* effect = Make();
    ASSERT_NE(effect, nullptr);
    char product[64] = {};
    // withEffect false passes a null effect, seen by TestHost and journaled as effect=0.
    EXPECT_EQ(knobs.CallHost(false, audioMasterGetProductString, 0, 0, product), 1);
    EXPECT_STREQ(product, "Test Host");
    EXPECT_FALSE(gHostCalls.back().withEffect);
    const auto line = Last("audioMasterGetProductString");
    EXPECT_EQ(line.Value("effect"), "0");
    EXPECT_EQ(line.Value("text"), "Test_Host");
    EXPECT_EQ(line.thread, FakeVst2::ThreadTag());
    // index 400 and value 300 reach the callback and the journal unchanged.
    knobs.CallHost(true, audioMasterSizeWindow, 400, 300);
    EXPECT_EQ(Last("audioMasterSizeWindow").Value("index"), "400");
    EXPECT_EQ(Last("audioMasterSizeWindow").Value("value"), "300");
}
} // namespace

namespace
{
// The hosts' tests see their unloading: nothing in the module keeps it loaded after its last handle closes.
TEST(FakeVst2ModuleTest, UnloadsWhenItsLastHandleCloses)
{
    // No fixture here, so no FakeVst2Module keeps the module open and this handle is the only one.
    const std::string file = lumbra_test::EnvPath("LUMBRA_FAKE_VST2");
    void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr);
    const auto entry = reinterpret_cast<VstPluginMainProc>(::dlsym(handle, "main"));
    ASSERT_NE(entry, nullptr);
    AEffect* effect = entry(TestHost);
    ASSERT_NE(effect, nullptr);
    effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0F);
    // The temporary finds the module still loaded and its journal holds the main and effClose
    // lines; its own handle closes at the end of this statement.
    EXPECT_FALSE(FakeVst2Module(file, true).Text().empty());
    ::dlclose(handle);
    // RTLD_NOLOAD answers null once the module is unloaded, showing nothing in it kept it resident
    // after the last dlclose.
    EXPECT_EQ(::dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
}
} // namespace
