#pragma once
// fake_vst2: a VST2 test module for the hosts' tests. Its one entry is exported as "main" (no VSTPluginMain);
// it journals every call a host makes with the thread that made it, raises host callbacks when asked, and its
// answers are set by the test through the module's exported C functions fakevst2_* (FakeVst2Module below
// reaches each). lumbra_use_fake_vst2(<test program>) gives the module's file in LUMBRA_FAKE_VST2.
//
// Knobs (defaults in brackets; fakevst2_reset brings all back and clears the journal). Those that shape the
// AEffect record (unique ID, channel, program and parameter counts) and the program names apply to effects made
// after: set them before the host calls "main". The others also change the live effects.
//   unique ID [kDefaultUniqueId]; vendor version [kDefaultVendorVersion]; numInputs/numOutputs [2/2, at most
//   kMaxChannels]; effect name, vendor and product texts ["Fake VST2", "Velmaro", "Fake VST2 Product"], each
//   written with or without its terminating zero (at most kMaxText bytes); programs [3: "Program 1".."Program 3",
//   at most kMaxPrograms] and whether effGetProgramNameIndexed answers [1] (0: it writes nothing, answers 0);
//   effCanDo answers per word [every word 0]; the editor rectangle [top 0, left 0, bottom 300, right 400] or
//   none (effEditGetRect writes a null rectangle and answers 0; the effect has no effFlagsHasEditor);
//   parameters [4: "Param 1".."Param 4" at 0.5, at most kMaxParameters; names at most 255 bytes];
//   quiet [off]: processReplacing, effProcessEvents and the callbacks raised in processReplacing do their work
//   but journal nothing, so that the audio path neither locks nor allocates (the journal does both);
//   raised in processReplacing [none]: a mask of kRaise* callbacks made at the start of every block.
//
// Each effect has its own 1000-byte chunk (kChunkSize), ChunkByte(i) when made. effGetChunk (any index) hands
// its address and answers 1000; effSetChunk copies min(value, 1000) bytes of what it is given into it. The
// current program and the parameter values are also the effect's; effClose deletes the effect.
//
// processReplacing writes PatternSample(channel, sample) into each of its numOutputs channels and reads
// nothing else of the host's memory than the numInputs input channels, which it sums for the journal.
//
// Raised callbacks (the host callback given to "main", with the effect): kRaiseTime calls audioMasterGetTime
// and journals the record it answers; kRaiseEvents calls audioMasterProcessEvents with the three events of
// kRaisedEvents (a SysEx event between two MIDI ones); kRaiseAutomate calls audioMasterAutomate with the
// index and value set by fakevst2_set_automate [0, 0.25]. fakevst2_call_host makes any callback at once on the
// calling thread, through the newest live effect's callback, with or without the effect pointer.
//
// Journal: one line per call, "<thread> <call> <details>", read with FakeVst2Module::Lines() (the line format
// and thread tag of the recording plug-in's journal: RecordingFixture::JournalLine, ThreadTag).
// Numbers are decimal; floats use "%.9g"; texts have blanks turned into '_' ("-" when empty); hashes are
// RecordingFixture::HashText(Fnv1a(...)) of the bytes.
//   main version=<answer of audioMasterVersion> effect=<1|0>    (each call of the entry)
//   <opcode name> index=<i> value=<v> opt=<o> [extras] answer=<r>   (every dispatcher call; unknown
//        opcodes are named "eff<N>"), with these extras:
//     effSetProgram, effGetProgram: program=<current after the call>
//     effGetProgramName, effGetProgramNameIndexed, effGetParamName/Label/Display, effGetEffectName,
//     effGetVendorString, effGetProductString: text=<what was written, or "-" when nothing>
//     effCanDo: word=<the text asked>
//     effEditGetRect: rect=<top>,<left>,<bottom>,<right> or rect=none
//     effEditOpen: window=<ptr as 0x hex>
//     effGetChunk: bytes=<n> hash=<h>        effSetChunk: bytes=<value> hash=<hash of the value bytes given>
//     effProcessEvents: events=<n> then one " ev=<type>:<byteSize>:<deltaFrames>:<flags>:<data>:<noteOffVelocity>"
//        per event, <data> the 4 MIDI bytes as 8 hex digits and <noteOffVelocity> decimal for MIDI events
//        (type 1), "-" for both otherwise
//   setParameter index=<i> value=<v>          getParameter index=<i> value=<answered>
//   processReplacing samples=<n> inputs=<non-null channel pointers>/<numInputs> outputs=<same>/<numOutputs>
//        insum=<sum of every input sample>     ("inputs=null" or "outputs=null" for a null array)
//   <host opcode name> index=<i> value=<v> opt=<o> effect=<1|0> answer=<r> [extras]   (every callback the
//        module makes, raised or asked for; unknown opcodes "audioMaster<N>"), with these extras:
//     audioMasterGetTime: samplePos= sampleRate= ppqPos= tempo= num= den= flags= (from the answered record;
//        none when the answer is 0)
//     audioMasterGetProductString, audioMasterGetVendorString: text=<what the host wrote>
//     audioMasterProcessEvents: events=<n>
// Journal and knobs live as long as the module stays loaded; the journal grows until cleared.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/FourCharCode.h"
#include "platform/vst2/Vst2Types.h"
#include "tests/standalonevst3/fixture/RecordingJournal.h"

