/*
 * Logs a diagnostic pass over an opened VST2 effect. VST2PlatformCheck reports the build's type
 * sizes, and VST2CheckSequence runs VST2GatherProperties and then VST2CheckProcessing. Both of
 * those reach the plug-in only through Call and Text, so an effect without a dispatcher answers 0
 * to every query, and its texts come back empty. The module argument is not used.
 */
#include "Tessel/src/vst2/VST2CheckSequence.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "log/CLog.h"

using namespace Velmaro::Vst2;

namespace
{
constexpr const char* kCategory = "init";
constexpr VstInt32 kCheckFrames = 512;
constexpr int kCheckBlocks = 5;

// Every dispatcher call goes through here with opt fixed at 0. With no dispatcher each answer
// reads as 0, which the program loop treats as an unnamed program and CanDoWord as "don't know".
VstIntPtr Call(AEffect* effect, VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr)
{
    return effect->dispatcher != nullptr ? effect->dispatcher(effect, opcode, index, value, ptr, 0.f) : 0;
}

// A text the plug-in writes into a zeroed 256-byte buffer, up to the first zero inside it.
std::string Text(AEffect* effect, VstInt32 opcode, VstInt32 index = 0, VstIntPtr* answer = nullptr)
{
    char buffer[256] = {};
    const VstIntPtr result = Call(effect, opcode, index, 0, buffer);
    if (answer != nullptr)
        *answer = result;
    // strnlen caps the length at the buffer size, so a plug-in that fills all 256 bytes without a
    // terminating zero still gives a 256-character string rather than a read past the buffer.
    return std::string(buffer, strnlen(buffer, sizeof(buffer)));
}

const char* CanDoWord(VstIntPtr answer)
{
    switch (answer)
    {
    case -1:
        return "definitely not!";
    case 0:
        return "don't know";
    case 1:
        return "yes";
    default:
        return "?????";
    }
}
}

bool VST2PlatformCheck()
{
    CLog::Log(kCategory, CLog::kDebug, "*** This is a 64 Bit Build! ***");
    CLog::Log(kCategory, CLog::kDebug, "VstIntPtr = ", sizeof(VstIntPtr), " Bytes, VstInt32 = ", sizeof(VstInt32),
              " Bytes, Pointer = ", sizeof(void*), " Bytes, AEffect = ", sizeof(AEffect), " Bytes");
    // The check holds only when VstIntPtr is exactly pointer-sized (8 bytes on a build with 8-byte
    // pointers) and VstInt32 is 4 bytes; the log line above is written whatever the result.
    return sizeof(VstIntPtr) == sizeof(void*) && sizeof(VstInt32) == 4;
}

void VST2CheckSequence(Velmaro::Platform::DynamicLibrary& /*module*/, AEffect* effect)
{
    // A null effect logs nothing at all, not even the start line.
    if (effect == nullptr)
        return;
    CLog::Log(kCategory, CLog::kDebug, "HOST> Init check sequence...");
    VST2GatherProperties(effect);
    VST2CheckProcessing(effect);
    CLog::Log(kCategory, CLog::kDebug, "HOST> Done...");
}

