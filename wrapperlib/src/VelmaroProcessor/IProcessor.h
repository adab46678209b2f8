// Binary interface between the plug-in and a sound-engine module.
//
// Both sides are built separately (the plug-in, our demo engine, third-party engines) and meet only
// through this header: keep it free of every other project header, and never change a layout or the
// order of a virtual function. The static_asserts at the end pin the layouts on this platform.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Velmaro
{
namespace Processor
{

// Name of the function an engine module exports with C linkage: IProcessorFactory* GetProcessorFactory().
constexpr const char* kGetProcessorFactoryName = "GetProcessorFactory";

constexpr std::size_t kTextSize = 256;

// Fixed capacities of the arrays the plug-in hands the engine for its MIDI and message output.
constexpr std::uint32_t kMidiOutputCapacity = 256;
constexpr std::uint32_t kMessageOutputCapacity = 256;

// Values of IProcessorHandler::Log's type argument; anything else is an ordinary line.
constexpr std::int32_t kLogWarning = 1;
constexpr std::int32_t kLogError = 2;

// Top bit of an output packet's index: the index is then an internal parameter id of the plug-in
// instead of an engine parameter index.
constexpr std::uint32_t kInternalParamIdFlag = 0x80000000u;

struct ProcessorInfo
{
    std::int32_t mParameterNumber = 0;
    // Copied along by the plug-in, never read.
    std::int32_t mReserved0 = 0;
    std::int32_t mReserved1 = 0;
};

struct ParameterInfo
{
    char mName[kTextSize] = {};
    float mReserved0 = 0.0f;
    float mReserved1 = 1.0f;
    // Number of discrete engine values, 0 for a continuous parameter.
    std::int32_t mValuesNb = 0;
    std::uint32_t mReserved2 = 0;
    std::int32_t mReserved3 = 1;
    std::uint64_t mReserved4 = 0;
};

struct ParameterPacket
{
    // Engine parameter index; on output also an internal parameter id (kInternalParamIdFlag set).
    std::int32_t mIndex = -1;
    std::int32_t mSampleOffset = 0;
    float mValue = 0.0f;
};

struct MessagePacket
{
    std::int32_t mId = -1;
    std::uint64_t mSize = 0;
    const std::uint8_t* mData = nullptr;
};

struct VelmaroMIDIPacket
{
    std::uint8_t mStatus = 0;
    std::uint8_t mData1 = 0;
    std::uint8_t mData2 = 0;
    std::uint8_t mPadding = 0;
    std::int32_t mSampleOffset = 0;
    std::uint64_t mByteCount = 0;
};

// One block's data. The plug-in fills everything except the output side: the engine writes its MIDI and
// message output into the plug-in's arrays (capacities above) and points the parameter output at an
// array of its own, which must stay valid until its next Process call.
struct VelmaroProcessData
{
    float mSampleRate = 44100.0f;
    float mTempo = 120.0f;
    float** mOutputs = nullptr; // at most 2 channel pointers, whatever mNumOutputs says
    float** mInputs = nullptr;
    std::uint32_t mNumInputs = 0;
    std::uint32_t mNumOutputs = 0;
    std::uint32_t mNumSamples = 0;
    std::uint32_t mPadding = 0;

    std::uint32_t mMidiInputCount = 0;
    VelmaroMIDIPacket* mMidiInputs = nullptr;
    std::uint32_t mParamInputCount = 0;
    ParameterPacket* mParamInputs = nullptr;
    std::uint32_t mMessageInputCount = 0;
    MessagePacket* mMessageInputs = nullptr;

    std::uint32_t mMidiOutputCount = 0;
    VelmaroMIDIPacket* mMidiOutputs = nullptr;
    std::uint32_t mParamOutputCount = 0;
    ParameterPacket* mParamOutputs = nullptr;
    std::uint32_t mMessageOutputCount = 0;
    MessagePacket* mMessageOutputs = nullptr;
};

// Implemented by the plug-in; the engine may call it from any thread and must not destroy it.
class IProcessorHandler
{
public:
    virtual void Log(const char* text, std::int32_t type) = 0;
    virtual void DumpData(const void* data, std::uint64_t size) = 0;
    virtual ~IProcessorHandler() {}
};

// Implemented by the engine; the object belongs to whoever created it through the factory.
class IProcessor
{
public:
    virtual const ProcessorInfo* GetInfo() = 0;
    // The answer carries no meaning for the plug-in.
    virtual bool Process(VelmaroProcessData* data) = 0;
    virtual bool SetUpProcessing(float* sampleRate) = 0;
    virtual bool Initialize(IProcessorHandler* handler) = 0;
    virtual bool Terminate() = 0;
    // The plug-in never calls the next three; they keep their place in the table.
    virtual bool SetState(const void* data, std::uint64_t size) = 0;
    virtual bool GetState(void* data, std::uint64_t* size) = 0;
    virtual bool Reserved(void* data) = 0;
    virtual bool SetParameter(std::uint32_t index, float value) = 0;
    virtual bool GetParameterInfo(std::uint32_t index, ParameterInfo* info) = 0;
    virtual ~IProcessor() {}
};

// Created by the engine module's export and owned by the caller afterwards. The three texts are
// NUL-terminated.
class IProcessorFactory
{
public:
    virtual IProcessor* CreateProcessor() = 0;
    virtual ~IProcessorFactory() {}

    char mVersion[kTextSize] = {};
    char mVendor[kTextSize] = {};
    char mName[kTextSize] = {};
};

typedef IProcessorFactory* (*GetProcessorFactoryFunction)();

static_assert(sizeof(void*) == 8, "the engine interface is laid out for 64-bit modules");

static_assert(sizeof(ProcessorInfo) == 12, "ProcessorInfo layout");

static_assert(sizeof(ParameterInfo) == 288, "ParameterInfo layout");
static_assert(offsetof(ParameterInfo, mName) == 0, "ParameterInfo layout");
static_assert(offsetof(ParameterInfo, mReserved0) == 256, "ParameterInfo layout");
static_assert(offsetof(ParameterInfo, mReserved1) == 260, "ParameterInfo layout");
static_assert(offsetof(ParameterInfo, mValuesNb) == 264, "ParameterInfo layout");
static_assert(offsetof(ParameterInfo, mReserved2) == 268, "ParameterInfo layout");
static_assert(offsetof(ParameterInfo, mReserved3) == 272, "ParameterInfo layout");
static_assert(offsetof(ParameterInfo, mReserved4) == 280, "ParameterInfo layout");

static_assert(sizeof(ParameterPacket) == 12, "ParameterPacket layout");
static_assert(offsetof(ParameterPacket, mSampleOffset) == 4, "ParameterPacket layout");
static_assert(offsetof(ParameterPacket, mValue) == 8, "ParameterPacket layout");

static_assert(sizeof(MessagePacket) == 24, "MessagePacket layout");
static_assert(offsetof(MessagePacket, mSize) == 8, "MessagePacket layout");
static_assert(offsetof(MessagePacket, mData) == 16, "MessagePacket layout");

static_assert(sizeof(VelmaroMIDIPacket) == 16, "VelmaroMIDIPacket layout");
static_assert(offsetof(VelmaroMIDIPacket, mData1) == 1, "VelmaroMIDIPacket layout");
static_assert(offsetof(VelmaroMIDIPacket, mData2) == 2, "VelmaroMIDIPacket layout");
static_assert(offsetof(VelmaroMIDIPacket, mSampleOffset) == 4, "VelmaroMIDIPacket layout");
static_assert(offsetof(VelmaroMIDIPacket, mByteCount) == 8, "VelmaroMIDIPacket layout");

static_assert(sizeof(VelmaroProcessData) == 136, "VelmaroProcessData layout");
static_assert(offsetof(VelmaroProcessData, mTempo) == 4, "VelmaroProcessData layout");
static_assert(offsetof(VelmaroProcessData, mOutputs) == 8, "VelmaroProcessData layout");
static_assert(offsetof(VelmaroProcessData, mInputs) == 16, "VelmaroProcessData layout");
static_assert(offsetof(VelmaroProcessData, mNumInputs) == 24, "VelmaroProcessData layout");
static_assert(offsetof(VelmaroProcessData, mNumOutputs) == 28, "VelmaroProcessData layout");
static_assert(offsetof(VelmaroProcessData, mNumSamples) == 32, "VelmaroProcessData layout");
static_assert(offsetof(VelmaroProcessData, mMidiInputCount) == 40, "VelmaroProcessData layout");
static_assert(offsetof(VelmaroProcessData, mMidiInputs) == 48, "VelmaroProcessData layout");
static_assert(offsetof(VelmaroProcessData, mParamInputCount) == 56, "VelmaroProcessData layout");
static_assert(offsetof(VelmaroProcessData, mParamInputs) == 64, "VelmaroProcessData layout");
static_assert(offsetof(VelmaroProcessData, mMessageInputCount) == 72, "VelmaroProcessData layout");
static_assert(offsetof(VelmaroProcessData, mMessageInputs) == 80, "VelmaroProcessData layout");
static_assert(offsetof(VelmaroProcessData, mMidiOutputCount) == 88, "VelmaroProcessData layout");
static_assert(offsetof(VelmaroProcessData, mMidiOutputs) == 96, "VelmaroProcessData layout");
static_assert(offsetof(VelmaroProcessData, mParamOutputCount) == 104, "VelmaroProcessData layout");
static_assert(offsetof(VelmaroProcessData, mParamOutputs) == 112, "VelmaroProcessData layout");
static_assert(offsetof(VelmaroProcessData, mMessageOutputCount) == 120, "VelmaroProcessData layout");
static_assert(offsetof(VelmaroProcessData, mMessageOutputs) == 128, "VelmaroProcessData layout");

// The factory is polymorphic, so offsetof is only conditionally supported; g++ gives the Itanium
// layout (table pointer first), which is what both sides rely on.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(sizeof(IProcessorFactory) == 8 + 3 * kTextSize, "IProcessorFactory layout");
static_assert(offsetof(IProcessorFactory, mVersion) == 8, "IProcessorFactory layout");
static_assert(offsetof(IProcessorFactory, mVendor) == 264, "IProcessorFactory layout");
static_assert(offsetof(IProcessorFactory, mName) == 520, "IProcessorFactory layout");
#pragma GCC diagnostic pop

} // namespace Processor
} // namespace Velmaro
