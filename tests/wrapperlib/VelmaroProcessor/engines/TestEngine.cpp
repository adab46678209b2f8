// A scriptable engine module for the loader's tests: it does what its Control block says and records
// every call.

#include "TestEngineControl.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace TestEngine
{
namespace
{

using namespace Velmaro::Processor;

Control gDefaultControl;
// Every method reads its settings and writes its records through this pointer. It starts at the
// module's own block, so the module runs with defaults until a test hands in its block.
Control* gControl = &gDefaultControl;

class Processor final : public IProcessor
{
public:
    Processor() { ++gControl->mProcessorsCreated; }
    ~Processor() override
    {
        ++gControl->mProcessorsDestroyed;
        // Both destructors draw from the one mDestroyEvents counter. If the processor goes before
        // the factory, its stamp is 1 and the factory's is 2, which lets a test check the order.
        gControl->mProcessorDestroyedAt = ++gControl->mDestroyEvents;
    }

    const ProcessorInfo* GetInfo() override
    {
        // The parameter count is read on each call, so a test can change it between calls.
        mInfo.mParameterNumber = gControl->mParameterNumber;
        mInfo.mReserved0 = 7;
        mInfo.mReserved1 = 9;
        return &mInfo;
    }

    bool Process(VelmaroProcessData* data) override
    {
        // Counted before the throw, so a failing call still shows in the records.
        ++gControl->mProcessCalls;
        if (gControl->mProcessThrows)
            throw std::runtime_error("test engine process failure");
        if (!data)
            return false;
        gControl->mLastProcessSamples = data->mNumSamples;

        data->mParamOutputCount = gControl->mParamOutputCount;
        // The outputs point into the control block, so they stay valid after the call for as long
        // as the test's block does.
        data->mParamOutputs = gControl->mParamOutputs;
        if (data->mMessageOutputs)
        {
            // Only as many entries as kMessageOutputCapacity are copied, but the scripted count is
            // reported. With a count above the capacity, the host is told of more messages than
            // were written.
            const std::uint32_t written = std::min(gControl->mMessageOutputCount, kMessageOutputCapacity);
            std::copy(gControl->mMessageOutputs, gControl->mMessageOutputs + written, data->mMessageOutputs);
            data->mMessageOutputCount = gControl->mMessageOutputCount;
        }
        return true;
    }

    bool SetUpProcessing(float* sampleRate) override
    {
        ++gControl->mSetUpCalls;
        gControl->mLastSampleRate = sampleRate ? *sampleRate : -1.0f;
        return !gControl->mRefuseSetUp;
    }

    bool Initialize(IProcessorHandler* handler) override
    {
        ++gControl->mInitializeCalls;
        gControl->mLastHandler = handler;
        if (gControl->mThrowInInitialize)
            throw std::runtime_error("test engine initialize failure");
        if (handler && gControl->mLogText[0] != '\0')
            handler->Log(gControl->mLogText, gControl->mLogType);
        if (handler && gControl->mDumpBytes)
            handler->DumpData(gControl->mDumpBytes, gControl->mDumpCount);
        return !gControl->mRefuseInitialize;
    }

    bool Terminate() override
    {
        ++gControl->mTerminateCalls;
        // Counts down: with mRefuseTerminate at 2, the first two calls fail and the third
        // succeeds.
        if (gControl->mRefuseTerminate > 0)
        {
            --gControl->mRefuseTerminate;
            return false;
        }
        if (gControl->mSequence)
            gControl->mTerminatedAt = ++*gControl->mSequence;
        return true;
    }

    bool SetState(const void*, std::uint64_t) override { return true; }
    bool GetState(void*, std::uint64_t*) override { return true; }
    bool Reserved(void*) override { return true; }

    bool SetParameter(std::uint32_t index, float value) override
    {
        // The post-increment gives this call's slot. Every call is counted, but past kMaxRecorded
        // only the count grows, so the 65th call is counted and not stored.
        const int n = gControl->mSetParameterCalls++;
        if (n < kMaxRecorded)
            gControl->mSetParameters[n] = RecordedParameter{index, value};
        return !gControl->mRefuseSetParameter;
    }

    bool GetParameterInfo(std::uint32_t index, ParameterInfo* info) override
    {
        if (!info || static_cast<int>(index) == gControl->mRefuseParameterInfoAt || index >= kMaxParams)
            return false;
        std::memcpy(info->mName, gControl->mParamNames[index], sizeof(info->mName));
        // A name that fills the whole buffer loses its last character, so it still ends in a
        // terminator.
        info->mName[sizeof(info->mName) - 1] = '\0';
        info->mValuesNb = gControl->mParamValuesNb[index];
        return true;
    }

private:
    ProcessorInfo mInfo;
};

class Factory final : public IProcessorFactory
{
public:
    Factory()
    {
        ++gControl->mFactoriesCreated;
        // The strings are copied now, so changing the control later does not change a factory
        // already made.
        std::memcpy(mVersion, gControl->mVersion, sizeof(mVersion));
        std::memcpy(mVendor, gControl->mVendor, sizeof(mVendor));
        std::memcpy(mName, gControl->mName, sizeof(mName));
    }
    ~Factory() override
    {
        ++gControl->mFactoriesDestroyed;
        gControl->mFactoryDestroyedAt = ++gControl->mDestroyEvents;
    }

    IProcessor* CreateProcessor() override
    {
        if (gControl->mCreateThrows)
            throw std::runtime_error("test engine create failure");
        if (gControl->mCreateReturnsNull)
            return nullptr;
        return new Processor();
    }
};

} // namespace
} // namespace TestEngine

extern "C" __attribute__((visibility("default"))) void SetTestEngineControl(TestEngine::Control* control)
{
    // A null pointer puts the module back on its own default block.
    TestEngine::gControl = control ? control : &TestEngine::gDefaultControl;
}

extern "C" __attribute__((visibility("default"))) Velmaro::Processor::IProcessorFactory* GetProcessorFactory()
{
    // The throw is checked before the null return, so with both set the export throws.
    if (TestEngine::gControl->mExportThrows)
        throw std::runtime_error("test engine export failure");
    if (TestEngine::gControl->mExportReturnsNull)
        return nullptr;
    return new TestEngine::Factory();
}
