// The demo engine module: the engine interface around DemoSynth, and the module's one export.

#include "DemoSynth.h"

#include "wrapperlib/src/VelmaroProcessor/IProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <new>

namespace Lumbra
{
namespace DemoEngine
{

using namespace Velmaro::Processor;

namespace
{

// snprintf with "%s" writes at most kTextSize - 1 characters and always terminates the buffer, so
// a longer text is cut short. The text is never read as a format, so a '%' in a name is copied as
// it is.
void CopyText(char (&target)[kTextSize], const char* text)
{
    std::snprintf(target, kTextSize, "%s", text);
}

// Parameters the engine reports (or receives as messages): a value set for them has no effect.
bool IsOutput(std::uint32_t index)
{
    // kNoteTuning and kSoundTag are listed here too: their data arrives as messages, so a value
    // set for their parameter slot is ignored.
    return index == kActiveVoices || index == kStatus || index == kNoteTuning || index == kOutputLevel ||
           index == kSoundTag;
}

// The processor the plug-in drives. One instance owns a DemoSynth and the scratch buffers it
// renders into. Process renders only after Initialize and SetUpProcessing have both succeeded.
// Terminate clears both flags, so Process goes silent again until both run once more.
class DemoProcessor final : public IProcessor
{
public:
    // Only the parameter count is filled in; the other info fields keep the values ProcessorInfo's
    // constructor gives them.
    DemoProcessor() { mInfo.mParameterNumber = kParamCount; }

    const ProcessorInfo* GetInfo() override { return &mInfo; }

    bool Initialize(IProcessorHandler* handler) override
    {
        mHandler = handler;
        // Defaults go into the store before the synth reset, because DemoSynth::Reset seeds its
        // sustain and all-notes-off edge detection from the stored values.
        mSynth.Params().Reset();
        mSynth.Reset();
        // The -1 sentinels never match a real count or peak, so the first block after Initialize
        // reports both outputs.
        mReportedVoices = -1;
        mReportedLevel = -1.0f;
        mLevelDue = false;
        std::fill(std::begin(mSoundTag), std::end(mSoundTag), std::uint8_t{0});
        mSoundTagDue = false;
        mInitialized = true;
        Log(0, "demo engine initialized, %d parameters, %d voices", static_cast<int>(kParamCount), kMaxVoices);
        return true;
    }

    bool Terminate() override
    {
        mSynth.Reset();
        mInitialized = false;
        mSetUp = false;
        // With no handler, Log drops every line until Initialize supplies one again.
        mHandler = nullptr;
        return true;
    }

    bool SetUpProcessing(float* sampleRate) override
    {
        // The negated form also rejects a NaN or infinite rate, since isfinite fails before the
        // bounds are checked.
        if (!sampleRate || !std::isfinite(*sampleRate) || *sampleRate < 8000.0f || *sampleRate > 768000.0f)
        {
            Log(kLogError, "demo engine refuses sample rate %g", sampleRate ? static_cast<double>(*sampleRate) : 0.0);
            return false;
        }
        // SetSampleRate resets the synth, so any sounding voices are dropped.
        mSynth.SetSampleRate(*sampleRate);
        // At 48000 Hz this gives 48000 / 50 = 960 samples per report, the field's default. At the
        // 8000 Hz minimum it is still 160.
        mLevelPeriod = static_cast<std::uint32_t>(*sampleRate / kLevelReportsPerSecond);
        mLevelSamples = 0;
        mLevelPeak = 0.0f;
        mSetUp = true;
        Log(0, "demo engine set up at %g Hz", static_cast<double>(*sampleRate));
        return true;
    }

    // The value goes straight into the synth's store, without ApplyParam. Render picks up sustain
    // and all-notes-off changes at its next call through FollowPedalAndPanic.
    bool SetParameter(std::uint32_t index, float value) override
    {
        if (index >= kParamCount)
            return false;
        // Output parameters take whatever value the plug-in holds for them, without effect.
        if (IsOutput(index))
            return true;
        // A NaN fails both comparisons, so it is refused along with values outside 0..1.
        if (!(value >= 0.0f && value <= 1.0f))
            return false;
        mSynth.Params().Set(index, value);
        return true;
    }