namespace FakeVst2
{
using RecordingFixture::JournalLine;
using RecordingFixture::ThreadTag;
using Velmaro::Vst2::AEffect;
using Velmaro::Vst2::VstIntPtr;
using Velmaro::Vst2::VstTimeInfo;

constexpr int32_t kDefaultUniqueId = static_cast<int32_t>(Velmaro::Platform::FourCharCode("FkV2"));
constexpr int32_t kDefaultVendorVersion = 0x01020304;
constexpr int kDefaultInputs = 2;
constexpr int kDefaultOutputs = 2;
constexpr int kDefaultPrograms = 3;
constexpr int kDefaultParameters = 4;
constexpr float kDefaultParameterValue = 0.5F;
constexpr int kMaxChannels = 64;
constexpr int kMaxPrograms = 16;
constexpr int kMaxParameters = 64;
constexpr int kMaxCanDo = 16;
constexpr size_t kMaxText = 256; // what the hosts' text buffers hold
constexpr size_t kChunkSize = 1000;
constexpr int kDefaultAutomateIndex = 0;
constexpr float kDefaultAutomateValue = 0.25F;

enum TextKind : int
{
    kEffectName = 0,
    kVendor = 1,
    kProduct = 2
};

enum Raise : int
{
    kRaiseTime = 1,
    kRaiseEvents = 2,
    kRaiseAutomate = 4
};

// The chunk's bytes when an effect is made.
constexpr uint8_t ChunkByte(size_t index)
{
    return static_cast<uint8_t>((index * 37U + 11U) & 0xFFU);
}

// What processReplacing writes: exact in float, different per channel and along the block.
constexpr float PatternSample(int channel, int sample)
{
    return static_cast<float>(channel + 1) / 8.0F + static_cast<float>(sample % 16) / 256.0F;
}

// The events kRaiseEvents hands the host, in this order.
struct RaisedEvent
{
    int32_t type; // 1 MIDI, 6 SysEx
    int32_t deltaFrames;
    uint8_t data[4]; // MIDI bytes (MIDI events only)
    uint8_t noteOffVelocity;
};
constexpr int kRaisedEventCount = 3;
constexpr RaisedEvent kRaisedEvents[kRaisedEventCount] = {
    {1, 3, {0x90, 0x3C, 0x64, 0x00}, 0},
    {6, 4, {0, 0, 0, 0}, 0}, // SysEx: kRaisedSysEx
    {1, 5, {0x80, 0x3C, 0x40, 0x00}, 0x40},
};
constexpr uint8_t kRaisedSysEx[6] = {0xF0, 0x7D, 0x01, 0x02, 0x03, 0xF7};

// The module's knobs and journal, reached through its exported functions. Opens the module file with dlopen:
// with `onlyIfLoaded`, only when it is already loaded (by the host under test); otherwise it loads it, so that
// knobs can be set before the host makes its effect. While this object is open, the host's unloading does not
// unload the module: its statics then carry over, hence Reset() at the start of a test.
class FakeVst2Module : public RecordingFixture::JournalModule
{
public:
    explicit FakeVst2Module(const std::string& moduleFile, bool onlyIfLoaded = false)
        : JournalModule(moduleFile, onlyIfLoaded, "fakevst2")
    {
        Bind(mReset, "fakevst2_reset");
        Bind(mSetUniqueId, "fakevst2_set_unique_id");
        Bind(mSetVendorVersion, "fakevst2_set_vendor_version");
        Bind(mSetIo, "fakevst2_set_io");
        Bind(mSetText, "fakevst2_set_text");
        Bind(mSetPrograms, "fakevst2_set_programs");
        Bind(mSetProgramName, "fakevst2_set_program_name");
        Bind(mSetCanDo, "fakevst2_set_can_do");
        Bind(mSetEditorRect, "fakevst2_set_editor_rect");
        Bind(mSetParameters, "fakevst2_set_parameters");
        Bind(mSetParameter, "fakevst2_set_parameter");
        Bind(mParameterValue, "fakevst2_parameter_value");
        Bind(mSetQuiet, "fakevst2_set_quiet");
        Bind(mSetRaise, "fakevst2_set_raise_in_process");
        Bind(mSetAutomate, "fakevst2_set_automate");
        Bind(mCallHost, "fakevst2_call_host");
        Bind(mLiveEffects, "fakevst2_live_effects");
        Bind(mNewestEffect, "fakevst2_newest_effect");
        Bind(mLastTime, "fakevst2_last_time");
    }
    void Reset() const { mReset(); }

