// fake_vst2: a VST2 module that answers what the test sets and journals what the host does with it.
// FakeVst2Journal.h describes the knobs and the journal.
//
// The knobs and the journal are reached from the host's threads and the test's at once: the journal sits
// behind a lock, the knobs are read when an effect is made (also behind the lock) or are atomics. Quiet mode
// keeps the audio path (processReplacing, effProcessEvents, raised callbacks) free of both.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <mutex>
#include <string>

#include "tests/Tessel/fake_vst2/FakeVst2Journal.h"
#include "tests/support/ModuleJournal.h"

// Marks each exported fakevst2_ function, and the entry, as unmangled and visible outside the
// module.
#define FAKEVST2_EXPORT extern "C" __attribute__((visibility("default")))

using namespace Velmaro::Vst2;

namespace
{
// --- knobs -----------------------------------------------------------------------------------------------------

struct TextKnob
{
    // Only the first size bytes count; nothing here promises a terminating zero.
    char bytes[FakeVst2::kMaxText] = {};
    size_t size = 0;
    // When false, WriteText hands the host the bytes with no zero after them.
    bool terminated = true;
};

// One canned reply: effCanDo compares word with strcmp and returns answer on a match.
struct CanDoAnswer
{
    char word[64] = {};
    VstIntPtr answer = 0;
};

struct ParameterKnob
{
    char name[FakeVst2::kMaxText] = {};
    float value = FakeVst2::kDefaultParameterValue;
};

// The settings tests change; each effect copies them when it is made, and only some setters also
// push a change into live effects.
struct Knobs
{
    int32_t uniqueId = FakeVst2::kDefaultUniqueId;
    int32_t vendorVersion = FakeVst2::kDefaultVendorVersion;
    int inputs = FakeVst2::kDefaultInputs;
    int outputs = FakeVst2::kDefaultOutputs;
    // Indexed by FakeVst2::kEffectName, kVendor and kProduct.
    TextKnob texts[3];
    int programs = FakeVst2::kDefaultPrograms;
    // When false, effGetProgramNameIndexed answers 0 for every index.
    bool indexedNamesAnswer = true;
    char programNames[FakeVst2::kMaxPrograms][kVstMaxProgNameLen] = {};
    CanDoAnswer canDo[FakeVst2::kMaxCanDo];
    // Number of canDo slots in use; slots past it are ignored by effCanDo.
    int canDoCount = 0;
    bool hasRect = true;
    ERect rect{0, 0, 300, 400};
    int parameters = FakeVst2::kDefaultParameters;
    ParameterKnob parameterKnobs[FakeVst2::kMaxParameters];
};

// A null text gives size 0; a longer text is cut to kMaxText bytes, and the zero is not stored but
// decided later by terminated.
void SetTextKnob(TextKnob& knob, const char* text, bool terminated)
{
    knob.size = text == nullptr ? 0 : std::min(std::strlen(text), FakeVst2::kMaxText);
    if (knob.size > 0)
        std::memcpy(knob.bytes, text, knob.size);
    knob.terminated = terminated;
}

// Program and parameter names count from 1, so slot 0 reads "Program 1" and "Param 1".
Knobs MakeDefaultKnobs()
{
    Knobs knobs;
    SetTextKnob(knobs.texts[FakeVst2::kEffectName], "Fake VST2", true);
    SetTextKnob(knobs.texts[FakeVst2::kVendor], "Velmaro", true);
    SetTextKnob(knobs.texts[FakeVst2::kProduct], "Fake VST2 Product", true);
    for (int i = 0; i < FakeVst2::kMaxPrograms; ++i)
        std::snprintf(knobs.programNames[i], sizeof(knobs.programNames[i]), "Program %d", i + 1);
    for (int i = 0; i < FakeVst2::kMaxParameters; ++i)
        std::snprintf(knobs.parameterKnobs[i].name, sizeof(knobs.parameterKnobs[i].name), "Param %d", i + 1);
    return knobs;
}

// Guards the journal, the knobs, the live effect list and the last time info.
std::mutex gLock;
std::string gJournal;              // guarded by gLock
Knobs gKnobs = MakeDefaultKnobs(); // guarded by gLock
// Atomic so processReplacing and effProcessEvents can test it without taking gLock.
std::atomic<int> gQuiet{0};
// Bit mask of FakeVst2::kRaise flags read by RaiseInProcess on each processReplacing.
std::atomic<int> gRaise{0};
// Index and value sent with the raised audioMasterAutomate.
std::atomic<int> gAutomateIndex{FakeVst2::kDefaultAutomateIndex};
std::atomic<float> gAutomateValue{FakeVst2::kDefaultAutomateValue};

// --- effects ---------------------------------------------------------------------------------------------------

struct FakeEffect
{
    AEffect effect{};
    audioMasterCallback host = nullptr;
    // Most setters change only gKnobs, so a field not pushed here keeps the value it had when the
    // effect was made.
    Knobs knobs; // as they were when the effect was made (texts, programs, can-do and rectangle follow the knobs)
    int program = 0;
    // Starts from the parameter knobs' values; setParameter writes here and getParameter reads
    // here.
    float values[FakeVst2::kMaxParameters] = {};
    // Filled with FakeVst2::ChunkByte at creation; effGetChunk hands out this buffer and
    // effSetChunk copies into it.
    uint8_t chunk[FakeVst2::kChunkSize] = {};
    // effEditGetRect copies the knob rectangle here and hands the host a pointer to it, which
    // stays valid for the effect's life.
    ERect rect{};
    // The raised events, built once so that the audio path allocates nothing.
    VstMidiEvent midi[2] = {};
    // Filled by BuildRaisedEvents with kVstSysExType and handed to the host through a VstEvent
    // pointer inside raised.
    struct SysExEvent
    {
        VstInt32 type;
        VstInt32 byteSize;
        VstInt32 deltaFrames;
        VstInt32 flags;
        VstInt32 dumpBytes;
        VstInt32 resvd1;
        char* sysexDump;
        VstIntPtr resvd2;
    } sysex{};
    // Sized to FakeVst2::kRaisedSysEx, which BuildRaisedEvents copies in whole.
    char sysexBytes[sizeof(FakeVst2::kRaisedSysEx)] = {};
    // Shaped like VstEvents with room for kRaisedEventCount pointers; passed as ptr with the
    // raised audioMasterProcessEvents.
    struct
    {
        VstInt32 numEvents;
        VstIntPtr reserved;
        VstEvent* events[FakeVst2::kRaisedEventCount];
    } raised{};
};

// Fixed at 16 slots; CreateEffect returns null once all are taken.
FakeEffect* gEffects[16] = {}; // guarded by gLock; live effects, newest last
int gEffectCount = 0;          // guarded by gLock
// Kept equal to the last live effect so that fakevst2_call_host and fakevst2_newest_effect can
// read it without gLock.
std::atomic<FakeEffect*> gNewest{nullptr};
// A copy of the last time info the host returned, taken only when not quiet.
VstTimeInfo gLastTime{};    // guarded by gLock
bool gHaveLastTime = false; // guarded by gLock

// Recovers the FakeEffect that CreateEffect stored in effect->object.
FakeEffect* Self(AEffect* effect)
{
    return effect == nullptr ? nullptr : static_cast<FakeEffect*>(effect->object);
}

// --- journal ---------------------------------------------------------------------------------------------------

using ModuleJournal::Format;
using ModuleJournal::Token;

// Builds the line before taking gLock, so formatting never runs under the lock; any exception is
// swallowed because this is noexcept.
void Record(const char* call, const std::string& details) noexcept
{
    try
    {
        const std::string line = ModuleJournal::Line(call, details);
        const std::lock_guard<std::mutex> lock(gLock);
        gJournal += line;
    }
    catch (...)
    {
        // A line that cannot be made is lost; the call it describes goes on.
    }
}

// Journals a buffer as its FNV-1a hash in text form, so chunk contents can be compared without
// journaling the bytes.
std::string Hash(const void* bytes, size_t size)
{
    return RecordingFixture::HashText(RecordingFixture::Fnv1a(static_cast<const uint8_t*>(bytes), size));
}

// Returns null for opcodes not listed; Dispatcher then journals them as "eff<n>".
const char* OpcodeName(VstInt32 opcode)
{
    switch (opcode)
    {
    case effOpen:
        return "effOpen";
    case effClose:
        return "effClose";
    case effSetProgram:
        return "effSetProgram";
    case effGetProgram:
        return "effGetProgram";
    case effSetProgramName:
        return "effSetProgramName";
    case effGetProgramName:
        return "effGetProgramName";
    case effGetParamLabel:
        return "effGetParamLabel";
    case effGetParamDisplay:
        return "effGetParamDisplay";
    case effGetParamName:
        return "effGetParamName";
    case effSetSampleRate:
        return "effSetSampleRate";
    case effSetBlockSize:
        return "effSetBlockSize";
    case effMainsChanged:
        return "effMainsChanged";
    case effEditGetRect:
        return "effEditGetRect";
    case effEditOpen:
        return "effEditOpen";
    case effEditClose:
        return "effEditClose";
    case effEditIdle:
        return "effEditIdle";
    case effGetChunk:
        return "effGetChunk";
    case effSetChunk:
        return "effSetChunk";
    case effProcessEvents:
        return "effProcessEvents";
    case effCanBeAutomated:
        return "effCanBeAutomated";
    case effGetProgramNameIndexed:
        return "effGetProgramNameIndexed";
    case effGetPlugCategory:
        return "effGetPlugCategory";
    case effGetEffectName:
        return "effGetEffectName";
    case effGetVendorString:
        return "effGetVendorString";
    case effGetProductString:
        return "effGetProductString";
    case effGetVendorVersion:
        return "effGetVendorVersion";
    case effCanDo:
        return "effCanDo";
    case effGetVstVersion:
        return "effGetVstVersion";
    default:
        return nullptr;
    }
}

// Returns null for opcodes not listed; CallHost then journals them as "audioMaster<n>", so opcode
// 99 appears as "audioMaster99".
const char* HostOpcodeName(VstInt32 opcode)
{
    switch (opcode)
    {
    case audioMasterAutomate:
        return "audioMasterAutomate";
    case audioMasterVersion:
        return "audioMasterVersion";
    case audioMasterIdle:
        return "audioMasterIdle";
    case audioMasterGetTime:
        return "audioMasterGetTime";
    case audioMasterProcessEvents:
        return "audioMasterProcessEvents";
    case audioMasterSizeWindow:
        return "audioMasterSizeWindow";
    case audioMasterGetSampleRate:
        return "audioMasterGetSampleRate";
    case audioMasterGetBlockSize:
        return "audioMasterGetBlockSize";
    case audioMasterGetVendorString:
        return "audioMasterGetVendorString";
    case audioMasterGetProductString:
        return "audioMasterGetProductString";
    default:
        return nullptr;
    }
}

// Each MIDI event becomes "ev=type:byteSize:deltaFrames:flags:" plus its four data bytes in hex
// and its note-off velocity, any other type ends with ":-:-", and a null slot becomes " ev=null";
// numEvents decides how many slots are read.
std::string EventsText(const VstEvents* events)
{
    if (events == nullptr)
        return "events=null";
    std::string text = Format("events=%d", events->numEvents);
    for (VstInt32 i = 0; i < events->numEvents; ++i)
    {
        const VstEvent* event = events->events[i];
        if (event == nullptr)
        {
            text += " ev=null";
            continue;
        }
        if (event->type == kVstMidiType)
        {
            const auto* midi = reinterpret_cast<const VstMidiEvent*>(event);
            const auto byte = [midi](int k) { return static_cast<unsigned>(static_cast<uint8_t>(midi->midiData[k])); };
            text += Format(" ev=%d:%d:%d:%d:%02x%02x%02x%02x:%u", midi->type, midi->byteSize, midi->deltaFrames,
                           midi->flags, byte(0), byte(1), byte(2), byte(3),
                           static_cast<unsigned>(static_cast<uint8_t>(midi->noteOffVelocity)));
        }
        else
        {
            text += Format(" ev=%d:%d:%d:%d:-:-", event->type, event->byteSize, event->deltaFrames, event->flags);
        }
    }
    return text;
}

// --- host callbacks --------------------------------------------------------------------------------------------

// Makes a callback through the effect's host callback; journals it unless quiet.
VstIntPtr CallHost(FakeEffect& self, bool withEffect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                   float opt, bool quiet)
{
    // The host is always called, quiet or not; quiet only skips the copy and the journal line that
    // follow.
    const VstIntPtr answer = self.host(withEffect ? &self.effect : nullptr, opcode, index, value, ptr, opt);
    // A non-zero answer to audioMasterGetTime is taken as a pointer to VstTimeInfo and copied
    // under gLock, which quiet mode leaves untouched.
    if (opcode == audioMasterGetTime && answer != 0)
    {
        const auto* time = reinterpret_cast<const VstTimeInfo*>(answer);
        if (!quiet)
        {
            const std::lock_guard<std::mutex> lock(gLock);
            gLastTime = *time;
            gHaveLastTime = true;
        }
    }
    if (quiet)
        return answer;
    const char* name = HostOpcodeName(opcode);
    const std::string call = name != nullptr ? std::string(name) : Format("audioMaster%d", opcode);
    std::string details =
        Format("index=%d value=%lld opt=%.9g effect=%d answer=%lld", index, static_cast<long long>(value),
               static_cast<double>(opt), withEffect ? 1 : 0, static_cast<long long>(answer));
    if (opcode == audioMasterGetTime && answer != 0)
    {
        const auto* time = reinterpret_cast<const VstTimeInfo*>(answer);
        details += Format(" samplePos=%.9g sampleRate=%.9g ppqPos=%.9g tempo=%.9g num=%d den=%d flags=%d",
                          time->samplePos, time->sampleRate, time->ppqPos, time->tempo, time->timeSigNumerator,
                          time->timeSigDenominator, time->flags);
    }
    else if ((opcode == audioMasterGetProductString || opcode == audioMasterGetVendorString) && ptr != nullptr)
    {
        // Reads at most 64 bytes of the host's text, so a host string with no zero does not run
        // on.
        details += " text=" + Token(static_cast<const char*>(ptr), strnlen(static_cast<const char*>(ptr), 64));
    }
    else if (opcode == audioMasterProcessEvents)
    {
        const auto* events = static_cast<const VstEvents*>(ptr);
        // Only the count of events is journaled here; the host may answer 0 for a null list.
        details += Format(" events=%d", events == nullptr ? 0 : events->numEvents);
    }
    Record(call.c_str(), details);
    return answer;
}

// gRaise is read once, so one mask decides all three calls, made in the order time, events,
// automation.
void RaiseInProcess(FakeEffect& self, bool quiet)
{
    const int raise = gRaise.load();
    if ((raise & FakeVst2::kRaiseTime) != 0)
        CallHost(self, true, audioMasterGetTime, 0, 0, nullptr, 0.0F, quiet);
    if ((raise & FakeVst2::kRaiseEvents) != 0)
        CallHost(self, true, audioMasterProcessEvents, 0, 0, &self.raised, 0.0F, quiet);
    if ((raise & FakeVst2::kRaiseAutomate) != 0)
        CallHost(self, true, audioMasterAutomate, gAutomateIndex.load(), 0, nullptr, gAutomateValue.load(), quiet);
}

// --- the effect's procedures -----------------------------------------------------------------------------------

// Writes a text of the knobs into a host buffer: its bytes, and its zero when the knob says so.
void WriteText(const TextKnob& text, void* ptr)
{
    if (ptr == nullptr)
        return;
    std::memcpy(ptr, text.bytes, text.size);
    if (text.terminated && text.size < FakeVst2::kMaxText)
        static_cast<char*>(ptr)[text.size] = '\0';
}

// Journals what ended up in a host buffer, read up to kMaxText bytes, or "-" for a null buffer.
std::string Written(const void* ptr)
{
    if (ptr == nullptr)
        return "-";
    const auto* text = static_cast<const char*>(ptr);
    return Token(text, strnlen(text, FakeVst2::kMaxText));
}

// Runs with gLock held by Dispatcher; extras receives opcode-specific text that Dispatcher adds to
// the journal line.
VstIntPtr Dispatch(FakeEffect& self, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt,
                   std::string& extras)
{
    const Knobs& knobs = self.knobs;
    switch (opcode)
    {
    // These opcodes change nothing and answer 0.
    case effOpen:
    case effClose:
    case effMainsChanged:
    case effSetSampleRate:
    case effSetBlockSize:
    case effEditClose:
    case effEditIdle:
        return 0;
    case effSetProgram:
        // An index out of range leaves the program as it was, and the journal shows the program
        // actually kept.
        if (value >= 0 && value < knobs.programs)
            self.program = static_cast<int>(value);
        extras = Format("program=%d", self.program);
        return 0;
    case effGetProgram:
        extras = Format("program=%d", self.program);
        return self.program;
    case effGetProgramName:
        if (ptr != nullptr)
            std::snprintf(static_cast<char*>(ptr), kVstMaxProgNameLen, "%s", knobs.programNames[self.program]);
        extras = "text=" + Written(ptr);
        return 0;
    case effGetProgramNameIndexed:
        // Answers 0 with "text=-" for the answer knob being off, an index outside 0 to programs
        // minus 1, or a null buffer.
        if (!knobs.indexedNamesAnswer || index < 0 || index >= knobs.programs || ptr == nullptr)
        {
            extras = "text=-";
            return 0;
        }
        std::snprintf(static_cast<char*>(ptr), kVstMaxProgNameLen, "%s", knobs.programNames[index]);
        extras = "text=" + Written(ptr);
        return 1;
    case effGetParamName:
    case effGetParamLabel:
    case effGetParamDisplay:
        if (index < 0 || index >= knobs.parameters || ptr == nullptr)
        {
            extras = "text=-";
            return 0;
        }
        // The name is bounded by kMaxText, the label is always "%" and the display is the value
        // times 100 with two decimals, so a value of 0.5 reads "50.00".
        if (opcode == effGetParamName)
            std::snprintf(static_cast<char*>(ptr), FakeVst2::kMaxText, "%s", knobs.parameterKnobs[index].name);
        else if (opcode == effGetParamLabel)
            std::snprintf(static_cast<char*>(ptr), kVstMaxParamStrLen, "%s", "%");
        else
            std::snprintf(static_cast<char*>(ptr), kVstMaxParamStrLen, "%.2f",
                          static_cast<double>(self.values[index]) * 100.0);
        extras = "text=" + Written(ptr);
        return 0;
    case effGetEffectName:
    case effGetVendorString:
    case effGetProductString:
    {
        const int which = opcode == effGetEffectName     ? FakeVst2::kEffectName
                          : opcode == effGetVendorString ? FakeVst2::kVendor
                                                         : FakeVst2::kProduct;
        WriteText(knobs.texts[which], ptr);
        // The journal shows the knob bytes themselves, not what landed in the buffer, and the
        // answer is 1 even for a null buffer.
        extras = "text=" + Token(knobs.texts[which].bytes, knobs.texts[which].size);
        return 1;
    }
    case effGetVendorVersion:
        return knobs.vendorVersion;
    case effGetVstVersion:
        return kVstVersion;
    case effCanDo:
    {
        // A null word answers 0; otherwise the first slot with an equal word gives the answer and
        // no match gives 0.
        const char* word = static_cast<const char*>(ptr);
        extras = "word=" + Token(word);
        if (word == nullptr)
            return 0;
        for (int i = 0; i < knobs.canDoCount; ++i)
            if (std::strcmp(knobs.canDo[i].word, word) == 0)
                return knobs.canDo[i].answer;
        return 0;
    }
    case effEditGetRect:
    {
        if (ptr == nullptr)
        {
            extras = "rect=none";
            return 0;
        }
        // The host's ptr is taken as the address where the rectangle pointer is to be stored.
        auto** rect = static_cast<ERect**>(ptr);
        if (!knobs.hasRect)
        {
            *rect = nullptr;
            extras = "rect=none";
            return 0;
        }
        // The pointer given out refers to the effect's own copy, so later knob changes do not move
        // it under the host.
        self.rect = knobs.rect;
        *rect = &self.rect;
        extras = Format("rect=%d,%d,%d,%d", self.rect.top, self.rect.left, self.rect.bottom, self.rect.right);
        return 1;
    }
    case effEditOpen:
        extras = Format("window=%p", ptr);
        // Opening the editor succeeds only when the knobs give it a rectangle.
        return knobs.hasRect ? 1 : 0;
    case effGetChunk:
        if (ptr != nullptr)
            *static_cast<void**>(ptr) = self.chunk;
        extras = Format("bytes=%zu hash=", FakeVst2::kChunkSize) + Hash(self.chunk, FakeVst2::kChunkSize);
        return static_cast<VstIntPtr>(FakeVst2::kChunkSize);
    case effSetChunk:
    {
        // A negative size counts as 0; the hash covers all size bytes the host offers, but at most
        // kChunkSize of them are kept.
        const size_t size = value > 0 ? static_cast<size_t>(value) : 0;
        if (ptr == nullptr)
        {
            extras = Format("bytes=%zu hash=-", size);
            return 0;
        }
        extras = Format("bytes=%zu hash=", size) + Hash(ptr, size);
        std::memcpy(self.chunk, ptr, std::min(size, FakeVst2::kChunkSize));
        return 1;
    }
    case effProcessEvents:
        extras = EventsText(static_cast<const VstEvents*>(ptr));
        return 1;
    case effGetPlugCategory:
        // Every effect reports itself as a synth, matching effFlagsIsSynth set in CreateEffect.
        return kPlugCategSynth;
    default:
        return 0;
    }
}

// Effects are taken from the host's AEffect; a null effect or object answers 0 without journaling.
VstIntPtr Dispatcher(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt)
{
    FakeEffect* self = Self(effect);
    if (self == nullptr)
        return 0;
    // Quiet mode applies only to effProcessEvents; every other opcode still takes gLock and
    // journals.
    const bool quiet = opcode == effProcessEvents && gQuiet.load() != 0;
    std::string extras;
    VstIntPtr answer = 0;
    if (quiet)
    {
        // Nothing to look at: the events are only journaled.
        answer = 1;
    }
    else
    {
        try
        {
            // The knobs of a live effect change under this lock.
            const std::lock_guard<std::mutex> lock(gLock);
            answer = Dispatch(*self, opcode, index, value, ptr, opt, extras);
        }
        catch (...)
        {
            // When Dispatch throws, answer stays 0 and the journal line says "failed".
            extras = "failed";
        }
        const char* name = OpcodeName(opcode);
        const std::string call = name != nullptr ? std::string(name) : Format("eff%d", opcode);
        std::string details =
            Format("index=%d value=%lld opt=%.9g", index, static_cast<long long>(value), static_cast<double>(opt));
        if (!extras.empty())
            details.append(" ").append(extras);
        details += Format(" answer=%lld", static_cast<long long>(answer));
        Record(call.c_str(), details);
    }
    // Removal follows the journal line, so the close itself is recorded before the effect goes
    // away.
    if (opcode == effClose)
    {
        {
            const std::lock_guard<std::mutex> lock(gLock);
            // std::remove keeps the order of the remaining effects, so the last slot is still the
            // newest survivor.
            auto* end = std::remove(gEffects, gEffects + gEffectCount, self);
            gEffectCount = static_cast<int>(end - gEffects);
            gNewest = gEffectCount > 0 ? gEffects[gEffectCount - 1] : nullptr;
        }
        // Deleted after the lock is released; self and its AEffect are invalid from here on.
        delete self;
    }
    return answer;
}

// An index outside the effect's parameter count changes nothing but is still journaled.
void SetParameter(AEffect* effect, VstInt32 index, float value)
{
    FakeEffect* self = Self(effect);
    if (self == nullptr)
        return;
    {
        const std::lock_guard<std::mutex> lock(gLock);
        if (index >= 0 && index < self->knobs.parameters)
            self->values[index] = value;
    }
    Record("setParameter", Format("index=%d value=%.9g", index, static_cast<double>(value)));
}

// An index out of range reads 0 and is journaled with that value.
float GetParameter(AEffect* effect, VstInt32 index)
{
    FakeEffect* self = Self(effect);
    if (self == nullptr)
        return 0.0F;
    float value = 0.0F;
    {
        const std::lock_guard<std::mutex> lock(gLock);
        if (index >= 0 && index < self->knobs.parameters)
            value = self->values[index];
    }
    Record("getParameter", Format("index=%d value=%.9g", index, static_cast<double>(value)));
    return value;
}

// Reports how many channel pointers are non-null out of count, e.g. "inputs=1/2", or
// "outputs=null" for no array.
std::string ChannelsText(const char* name, float* const* channels, int count)
{
    if (channels == nullptr)
        return Format("%s=null", name);
    int present = 0;
    for (int c = 0; c < count; ++c)
        present += channels[c] != nullptr ? 1 : 0;
    return Format("%s=%d/%d", name, present, count);
}

// Raises host calls first, then writes FakeVst2::PatternSample into every output channel; the
// channel counts come from the AEffect set at creation.
void ProcessReplacing(AEffect* effect, float** inputs, float** outputs, VstInt32 samples)
{
    FakeEffect* self = Self(effect);
    if (self == nullptr)
        return;
    const bool quiet = gQuiet.load() != 0;
    RaiseInProcess(*self, quiet);
    if (outputs != nullptr)
        for (int c = 0; c < effect->numOutputs; ++c)
            if (outputs[c] != nullptr)
                for (VstInt32 i = 0; i < samples; ++i)
                    outputs[c][i] = FakeVst2::PatternSample(c, i);
    // In quiet mode the outputs are already written, and the input sum and journal line, which
    // allocate, are skipped.
    if (quiet)
        return;
    double sum = 0.0;
    if (inputs != nullptr)
        for (int c = 0; c < effect->numInputs; ++c)
            if (inputs[c] != nullptr)
                for (VstInt32 i = 0; i < samples; ++i)
                    sum += static_cast<double>(inputs[c][i]);
    Record("processReplacing", Format("samples=%d ", samples) + ChannelsText("inputs", inputs, effect->numInputs) +
                                   " " + ChannelsText("outputs", outputs, effect->numOutputs) +
                                   Format(" insum=%.9g", sum));
}

// MIDI entries of FakeVst2::kRaisedEvents fill midi in order while other entries fill the single
// sysex event, keeping event i at slot i of raised.
void BuildRaisedEvents(FakeEffect& self)
{
    int midi = 0;
    for (int i = 0; i < FakeVst2::kRaisedEventCount; ++i)
    {
        const FakeVst2::RaisedEvent& raised = FakeVst2::kRaisedEvents[i];
        if (raised.type == kVstMidiType)
        {
            VstMidiEvent& event = self.midi[midi++];
            event.type = kVstMidiType;
            event.byteSize = sizeof(VstMidiEvent);
            event.deltaFrames = raised.deltaFrames;
            for (int k = 0; k < 4; ++k)
                event.midiData[k] = static_cast<char>(raised.data[k]);
            event.noteOffVelocity = static_cast<char>(raised.noteOffVelocity);
            self.raised.events[i] = reinterpret_cast<VstEvent*>(&event);
        }
        else
        {
            std::memcpy(self.sysexBytes, FakeVst2::kRaisedSysEx, sizeof(self.sysexBytes));
            self.sysex.type = kVstSysExType;
            self.sysex.byteSize = sizeof(FakeEffect::SysExEvent);
            self.sysex.deltaFrames = raised.deltaFrames;
            self.sysex.dumpBytes = static_cast<VstInt32>(sizeof(self.sysexBytes));
            self.sysex.sysexDump = self.sysexBytes;
            self.raised.events[i] = reinterpret_cast<VstEvent*>(&self.sysex);
        }
    }
    self.raised.numEvents = FakeVst2::kRaisedEventCount;
}

// The FakeEffect is allocated before gLock is taken; when all 16 slots are in use it is deleted
// again and the host gets null.
AEffect* CreateEffect(audioMasterCallback host)
{
    auto* self = new FakeEffect;
    self->host = host;
    {
        const std::lock_guard<std::mutex> lock(gLock);
        if (gEffectCount == static_cast<int>(std::size(gEffects)))
        {
            delete self;
            return nullptr;
        }
        // The knobs are copied under the lock, so a setter running at once cannot leave the effect
        // with half of a change.
        self->knobs = gKnobs;
        gEffects[gEffectCount++] = self;
        gNewest = self;
    }
    const Knobs& knobs = self->knobs;
    for (int i = 0; i < FakeVst2::kMaxParameters; ++i)
        self->values[i] = knobs.parameterKnobs[i].value;
    for (size_t i = 0; i < FakeVst2::kChunkSize; ++i)
        self->chunk[i] = FakeVst2::ChunkByte(i);
    BuildRaisedEvents(*self);
    AEffect& effect = self->effect;
    effect.magic = kEffectMagic;
    effect.dispatcher = Dispatcher;
    effect.setParameter = SetParameter;
    effect.getParameter = GetParameter;
    effect.processReplacing = ProcessReplacing;
    effect.numPrograms = knobs.programs;
    effect.numParams = knobs.parameters;
    effect.numInputs = knobs.inputs;
    effect.numOutputs = knobs.outputs;
    // The editor flag is set only when the knobs give a rectangle.
    effect.flags =
        effFlagsCanReplacing | effFlagsProgramChunks | effFlagsIsSynth | (knobs.hasRect ? effFlagsHasEditor : 0);
    effect.object = self;
    effect.uniqueID = knobs.uniqueId;
    effect.version = 1;
    return &effect;
}

// Runs a knob's change under the journal's lock.
template <typename F>
void WithKnobs(F change) noexcept
{
    const std::lock_guard<std::mutex> lock(gLock);
    change(gKnobs);
}
} // namespace