void VST2GatherProperties(AEffect* effect)
{
    CLog::Log(kCategory, CLog::kDebug, "HOST> Gathering properties...");
    CLog::Log(kCategory, CLog::kDebug, "Name = ", Text(effect, effGetEffectName));
    CLog::Log(kCategory, CLog::kDebug, "Vendor = ", Text(effect, effGetVendorString));
    CLog::Log(kCategory, CLog::kDebug, "Product = ", Text(effect, effGetProductString));
    CLog::Log(kCategory, CLog::kDebug, "numPrograms = ", effect->numPrograms);
    CLog::Log(kCategory, CLog::kDebug, "numParams = ", effect->numParams);
    CLog::Log(kCategory, CLog::kDebug, "numInputs = ", effect->numInputs);
    CLog::Log(kCategory, CLog::kDebug, "numOutputs = ", effect->numOutputs);

    // A zero or negative numPrograms runs no iterations; the same holds for numParams below.
    for (VstInt32 i = 0; i < effect->numPrograms; ++i)
    {
        VstIntPtr answer = 0;
        std::string name = Text(effect, effGetProgramNameIndexed, i, &answer);
        // Only when the indexed query answers 0 is the program switched, so after this loop the
        // plug-in may be left on the last program that needed this fallback.
        if (answer == 0)
        {
            // The plug-in cannot name a program it has not selected.
            Call(effect, effSetProgram, 0, i);
            name = Text(effect, effGetProgramName);
        }
        CLog::Log(kCategory, CLog::kDebug, "Program ", i, ": ", name);
    }
    CLog::Log(kCategory, CLog::kDebug, "Iterate Program OK");

    for (VstInt32 j = 0; j < effect->numParams; ++j)
    {
        const std::string name = Text(effect, effGetParamName, j);
        const std::string label = Text(effect, effGetParamLabel, j);
        const std::string display = Text(effect, effGetParamDisplay, j);
        // A plug-in without getParameter is logged with value 0.
        const float value = effect->getParameter != nullptr ? effect->getParameter(effect, j) : 0.f;
        CLog::Log(kCategory, CLog::kDebug, "Param ", j, ": ", name, "[", display, ",", label, "] normalized = ", value);
    }
    CLog::Log(kCategory, CLog::kDebug, "Iterate parameters OK");

    for (const char* capability : {"receiveVstEvents", "receiveVstMidiEvent", "midiProgramNames"})
    {
        CLog::Log(kCategory, CLog::kDebug, "Can do ", capability);
        // The capability goes through a writable copy because the dispatcher takes a non-const
        // pointer, and a string literal must not be handed over as writable.
        std::string text = capability;
        const VstIntPtr answer = Call(effect, effCanDo, 0, 0, text.data());
        CLog::Log(kCategory, CLog::kDebug, CanDoWord(answer));
        CLog::Log(kCategory, CLog::kDebug, "");
    }
    CLog::Log(kCategory, CLog::kDebug, "Can-Do OK");
}

void VST2CheckProcessing(AEffect* effect)
{
    // Negative channel counts clamp to zero, so no samples are allocated for them.
    const size_t inputs = effect->numInputs > 0 ? static_cast<size_t>(effect->numInputs) : 0;
    const size_t outputs = effect->numOutputs > 0 ? static_cast<size_t>(effect->numOutputs) : 0;
    std::vector<float> inputSamples(inputs * kCheckFrames, 0.f);
    std::vector<float> outputSamples(outputs * kCheckFrames, 0.f);
    // Never a null array, even for no channels.
    std::vector<float*> inputPointers(std::max<size_t>(inputs, 1), nullptr);
    std::vector<float*> outputPointers(std::max<size_t>(outputs, 1), nullptr);
    // Channel c starts c*512 samples into the block, for example channel 2 at sample 1024; with
    // zero channels the single pointer stays null.
    for (size_t c = 0; c < inputs; ++c)
        inputPointers[c] = inputSamples.data() + c * kCheckFrames;
    for (size_t c = 0; c < outputs; ++c)
        outputPointers[c] = outputSamples.data() + c * kCheckFrames;

    CLog::Log(kCategory, CLog::kDebug, "HOST> Resume effect...");
    // Mains on (value 1) comes before any block and mains off (value 0) after the last. The
    // outputs are never inspected: the pass only shows the calls return.
    Call(effect, effMainsChanged, 0, 1);
    for (int block = 0; block < kCheckBlocks; ++block)
    {
        CLog::Log(kCategory, CLog::kDebug, "HOST> Process Replacing...");
        // Without processReplacing the block is skipped, but its log line is still written.
        if (effect->processReplacing != nullptr)
            effect->processReplacing(effect, inputPointers.data(), outputPointers.data(), kCheckFrames);
    }
    CLog::Log(kCategory, CLog::kDebug, "HOST> Suspend effect...");
    Call(effect, effMainsChanged, 0, 0);
}