    bool GetParameterInfo(std::uint32_t index, ParameterInfo* info) override
    {
        if (index >= kParamCount || !info)
            return false;
        CopyText(info->mName, kParamSpecs[index].mName);
        info->mValuesNb = kParamSpecs[index].mValuesNb;
        return true;
    }

    // No state can be saved or restored; callers always get false.
    bool SetState(const void*, std::uint64_t) override { return false; }
    bool GetState(void*, std::uint64_t*) override { return false; }
    bool Reserved(void*) override { return false; }

    bool Process(VelmaroProcessData* data) override;

private:
    // printf-like: the compiler checks each call's arguments against its format.
    __attribute__((format(printf, 3, 4))) void Log(std::int32_t type, const char* format, ...)
    {
        // Lines sent before Initialize or after Terminate are dropped. Text past 255 characters is
        // cut by vsnprintf.
        if (!mHandler)
            return;
        char line[256];
        va_list args;
        va_start(args, format);
        std::vsnprintf(line, sizeof(line), format, args);
        va_end(args);
        mHandler->Log(line, type);
    }

    void ApplyParams(const VelmaroProcessData& data, std::uint32_t begin, std::uint32_t end, std::uint32_t last);
    void ApplyMessages(const VelmaroProcessData& data);
    void WriteOutputs(VelmaroProcessData& data, std::int32_t noteOnsBefore);
    void MeasureLevel(const float* left, const float* right, int count);

    static constexpr float kLevelReportsPerSecond = 50.0f;