// The module's entry, under the old name only.
FAKEVST2_EXPORT AEffect* FakeVst2Main(audioMasterCallback host) __asm__("main");
FAKEVST2_EXPORT AEffect* FakeVst2Main(audioMasterCallback host)
{
    if (host == nullptr)
        return nullptr;
    try
    {
        // The host is asked for its version before the effect is made; any exception from the host
        // or the allocation returns null.
        const VstIntPtr version = host(nullptr, audioMasterVersion, 0, 0, nullptr, 0.0F);
        AEffect* effect = CreateEffect(host);
        Record("main", Format("version=%lld effect=%d", static_cast<long long>(version), effect != nullptr ? 1 : 0));
        return effect;
    }
    catch (...)
    {
        return nullptr;
    }
}

// Copies the journal out under gLock, so it never reads a line half appended.
FAKEVST2_EXPORT size_t fakevst2_journal(char* out, size_t capacity)
{
    const std::lock_guard<std::mutex> lock(gLock);
    return ModuleJournal::CopyOut(gJournal, out, capacity);
}

FAKEVST2_EXPORT void fakevst2_journal_clear()
{
    const std::lock_guard<std::mutex> lock(gLock);
    gJournal.clear();
}

// Resets knobs, journal and last time info but leaves live effects and their copied knobs as they
// are.
FAKEVST2_EXPORT void fakevst2_reset()
{
    {
        const std::lock_guard<std::mutex> lock(gLock);
        gKnobs = MakeDefaultKnobs();
        gJournal.clear();
        gHaveLastTime = false;
        gLastTime = VstTimeInfo{};
    }
    gQuiet = 0;
    gRaise = 0;
    gAutomateIndex = FakeVst2::kDefaultAutomateIndex;
    gAutomateValue = FakeVst2::kDefaultAutomateValue;
}

