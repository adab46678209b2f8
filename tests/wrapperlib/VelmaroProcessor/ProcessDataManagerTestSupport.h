#pragma once

// Shared by the process data manager and block mixer tests: a small descriptor table bound to the
// test engine, a loaded test engine, and a component stand-in that records what reaches it.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "tests/wrapperlib/VelmaroProcessor/EngineTestSupport.h"
#include "wrapperlib/src/Params/InternalParamIds.h"
#include "wrapperlib/src/Params/ParameterDescriptors.h"
#include "wrapperlib/src/VelmaroProcessor/IProcessDataOwner.h"
#include "wrapperlib/src/VelmaroProcessor/PlugInHandler.h"
#include "wrapperlib/src/VelmaroProcessor/ProcessDataManager.h"

namespace ProcessDataTest
{
using namespace Velmaro::WrapperLib;

// Host-visible ids.
constexpr uint32_t kCutoff = 0;  // slot 0, engine index 0
constexpr uint32_t kOther = 1;   // slot 1
constexpr uint32_t kUnbound = 2; // slot 0, sent to the engine but not bound
constexpr uint32_t kQuiet = 3;   // slot 0, not sent, not bound
// Internal ids.
constexpr uint32_t kLevel = 0x80000000u;   // float, engine index 1
constexpr uint32_t kTable = 0x80000001u;   // 12 data bytes, engine index 2
constexpr uint32_t kVoices = 0x80000002u;  // float, engine index 3 (engine output)
constexpr uint32_t kLocal = 0x80000003u;   // float, not bound to the engine
constexpr uint32_t kHidden = 0x80000004u;  // float, not sent to the processor
constexpr uint32_t kCpu = 0x80000005u;     // float, the block mixer's report
constexpr uint32_t kStatus = 0x80000006u;  // 8 data bytes, engine index 4 (engine message output)
constexpr uint32_t kFarAway = 0x80000007u; // float of processor 7
constexpr int32_t kEngineParams = 5;

inline ParameterDescriptor MakeDescriptor(const char* name, int32_t processor, const char* engineName)
{
    ParameterDescriptor descriptor;
    descriptor.mName = name;
    descriptor.mProcessorIndex = processor;
    if (engineName != nullptr)
        descriptor.mProcessorParamName = engineName;
    return descriptor;
}

// Fills the process-wide tables once per test program.
inline void FillDescriptors()
{
    ParameterDescriptors& tables = *ParameterDescriptors::GetInstance();
    if (!tables.mVstParamDescriptors.empty())
        return;
    tables.AddVstDescriptor(MakeDescriptor("Cutoff", 0, "P0"), false);
    tables.AddVstDescriptor(MakeDescriptor("Other", 1, "Q0"), false);
    tables.AddVstDescriptor(MakeDescriptor("Unbound", 0, "P9"), false);
    ParameterDescriptor quiet = MakeDescriptor("Quiet", 0, nullptr);
    quiet.mFlags.reset(kTransmittedToProcessor);
    tables.AddVstDescriptor(quiet, false);

    tables.AddInternalDescriptor(MakeDescriptor("Level", 0, "P1"));
    ParameterDescriptor table = MakeDescriptor("Table", 0, "P2");
    table.mData.SetData(nullptr, 12);
    tables.AddInternalDescriptor(table);
    tables.AddInternalDescriptor(MakeDescriptor("Voices", 0, "P3"));
    ParameterDescriptor local = MakeDescriptor("Local", 0, nullptr);
    local.mNotBoundToEngine = true;
    tables.AddInternalDescriptor(local);
    ParameterDescriptor hidden = MakeDescriptor("Hidden", 0, nullptr);
    hidden.mFlags.reset(kTransmittedToProcessor);
    tables.AddInternalDescriptor(hidden);
    ParameterDescriptor cpu = MakeDescriptor("CPU", -1, nullptr);
    cpu.mNotBoundToEngine = true;
    cpu.mData.SetFloat(0.0f);
    tables.AddInternalDescriptor(cpu);
    ParameterDescriptor status = MakeDescriptor("Status", 0, "P4");
    status.mData.SetData(nullptr, 8);
    tables.AddInternalDescriptor(status);
    tables.AddInternalDescriptor(MakeDescriptor("FarAway", 7, "P1"));

    tables.SetDescriptorPlugInsBinding(kCutoff, 0, 0);
    tables.SetDescriptorPlugInsBinding(kLevel, 0, 1);
    tables.SetDescriptorPlugInsBinding(kTable, 0, 2);
    tables.SetDescriptorPlugInsBinding(kVoices, 0, 3);
    tables.SetDescriptorPlugInsBinding(kStatus, 0, 4);
    tables.SetDescriptorPlugInsBinding(kOther, 1, 0);
}

// The component side as the manager sees it; records every call.
class RecordingOwner : public IProcessDataOwner
{
public:
    struct Sent
    {
        uint32_t id;
        std::vector<uint8_t> bytes;
    };