    ProcessorInfo mInfo;
    IProcessorHandler* mHandler = nullptr;
    DemoSynth mSynth;
    bool mInitialized = false;
    bool mSetUp = false;
    int mReportedVoices = -1;
    // Two slots, because WriteOutputs writes at most two packets per block: voices and level. The
    // plug-in reads them through data.mParamOutputs, which points here until the next block.
    ParameterPacket mParamOutput[2];
    std::uint32_t mLevelPeriod = 960;
    std::uint32_t mLevelSamples = 0;
    float mLevelPeak = 0.0f;
    // Measured peaks are never negative, so this starting value makes the first completed period
    // differ and get reported.
    float mReportedLevel = -1.0f;
    bool mLevelDue = false;
    // Message data points into this copy, so it must outlive the block that sent it.
    DemoStatus mStatusMessage = {-1, 0};
    // The sound tag as last received; its bytes are also the output message's, copied before our next block.
    std::uint8_t mSoundTag[kSoundTagSize] = {};
    bool mSoundTagDue = false;
    // Scratch for one sub-block. Process never asks Render for more than DemoSynth::kControlBlock
    // samples at a time.
    float mLeft[DemoSynth::kControlBlock];
    float mRight[DemoSynth::kControlBlock];
};

std::uint32_t ClampOffset(std::int32_t offset, std::uint32_t last)
{
    // Negative offsets go to 0, and offsets past the block go to its last sample. For example,
    // with 128 samples (last 127), an offset of 300 becomes 127 and -5 becomes 0.
    return offset <= 0 ? 0u : std::min(static_cast<std::uint32_t>(offset), last);
}

// Parameter packets whose sample offset falls into [begin, end) take effect at begin.
void DemoProcessor::ApplyParams(const VelmaroProcessData& data, std::uint32_t begin, std::uint32_t end,
                                std::uint32_t last)
{
    // Every call scans all packets. In the timed case each sub-block repeats the scan, and only
    // packets inside [begin, end) act.
    for (std::uint32_t i = 0; i < data.mParamInputCount; ++i)
    {
        const ParameterPacket& packet = data.mParamInputs[i];
        const std::uint32_t offset = ClampOffset(packet.mSampleOffset, last);
        if (offset < begin || offset >= end)
            continue;
        const std::uint32_t index = static_cast<std::uint32_t>(packet.mIndex);
        // A value the plug-in could not map arrives as -1 and is dropped.
        if (index >= kParamCount || !(packet.mValue >= 0.0f && packet.mValue <= 1.0f))
            continue;
        if (IsOutput(index))
            continue;
        // ApplyParam, unlike a plain store, turns key parameters into note-ons and note-offs and
        // follows pedal and panic edges.
        mSynth.ApplyParam(index, packet.mValue);
    }
}

void DemoProcessor::ApplyMessages(const VelmaroProcessData& data)
{
    if (!data.mMessageInputs)
        return;
    for (std::uint32_t i = 0; i < data.mMessageInputCount; ++i)
    {
        const MessagePacket& message = data.mMessageInputs[i];
        // The size must match exactly. The bytes are copied into a local array of 128 floats, and
        // SetNoteTuning then clamps each entry.
        if (message.mId == kNoteTuning && message.mSize == kNoteTuningSize && message.mData)
        {
            float cents[128];
            std::memcpy(cents, message.mData, sizeof(cents));
            mSynth.SetNoteTuning(cents);
        }
        else if (message.mId == kSoundTag && message.mSize == kSoundTagSize && message.mData)
        {
            std::memcpy(mSoundTag, message.mData, sizeof(mSoundTag));
            // The due flag makes WriteOutputs echo the tag once. A later message before that block
            // replaces the bytes, and only the newest is sent.
            mSoundTagDue = true;
        }
    }
}

// The peak of every report period; a period of silence after silence is not reported again.
void DemoProcessor::MeasureLevel(const float* left, const float* right, int count)
{
    for (int i = 0; i < count; ++i)
    {
        // A null right channel measures the left alone. Peaks are held at 2.0 at most.
        const float peak = std::max(std::fabs(left[i]), right ? std::fabs(right[i]) : 0.0f);
        // NaN fails the comparison and is never taken.
        if (peak > mLevelPeak)
            mLevelPeak = std::min(peak, 2.0f);
        if (++mLevelSamples >= mLevelPeriod)
        {
            // The due flag stays set until WriteOutputs clears it, so a period that ends mid-block
            // is not lost. If two periods end before a write, the newer peak is the one reported.
            mLevelDue = mLevelDue || mLevelPeak != mReportedLevel;
            mReportedLevel = mLevelDue ? mLevelPeak : mReportedLevel;
            mLevelPeak = 0.0f;
            mLevelSamples = 0;
        }
    }
}

void DemoProcessor::WriteOutputs(VelmaroProcessData& data, std::int32_t noteOnsBefore)
{
    // Output packets are rebuilt for every block, and the count starts at zero.
    data.mParamOutputs = mParamOutput;
    data.mParamOutputCount = 0;
    const int voices = mSynth.ActiveVoices();
    if (voices != mReportedVoices)
    {
        ParameterPacket& packet = mParamOutput[data.mParamOutputCount++];
        packet = ParameterPacket();
        packet.mIndex = kActiveVoices;
        packet.mValue = static_cast<float>(voices);
        mReportedVoices = voices;
    }
    if (mLevelDue)
    {
        ParameterPacket& packet = mParamOutput[data.mParamOutputCount++];
        packet = ParameterPacket();
        packet.mIndex = kOutputLevel;
        packet.mValue = mReportedLevel;
        mLevelDue = false;
    }

    // The status goes out only when this block started a note. The plug-in must supply a message
    // array with room left; otherwise this block's status is skipped.
    if (mSynth.Status().mNoteOns != noteOnsBefore && data.mMessageOutputs &&
        data.mMessageOutputCount < kMessageOutputCapacity)
    {
        // The bytes stay ours; the plug-in copies them before our next block.
        mStatusMessage = mSynth.Status();
        MessagePacket& message = data.mMessageOutputs[data.mMessageOutputCount++];
        message.mId = kStatus;
        message.mSize = sizeof(mStatusMessage);
        message.mData = reinterpret_cast<const std::uint8_t*>(&mStatusMessage);
    }
    // What the engine now holds goes back, so the plug-in shows the tag the sound really carries.
    if (mSoundTagDue && data.mMessageOutputs && data.mMessageOutputCount < kMessageOutputCapacity)
    {
        MessagePacket& message = data.mMessageOutputs[data.mMessageOutputCount++];
        message.mId = kSoundTag;
        message.mSize = kSoundTagSize;
        message.mData = mSoundTag;
        mSoundTagDue = false;
    }
}

bool DemoProcessor::Process(VelmaroProcessData* data)
{
    if (!data)
        return false;

    // Up to two output channels are written; any further channels are left untouched.
    const std::uint32_t channels = data->mOutputs ? std::min(data->mNumOutputs, 2u) : 0u;
    float* out[2] = {nullptr, nullptr};
    for (std::uint32_t c = 0; c < channels; ++c)
        out[c] = data->mOutputs[c];

    const std::uint32_t samples = data->mNumSamples;
    // Before Initialize and SetUpProcessing, the given buffers are filled with silence and the
    // block reports failure.
    if (!mInitialized || !mSetUp)
    {
        for (std::uint32_t c = 0; c < channels; ++c)
            if (out[c])
                std::fill(out[c], out[c] + samples, 0.0f);
        return false;
    }

    // This is read before messages, parameters and MIDI are applied, so a note started by any of
    // them counts toward the status message.
    const std::int32_t noteOnsBefore = mSynth.Status().mNoteOns;
    ApplyMessages(*data);

    const std::uint32_t midiCount = data->mMidiInputs ? data->mMidiInputCount : 0u;
    const std::uint32_t paramCount = data->mParamInputs ? data->mParamInputCount : 0u;
    // The last sample index is 0 for an empty block, so clamped offsets stay at 0.
    const std::uint32_t last = samples > 0 ? samples - 1 : 0;

    // Most blocks carry changes at offset 0 only: then one pass applies them all.
    bool timedParams = false;
    for (std::uint32_t i = 0; i < paramCount; ++i)
        timedParams = timedParams || ClampOffset(data->mParamInputs[i].mSampleOffset, last) > 0;
    // Without timed packets, every offset clamps to 0. The end of samples + 1 keeps offset 0
    // inside the range, even when the block has no samples.
    if (!timedParams && paramCount > 0)
        ApplyParams(*data, 0, samples + 1, last);

    std::uint32_t midi = 0;
    std::uint32_t pos = 0;
    // The block is split at each MIDI event's offset and at least every kControlBlock samples.
    // Each pass handles due MIDI, applies its parameters, then renders up to the next split.
    do
    {
        // Events at or before pos are handled before the sub-block renders. Events sharing an
        // offset keep their input order.
        while (midi < midiCount && ClampOffset(data->mMidiInputs[midi].mSampleOffset, last) <= pos)
        {
            const VelmaroMIDIPacket& packet = data->mMidiInputs[midi++];
            mSynth.HandleMidi(packet.mStatus, packet.mData1, packet.mData2);
        }
        std::uint32_t end = std::min(samples, pos + DemoSynth::kControlBlock);
        if (midi < midiCount)
            end = std::min(end, ClampOffset(data->mMidiInputs[midi].mSampleOffset, last));
        if (timedParams)
            ApplyParams(*data, pos, std::max(end, pos + 1), last);
        // This happens only for a block of zero samples. By this point, every event at offset 0
        // has been handled.
        if (end <= pos)
            break;

        const int count = static_cast<int>(end - pos);
        // Render writes from the start of the scratch buffers, which are then copied to the output
        // at pos.
        mSynth.Render(mLeft, mRight, count);
        MeasureLevel(mLeft, mRight, count);
        if (channels == 1 && out[0])
        {
            // Centre pan gives the unpanned signal.
            for (int i = 0; i < count; ++i)
                out[0][pos + i] = (mLeft[i] + mRight[i]) * 0.70710678f;
        }
        else if (channels == 2)
        {
            if (out[0])
                std::memcpy(out[0] + pos, mLeft, sizeof(float) * count);
            if (out[1])
                std::memcpy(out[1] + pos, mRight, sizeof(float) * count);
        }
        pos = end;
    } while (pos < samples);

    // WriteOutputs runs after the whole block, so it sees the final voice count and any level
    // period that ended inside the block.
    WriteOutputs(*data, noteOnsBefore);
    return true;
}

// Creates processors; the three text fields describe this engine to the plug-in.
class DemoFactory final : public IProcessorFactory
{
public:
    DemoFactory()
    {
        CopyText(mVersion, "1.0.0");
        CopyText(mVendor, "Velmaro");
        CopyText(mName, "Lumbra demo engine");
    }

    // With nothrow, a failed allocation returns null instead of throwing across the module
    // boundary.
    IProcessor* CreateProcessor() override { return new (std::nothrow) DemoProcessor(); }
};

} // namespace
} // namespace DemoEngine
} // namespace Lumbra

// C linkage and default visibility keep this symbol loadable by name. It returns null if the
// factory cannot be allocated.
extern "C" __attribute__((visibility("default"))) Velmaro::Processor::IProcessorFactory* GetProcessorFactory()
{
    return new (std::nothrow) Lumbra::DemoEngine::DemoFactory();
}