// effect.uniqueID is set at creation, so only effects made after this call report the new id.
FAKEVST2_EXPORT void fakevst2_set_unique_id(int32_t id)
{
    WithKnobs([id](Knobs& k) { k.uniqueId = id; });
}

// Also pushed into live effects, so effGetVendorVersion on an open effect answers the new value at
// once.
FAKEVST2_EXPORT void fakevst2_set_vendor_version(int32_t version)
{
    const std::lock_guard<std::mutex> lock(gLock);
    gKnobs.vendorVersion = version;
    for (int i = 0; i < gEffectCount; ++i)
        gEffects[i]->knobs.vendorVersion = version;
}

// Both counts are clamped to 0 through kMaxChannels, so fakevst2_set_io(-1, 99) gives 0 inputs and
// kMaxChannels outputs.
FAKEVST2_EXPORT void fakevst2_set_io(int inputs, int outputs)
{
    WithKnobs([inputs, outputs](Knobs& k) {
        k.inputs = std::clamp(inputs, 0, FakeVst2::kMaxChannels);
        k.outputs = std::clamp(outputs, 0, FakeVst2::kMaxChannels);
    });
}

// Values of which outside kEffectName to kProduct are ignored; the new text reaches live effects
// as well.
FAKEVST2_EXPORT void fakevst2_set_text(int which, const char* text, int terminated)
{
    if (which < FakeVst2::kEffectName || which > FakeVst2::kProduct)
        return;
    const std::lock_guard<std::mutex> lock(gLock);
    SetTextKnob(gKnobs.texts[which], text, terminated != 0);
    for (int i = 0; i < gEffectCount; ++i)
        gEffects[i]->knobs.texts[which] = gKnobs.texts[which];
}

