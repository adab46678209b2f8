// An engine module that records what it receives in a block and writes scripted output.

#include "RecordingEngineControl.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>

namespace RecordingEngine
{
namespace
{
using namespace Velmaro::Processor;

Control gDefaultControl;
// Same scheme as the test engine: all reads and records go through this pointer, which starts at
// the module's own default block.
Control* gControl = &gDefaultControl;

class Processor final : public IProcessor
{
public:
    // The count is fixed at kParamCount; SetParameter and GetParameterInfo accept only the indices
    // below it.
    Processor() { mInfo.mParameterNumber = kParamCount; }

    const ProcessorInfo* GetInfo() override { return &mInfo; }
    bool Initialize(IProcessorHandler*) override { return true; }
    bool Terminate() override { return true; }
    bool SetUpProcessing(float* sampleRate) override
    {
        gControl->mSetUpRate = sampleRate ? *sampleRate : 0.0f;
        return true;
    }
    bool SetState(const void*, std::uint64_t) override { return false; }
    bool GetState(void*, std::uint64_t*) override { return false; }
    bool Reserved(void*) override { return false; }
    bool SetParameter(std::uint32_t index, float) override { return index < kParamCount; }
    bool GetParameterInfo(std::uint32_t index, ParameterInfo* info) override
    {
        if (index >= kParamCount || !info)
            return false;
        // snprintf keeps the name inside the buffer and always terminates it.
        std::snprintf(info->mName, sizeof(info->mName), "%s", kParamNames[index]);
        info->mValuesNb = 0;
        return true;
    }

    bool Process(VelmaroProcessData* data) override
    {
        Control& c = *gControl;
        ++c.mProcessCalls;
        if (c.mProcessThrows)
            throw std::runtime_error("recording engine failure");
        c.mSampleRate = data->mSampleRate;
        c.mTempo = data->mTempo;
        c.mNumSamples = data->mNumSamples;
        c.mNumOutputs = data->mNumOutputs;
        // Reset for each block. Only the first two channel pointers are looked at, whatever
        // mNumOutputs says, and each non-null one is filled with mOutputValue for mNumSamples
        // samples.
        c.mChannelPointers = 0;
        for (int i = 0; i < 2 && data->mOutputs; ++i)
        {
            if (data->mOutputs[i])
            {
                ++c.mChannelPointers;
                std::fill(data->mOutputs[i], data->mOutputs[i] + data->mNumSamples, c.mOutputValue);
            }
        }
        c.mParamCount = data->mParamInputCount;
        // The full count is kept, but at most kMaxRecorded packets are copied.
        std::copy(data->mParamInputs, data->mParamInputs + std::min<std::uint32_t>(c.mParamCount, kMaxRecorded),
                  c.mParams);
        c.mMidiCount = data->mMidiInputCount;
        if (data->mMidiInputs)
            std::copy(data->mMidiInputs, data->mMidiInputs + std::min<std::uint32_t>(c.mMidiCount, kMaxRecorded),
                      c.mMidi);
        c.mMessageCount = data->mMessageInputCount;
        // At most eight messages are recorded, each with its id, its full size and at most its
        // first 16 bytes. A 40-byte message records size 40 and 16 bytes.
        for (std::uint32_t i = 0; i < c.mMessageCount && i < 8; ++i)
        {
            const MessagePacket& m = data->mMessageInputs[i];
            c.mMessageIds[i] = m.mId;
            c.mMessageSizes[i] = m.mSize;
            if (m.mData)
                std::memcpy(c.mMessageBytes[i], m.mData, std::min<std::uint64_t>(m.mSize, 16));
        }

        data->mParamOutputCount = c.mParamOutputCount;
        data->mParamOutputs = c.mParamOutputs;
        // Messages are written only when the host supplied an output buffer. The parameter outputs
        // point into the control block.
        if (data->mMessageOutputs)
        {
            std::copy(c.mMessageOutputs, c.mMessageOutputs + c.mMessageOutputCount, data->mMessageOutputs);
            data->mMessageOutputCount = c.mMessageOutputCount;
        }
        return true;
    }

private:
    ProcessorInfo mInfo;
};

class Factory final : public IProcessorFactory
{
public:
    // nothrow new answers null instead of throwing when allocation fails.
    IProcessor* CreateProcessor() override { return new (std::nothrow) Processor(); }
};
}
}

extern "C" __attribute__((visibility("default"))) void SetRecordingEngineControl(RecordingEngine::Control* control)
{
    // Null returns the module to its default block.
    RecordingEngine::gControl = control ? control : &RecordingEngine::gDefaultControl;
}

extern "C" __attribute__((visibility("default"))) Velmaro::Processor::IProcessorFactory* GetProcessorFactory()
{
    // The factory is made the same way, so it too comes back null rather than throwing when
    // allocation fails.
    return new (std::nothrow) RecordingEngine::Factory();
}
