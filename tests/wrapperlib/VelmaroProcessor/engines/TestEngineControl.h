// Control block of the test engine module. The test owns it and hands its address to the module through
// the module's extra export "SetTestEngineControl" before the loader under test opens the same file;
// the module then follows the settings and records what the loader does to it. Everything lives in the
// test, so the records survive the module being unloaded.
#pragma once

#include "wrapperlib/src/VelmaroProcessor/IProcessor.h"

#include <cstdint>

namespace TestEngine
{

using Velmaro::Processor::MessagePacket;
using Velmaro::Processor::ParameterPacket;

constexpr int kMaxParams = 64;
constexpr int kMaxRecorded = 64;
constexpr int kMaxScripted = 300;

struct RecordedParameter
{
    std::uint32_t mIndex;
    float mValue;
};

struct Control
{
    // ---- settings
    bool mExportReturnsNull = false;
    bool mExportThrows = false;
    bool mCreateReturnsNull = false;
    bool mCreateThrows = false;
    bool mRefuseInitialize = false;
    bool mThrowInInitialize = false;
    int mRefuseTerminate = 0; // number of Terminate calls refused before one succeeds
    bool mRefuseSetUp = false;
    int mRefuseParameterInfoAt = -1; // GetParameterInfo of this index fails
    bool mProcessThrows = false;
    bool mRefuseSetParameter = false;

    char mVersion[256] = "1.2.3";
    char mVendor[256] = "Test vendor";
    char mName[256] = "Test engine";

    std::int32_t mParameterNumber = 0;
    char mParamNames[kMaxParams][256] = {};
    std::int32_t mParamValuesNb[kMaxParams] = {};

    // Sent through the handler during Initialize when not empty.
    char mLogText[256] = {};
    std::int32_t mLogType = 0;
    const void* mDumpBytes = nullptr;
    std::uint64_t mDumpCount = 0;

    // Written into every processed block. mMessageOutputCount may exceed the plug-in's capacity: only
    // that many entries are written, but the count is reported as scripted.
    std::uint32_t mParamOutputCount = 0;
    ParameterPacket mParamOutputs[kMaxScripted];
    std::uint32_t mMessageOutputCount = 0;
    MessagePacket mMessageOutputs[kMaxScripted];

    // ---- records
    int mFactoriesCreated = 0;
    int mFactoriesDestroyed = 0;
    int mProcessorsCreated = 0;
    int mProcessorsDestroyed = 0;
    int mDestroyEvents = 0;      // counter shared by the two orders below
    int mFactoryDestroyedAt = 0; // value of mDestroyEvents when the factory went (1-based)
    int mProcessorDestroyedAt = 0;
    int mInitializeCalls = 0;
    Velmaro::Processor::IProcessorHandler* mLastHandler = nullptr;
    int mTerminateCalls = 0;
    // When set, shared by the controls of several engine copies to see the order across them.
    int* mSequence = nullptr;
    int mTerminatedAt = 0; // value of *mSequence at the last accepted Terminate
    int mSetUpCalls = 0;
    float mLastSampleRate = 0.0f;
    int mProcessCalls = 0;
    std::uint32_t mLastProcessSamples = 0;
    int mSetParameterCalls = 0;
    RecordedParameter mSetParameters[kMaxRecorded] = {};
};

typedef void (*SetControlFunction)(Control*);
constexpr const char* kSetControlName = "SetTestEngineControl";

} // namespace TestEngine