// The program count is clamped to 0 through kMaxPrograms and reaches only effects made afterwards.
FAKEVST2_EXPORT void fakevst2_set_programs(int count, int indexedNamesAnswer)
{
    WithKnobs([count, indexedNamesAnswer](Knobs& k) {
        k.programs = std::clamp(count, 0, FakeVst2::kMaxPrograms);
        k.indexedNamesAnswer = indexedNamesAnswer != 0;
    });
}

// Indexes outside the program table are ignored, and a null name stores an empty one.
FAKEVST2_EXPORT void fakevst2_set_program_name(int index, const char* name)
{
    if (index < 0 || index >= FakeVst2::kMaxPrograms)
        return;
    WithKnobs([index, name](Knobs& k) {
        std::snprintf(k.programNames[index], sizeof(k.programNames[index]), "%s", name != nullptr ? name : "");
    });
}

// A word already present gets its answer replaced; a new one goes in the next slot, and a full
// table drops it.
FAKEVST2_EXPORT void fakevst2_set_can_do(const char* word, VstIntPtr answer)
{
    if (word == nullptr)
        return;
    WithKnobs([word, answer](Knobs& k) {
        int slot = 0;
        while (slot < k.canDoCount && std::strcmp(k.canDo[slot].word, word) != 0)
            ++slot;
        if (slot == FakeVst2::kMaxCanDo)
            return;
        std::snprintf(k.canDo[slot].word, sizeof(k.canDo[slot].word), "%s", word);
        k.canDo[slot].answer = answer;
        k.canDoCount = std::max(k.canDoCount, slot + 1);
    });
    // The whole can-do table is then copied to each live effect under a second hold of the lock.
    const std::lock_guard<std::mutex> lock(gLock);
    for (int i = 0; i < gEffectCount; ++i)
    {
        std::memcpy(gEffects[i]->knobs.canDo, gKnobs.canDo, sizeof(gKnobs.canDo));
        gEffects[i]->knobs.canDoCount = gKnobs.canDoCount;
    }
}

