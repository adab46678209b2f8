// Control block of the recording engine: a module that keeps a copy of what it received in its last
// block and writes scripted output. The test owns the block and hands its address to the module
// through the export "SetRecordingEngineControl".
#pragma once

#include <cstdint>

#include "wrapperlib/src/VelmaroProcessor/IProcessor.h"

namespace RecordingEngine
{
using Velmaro::Processor::MessagePacket;
using Velmaro::Processor::ParameterPacket;
using Velmaro::Processor::VelmaroMIDIPacket;

// Engine parameters, in index order.
constexpr const char* kParamNames[] = {"A", "B", "C", "Out", "Msg", "In"};
constexpr int kParamCount = 6;
constexpr int kMaxRecorded = 64;

struct Control
{
    // ---- settings
    bool mProcessThrows = false;
    // Written into every output channel the block has.
    float mOutputValue = 0.25f;
    // Written as output of every block.
    std::uint32_t mParamOutputCount = 0;
    ParameterPacket mParamOutputs[8];
    std::uint32_t mMessageOutputCount = 0;
    MessagePacket mMessageOutputs[8];

    // ---- records of the last block
    int mProcessCalls = 0;
    float mSampleRate = 0.0f;
    float mTempo = 0.0f;
    std::uint32_t mNumSamples = 0;
    std::uint32_t mNumOutputs = 0;
    int mChannelPointers = 0;
    std::uint32_t mParamCount = 0;
    ParameterPacket mParams[kMaxRecorded];
    std::uint32_t mMidiCount = 0;
    VelmaroMIDIPacket mMidi[kMaxRecorded];
    std::uint32_t mMessageCount = 0;
    std::int32_t mMessageIds[8] = {};
    std::uint64_t mMessageSizes[8] = {};
    std::uint8_t mMessageBytes[8][16] = {};
    // Sample rate given by SetUpProcessing.
    float mSetUpRate = 0.0f;
};

typedef void (*SetControlFunction)(Control*);
constexpr const char* kSetControlName = "SetRecordingEngineControl";
}