    void SetUniqueId(int32_t id) const { mSetUniqueId(id); }
    void SetVendorVersion(int32_t version) const { mSetVendorVersion(version); }
    void SetIo(int inputs, int outputs) const { mSetIo(inputs, outputs); }
    void SetText(TextKind which, const char* text, bool terminated = true) const
    {
        mSetText(which, text, terminated ? 1 : 0);
    }
    void SetPrograms(int count, bool indexedNamesAnswer = true) const
    {
        mSetPrograms(count, indexedNamesAnswer ? 1 : 0);
    }
    void SetProgramName(int index, const char* name) const { mSetProgramName(index, name); }
    // Any answer: -1, 0, 1 or another number.
    void SetCanDo(const char* word, VstIntPtr answer) const { mSetCanDo(word, answer); }
    void SetEditorRect(int top, int left, int bottom, int right) const { mSetEditorRect(1, top, left, bottom, right); }
    void SetNoEditorRect() const { mSetEditorRect(0, 0, 0, 0, 0); }
    void SetParameterCount(int count) const { mSetParameters(count); }
    // Name and value of a parameter for effects made after; the value also for the live ones.
    void SetParameter(int index, const char* name, float value) const { mSetParameter(index, name, value); }
    // The newest live effect's value of a parameter; -1 without one or out of range.
    float ParameterValue(int index) const { return mParameterValue(index); }
    void SetQuiet(bool quiet) const { mSetQuiet(quiet ? 1 : 0); }
    void SetRaiseInProcess(int mask) const { mSetRaise(mask); }
    void SetAutomate(int index, float value) const { mSetAutomate(index, value); }
    // A callback made now on this thread; 0 when no effect is live.
    VstIntPtr CallHost(bool withEffect, int32_t opcode, int32_t index = 0, VstIntPtr value = 0, void* ptr = nullptr,
                       float opt = 0.0F) const
    {
        return mCallHost(withEffect ? 1 : 0, opcode, index, value, ptr, opt);
    }
    // Effects made and not yet closed.
    int LiveEffects() const { return mLiveEffects(); }
    AEffect* NewestEffect() const { return mNewestEffect(); }
    // The record the host answered to the last audioMasterGetTime; false when none was answered yet.
    bool LastTime(VstTimeInfo& time) const { return mLastTime(&time) != 0; }

private:
    void (*mReset)() = nullptr;
    void (*mSetUniqueId)(int32_t) = nullptr;
    void (*mSetVendorVersion)(int32_t) = nullptr;
    void (*mSetIo)(int, int) = nullptr;
    void (*mSetText)(int, const char*, int) = nullptr;
    void (*mSetPrograms)(int, int) = nullptr;
    void (*mSetProgramName)(int, const char*) = nullptr;
    void (*mSetCanDo)(const char*, VstIntPtr) = nullptr;
    void (*mSetEditorRect)(int, int, int, int, int) = nullptr;
    void (*mSetParameters)(int) = nullptr;
    void (*mSetParameter)(int, const char*, float) = nullptr;
    float (*mParameterValue)(int) = nullptr;
    void (*mSetQuiet)(int) = nullptr;
    void (*mSetRaise)(int) = nullptr;
    void (*mSetAutomate)(int, float) = nullptr;
    VstIntPtr (*mCallHost)(int, int32_t, int32_t, VstIntPtr, void*, float) = nullptr;
    int (*mLiveEffects)() = nullptr;
    AEffect* (*mNewestEffect)() = nullptr;
    int (*mLastTime)(VstTimeInfo*) = nullptr;
};
} // namespace FakeVst2