// The coordinates are cut to int16_t to fit ERect, and presence and rectangle both reach live
// effects.
FAKEVST2_EXPORT void fakevst2_set_editor_rect(int present, int top, int left, int bottom, int right)
{
    const std::lock_guard<std::mutex> lock(gLock);
    gKnobs.hasRect = present != 0;
    gKnobs.rect = ERect{static_cast<int16_t>(top), static_cast<int16_t>(left), static_cast<int16_t>(bottom),
                        static_cast<int16_t>(right)};
    for (int i = 0; i < gEffectCount; ++i)
    {
        gEffects[i]->knobs.hasRect = gKnobs.hasRect;
        gEffects[i]->knobs.rect = gKnobs.rect;
    }
}

// Clamped to 0 through kMaxParameters; effects made earlier keep their count.
FAKEVST2_EXPORT void fakevst2_set_parameters(int count)
{
    WithKnobs([count](Knobs& k) { k.parameters = std::clamp(count, 0, FakeVst2::kMaxParameters); });
}

// Overwrites the name and value in live effects too, replacing any value the host set through
// setParameter.
FAKEVST2_EXPORT void fakevst2_set_parameter(int index, const char* name, float value)
{
    if (index < 0 || index >= FakeVst2::kMaxParameters)
        return;
    const std::lock_guard<std::mutex> lock(gLock);
    ParameterKnob& knob = gKnobs.parameterKnobs[index];
    std::snprintf(knob.name, sizeof(knob.name), "%s", name != nullptr ? name : "");
    knob.value = value;
    for (int i = 0; i < gEffectCount; ++i)
    {
        gEffects[i]->knobs.parameterKnobs[index] = knob;
        gEffects[i]->values[index] = value;
    }
}

