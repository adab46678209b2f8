/*
 * The records here live in memory that host and plug-in share, so their field order, widths and
 * padding must match the published layout exactly; the static asserts at the end check it on
 * 64-bit builds. The host receives an AEffect from the module entry and calls its function
 * pointers. The dispatcher opcodes name requests from host to plug-in, and the audioMaster opcodes
 * name requests through the host callback. Event, time and rectangle records travel through the
 * ptr argument of those calls.
 */
#pragma once
// Our own declarations of the VST2 plug-in interface: the published 64-bit record layouts and the opcode
// and flag values that this system uses, nothing more.

#include <cstddef>
#include <cstdint>

#include "platform/FourCharCode.h"

namespace Velmaro::Vst2
{
using VstInt32 = int32_t;
using VstIntPtr = intptr_t;

// Declared ahead so the callback types below can name AEffect before its definition.
struct AEffect;

using audioMasterCallback = VstIntPtr (*)(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                          float opt);
using AEffectDispatcherProc = VstIntPtr (*)(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                                            void* ptr, float opt);
using AEffectProcessProc = void (*)(AEffect* effect, float** inputs, float** outputs, VstInt32 sampleFrames);
using AEffectProcessDoubleProc = void (*)(AEffect* effect, double** inputs, double** outputs, VstInt32 sampleFrames);
using AEffectSetParameterProc = void (*)(AEffect* effect, VstInt32 index, float parameter);
using AEffectGetParameterProc = float (*)(AEffect* effect, VstInt32 index);
// The module's entry: VSTPluginMain (older hosts look for "main").
using VstPluginMainProc = AEffect* (*)(audioMasterCallback host);

// The four characters packed into one 32-bit value, stored in AEffect::magic as the record's tag.
constexpr VstInt32 kEffectMagic = static_cast<VstInt32>(Platform::FourCharCode("VstP"));
constexpr VstInt32 kVstVersion = 2400;

// One record per plug-in instance. Each side reaches its own state through it, the plug-in through
// object and the host through user, so neither may overwrite the other's pointer.
struct AEffect
{
    VstInt32 magic;
    AEffectDispatcherProc dispatcher;
    AEffectProcessProc process; // accumulating form, deprecated
    AEffectSetParameterProc setParameter;
    AEffectGetParameterProc getParameter;
    VstInt32 numPrograms;
    VstInt32 numParams;
    VstInt32 numInputs;
    VstInt32 numOutputs;
    // VstAEffectFlags bits ORed together; for example, an editor plus replacing processing is 1 |
    // 16 = 17.
    VstInt32 flags;
    VstIntPtr resvd1;
    VstIntPtr resvd2;
    VstInt32 initialDelay;
    VstInt32 realQualities; // deprecated
    VstInt32 offQualities;  // deprecated
    float ioRatio;          // deprecated
    void* object;           // the plug-in's
    void* user;             // the host's
    VstInt32 uniqueID;
    VstInt32 version;
    AEffectProcessProc processReplacing;
    AEffectProcessDoubleProc processDoubleReplacing;
    // Pads the record to 192 bytes on 64-bit builds, as the asserts below check.
    char future[56];
};

enum VstAEffectFlags : VstInt32
{
    effFlagsHasEditor = 1 << 0,
    effFlagsCanReplacing = 1 << 4,
    effFlagsProgramChunks = 1 << 5,
    effFlagsIsSynth = 1 << 8,
    effFlagsNoSoundInStop = 1 << 9,
    effFlagsCanDoubleReplacing = 1 << 12
};

// Host to plug-in (dispatcher opcodes).
enum AEffectOpcodes : VstInt32
{
    effOpen = 0,
    effClose = 1,
    effSetProgram = 2,
    effGetProgram = 3,
    effSetProgramName = 4,
    effGetProgramName = 5,
    effGetParamLabel = 6,
    effGetParamDisplay = 7,
    effGetParamName = 8,
    effSetSampleRate = 10,
    effSetBlockSize = 11,
    effMainsChanged = 12,
    effEditGetRect = 13,
    effEditOpen = 14,
    effEditClose = 15,
    effEditIdle = 19,
    effGetChunk = 23,
    effSetChunk = 24,
    effProcessEvents = 25,
    effCanBeAutomated = 26,
    effGetProgramNameIndexed = 29,
    effGetPlugCategory = 35,
    effGetEffectName = 45,
    effGetVendorString = 47,
    effGetProductString = 48,
    effGetVendorVersion = 49,
    effCanDo = 51,
    effGetVstVersion = 58
};

// Plug-in to host (host callback opcodes).
enum AudioMasterOpcodes : VstInt32
{
    audioMasterAutomate = 0,
    audioMasterVersion = 1,
    audioMasterIdle = 3,
    audioMasterGetTime = 7,
    audioMasterProcessEvents = 8,
    audioMasterSizeWindow = 15,
    audioMasterGetSampleRate = 16,
    audioMasterGetBlockSize = 17,
    audioMasterGetVendorString = 32,
    audioMasterGetProductString = 33
};

enum VstPlugCategory : VstInt32
{
    kPlugCategUnknown = 0,
    kPlugCategEffect = 1,
    kPlugCategSynth = 2
};

// Text limits that hosts size their buffers for, terminating zero included.
constexpr size_t kVstMaxProgNameLen = 24;
// With 8 bytes, a parameter label or display text keeps at most 7 characters plus its zero.
constexpr size_t kVstMaxParamStrLen = 8;
constexpr size_t kVstExtMaxParamStrLen = 32; // what current hosts give for parameter texts
constexpr size_t kVstMaxEffectNameLen = 32;
constexpr size_t kVstMaxVendorStrLen = 64;
constexpr size_t kVstMaxProductStrLen = 64;

enum VstEventTypes : VstInt32
{
    kVstMidiType = 1,
    kVstSysExType = 6
};

// The header that every event kind shares; type tells which record it really is, for example
// kVstMidiType for a VstMidiEvent.
struct VstEvent
{
    VstInt32 type;
    VstInt32 byteSize;
    VstInt32 deltaFrames;
    VstInt32 flags;
    char data[16];
};

enum VstMidiEventFlags : VstInt32
{
    kVstMidiEventIsRealtime = 1 << 0
};

// Its first four fields match VstEvent's and both records are 32 bytes, so an entry of VstEvents
// can be read as this record once its type is checked.
struct VstMidiEvent
{
    VstInt32 type;
    VstInt32 byteSize;
    VstInt32 deltaFrames;
    VstInt32 flags;
    VstInt32 noteLength;
    VstInt32 noteOffset;
    char midiData[4];
    char detune;
    char noteOffVelocity;
    char reserved1;
    char reserved2;
};

// The event block: `events` really has numEvents entries.
struct VstEvents
{
    VstInt32 numEvents;
    VstIntPtr reserved;
    VstEvent* events[2];
};

enum VstTimeInfoFlags : VstInt32
{
    kVstTransportChanged = 1,
    kVstTransportPlaying = 1 << 1,
    kVstTransportCycleActive = 1 << 2,
    kVstTransportRecording = 1 << 3,
    kVstNanosValid = 1 << 8,
    kVstPpqPosValid = 1 << 9,
    kVstTempoValid = 1 << 10,
    kVstBarsValid = 1 << 11,
    kVstCyclePosValid = 1 << 12,
    kVstTimeSigValid = 1 << 13
};

// Besides samplePos and sampleRate, a field carries meaning only when its valid bit is set in
// flags; for example, tempo needs kVstTempoValid (1024).
struct VstTimeInfo
{
    double samplePos;
    double sampleRate;
    double nanoSeconds;
    double ppqPos;
    double tempo;
    double barStartPos;
    double cycleStartPos;
    double cycleEndPos;
    VstInt32 timeSigNumerator;
    VstInt32 timeSigDenominator;
    VstInt32 smpteOffset;
    VstInt32 smpteFrameRate;
    VstInt32 samplesToNextClock;
    VstInt32 flags;
};

// The int16 fields limit each edge to 32767; width is right - left, so left 0 and right 800 give
// 800.
struct ERect
{
    int16_t top;
    int16_t left;
    int16_t bottom;
    int16_t right;
};

// The pointer-size test turns every assert off on 32-bit builds. On 64-bit, magic plus padding
// takes 8 bytes, the four function pointers reach 40, five int32 reach 60 (padded to 64), the
// reserved words 80, four 4-byte fields 96, and object and user 112, where uniqueID starts.
// version ends at 120, and two pointers plus 56 future bytes make 192.
static_assert(sizeof(void*) != 8 || sizeof(AEffect) == 192, "AEffect must have the published 64-bit layout");
static_assert(sizeof(void*) != 8 || offsetof(AEffect, uniqueID) == 112, "AEffect layout");
static_assert(sizeof(void*) != 8 || offsetof(AEffect, processReplacing) == 120, "AEffect layout");
// Six int32 (24 bytes) plus eight single bytes give 32. VstEvent's 16 header bytes plus 16 data
// bytes match that size.
static_assert(sizeof(VstMidiEvent) == 32, "VstMidiEvent is 32 bytes");
static_assert(sizeof(VstEvent) == 32, "VstEvent is 32 bytes");
// Eight doubles (64 bytes) plus six int32 (24 bytes) give 88, with no padding.
static_assert(sizeof(VstTimeInfo) == 88, "VstTimeInfo layout");
static_assert(sizeof(ERect) == 8, "ERect layout");
}