    void StoreAutomatedVstValue(uint32_t id, float value) override { mAutomated.emplace_back(id, value); }

    bool StoreEngineOutputValue(uint32_t id, uint32_t size, const void* data) override
    {
        std::lock_guard<std::mutex> lock(mMutex);
        const auto* bytes = static_cast<const uint8_t*>(data);
        mStored.push_back({id, std::vector<uint8_t>(bytes, bytes + size)});
        if (size == 4 && mFloats.count(id) != 0)
            std::memcpy(&mFloats[id], data, 4);
        return true;
    }

    bool ReadInternalFloatValue(uint32_t id, float& value) override
    {
        std::lock_guard<std::mutex> lock(mMutex);
        const auto found = mFloats.find(id);
        if (found == mFloats.end())
            return false;
        value = found->second;
        return true;
    }

    bool SendMessageToController(const void* data, uint32_t size, uint32_t id) override
    {
        std::lock_guard<std::mutex> lock(mMutex);
        const auto* bytes = static_cast<const uint8_t*>(data);
        mSent.push_back({id, std::vector<uint8_t>(bytes, bytes + size)});
        return true;
    }

    std::vector<Sent> SentMessages()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mSent;
    }

    std::vector<std::pair<uint32_t, float>> mAutomated;
    std::vector<Sent> mStored;
    std::map<uint32_t, float> mFloats{{kVoices, 0.0f}, {kCpu, 0.0f}, {kLevel, 0.5f}};

private:
    std::mutex mMutex;
    std::vector<Sent> mSent;
};

inline float FloatOf(const std::vector<uint8_t>& bytes)
{
    float value = 0.0f;
    if (bytes.size() == 4)
        std::memcpy(&value, bytes.data(), 4);
    return value;
}

// The logger set up for the categories the manager writes, the descriptor tables, and the test
// engine loaded into a handler map under processor id 0.
class ProcessDataFixture : public EngineTest::EngineFixture
{
protected:
    void SetUp() override
    {
        EngineTest::EngineFixture::SetUp();
        const std::string conf = mDir + "/log.conf";
        std::ofstream(conf) << "process debug\ninternal debug\nparameters debug\nmessage info\nmidi debug\n";
        CLog::GetInstance()->ReadConf(conf);
        FillDescriptors();

        mControl.mParameterNumber = kEngineParams;
        for (int i = 0; i < kEngineParams; ++i)
            EngineTest::SetParam(mControl, i, ("P" + std::to_string(i)).c_str(), 0);
        mEngine.reset(new EngineTest::EngineControl(mControl));
        mHandlers.emplace(0, PlugInHandler("test engine"));
        ASSERT_TRUE(mHandlers.at(0).Load(EngineTest::TestEnginePath()));
        ASSERT_TRUE(mHandlers.at(0).Initialize(nullptr));
        mSink.Clear();
    }

    void TearDown() override
    {
        mHandlers.clear();
        mEngine.reset();
        EngineTest::EngineFixture::TearDown();
    }

    int Count(const std::string& part)
    {
        int count = 0;
        for (const EngineTest::Line& line : mSink.Lines())
            if (line.message.find(part) != std::string::npos)
                ++count;
        return count;
    }

    TestEngine::Control mControl;
    std::unique_ptr<EngineTest::EngineControl> mEngine;
    PlugInHandlerMap mHandlers;
};
}