// Reads the last effect in the list and returns -1 when none is live or the index is outside its
// parameter count.
FAKEVST2_EXPORT float fakevst2_parameter_value(int index)
{
    const std::lock_guard<std::mutex> lock(gLock);
    if (gEffectCount == 0 || index < 0 || index >= gEffects[gEffectCount - 1]->knobs.parameters)
        return -1.0F;
    return gEffects[gEffectCount - 1]->values[index];
}

// No lock is taken, so this can be switched while the host is processing.
FAKEVST2_EXPORT void fakevst2_set_quiet(int quiet)
{
    gQuiet = quiet;
}

FAKEVST2_EXPORT void fakevst2_set_raise_in_process(int mask)
{
    gRaise = mask;
}

FAKEVST2_EXPORT void fakevst2_set_automate(int index, float value)
{
    gAutomateIndex = index;
    gAutomateValue = value;
}

// Uses the newest effect's host callback and always journals, since quiet is passed as false; with
// no live effect it answers 0.
FAKEVST2_EXPORT VstIntPtr fakevst2_call_host(int withEffect, int32_t opcode, int32_t index, VstIntPtr value, void* ptr,
                                             float opt)
{
    FakeEffect* self = gNewest.load();
    if (self == nullptr)
        return 0;
    try
    {
        return CallHost(*self, withEffect != 0, opcode, index, value, ptr, opt, false);
    }
    catch (...)
    {
        return 0;
    }
}

FAKEVST2_EXPORT int fakevst2_live_effects()
{
    const std::lock_guard<std::mutex> lock(gLock);
    return gEffectCount;
}

// Read without gLock through gNewest, so the pointer is only good while that effect stays open.
FAKEVST2_EXPORT AEffect* fakevst2_newest_effect()
{
    FakeEffect* self = gNewest.load();
    return self == nullptr ? nullptr : &self->effect;
}

// Answers 0 until a non-quiet audioMasterGetTime has returned time info, or when time is null.
FAKEVST2_EXPORT int fakevst2_last_time(VstTimeInfo* time)
{
    const std::lock_guard<std::mutex> lock(gLock);
    if (!gHaveLastTime || time == nullptr)
        return 0;
    *time = gLastTime;
    return 1;
}
