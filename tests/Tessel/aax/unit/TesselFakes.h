#pragma once
// The AAX module's objects in-process: a host object of the tests' own (FakeHost, made through the effect
// parameters' factory seam, with its answers set in FakeHostKnobs and its calls in a journal), temporary
// resources and Program Files folders, and the logger's lines.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Tessel/src/IFakeHost.h"
#include "Tessel/src/aax/TesselConstants.h"
#include "Tessel/src/aax/Tessel_Parameters.h"
#include "log/CException.h"
#include "log/CLog.h"
#include "log/Resources.h"
#include "tests/support/LogLine.h"
#include "tests/support/TempDir.h"

namespace TesselTest
{
using namespace Velmaro::Aax;

// What the next host objects answer and do.
struct FakeHostKnobs
{
    std::string vendor = "Velmaro";
    std::string version = "V1.2.3";
    int32_t uniqueID = 0;
    // Names and the values GetParameterInfo reports.
    std::vector<std::pair<std::string, float>> parameters{
        {"Gain", 0.25f}, {"Pan", 0.5f}, {"Cutoff", 1.f}, {"Mode", 0.f}};
    // GetParameterInfo reports -1 for every index (the plug-in is gone).
    bool parametersGone = false;
    std::vector<uint8_t> state = std::vector<uint8_t>(1000, 0x5A);
    // How Process ends: 0 renders (every output at renderValue), 1 std::runtime_error, 2 CException, 3 an int.
    int processThrows = 0;
    float renderValue = 0.5f;
    // Process waits while this is set (it shows it is inside through processEntered).
    std::atomic<bool> holdProcess{false};
    std::atomic<bool> processEntered{false};
    // Process journals nothing (it counts only): no lock, no allocation.
    bool quietProcess = false;
    bool controllerThrows = false;
    // Size the editor reports.
    float viewWidth = 640.f;
    float viewHeight = 480.f;
};

// Every call any fake host receives, in order, as "<call>" or "<call> <details>"; and what the factory was given.
struct FakeHostWorld
{
    FakeHostKnobs knobs;
    std::mutex mutex;
    std::vector<std::string> journal;
    std::atomic<int> processCalls{0};
    std::vector<std::string> factoryKinds;
    std::vector<std::string> factoryPaths;
    std::vector<IEffectServices*> factoryOwners;
    // The owner's IsBusy as SetState saw it.
    std::vector<bool> busyAtSetState;
    // Run by SetState (while the instance restores).
    std::function<void()> duringSetState;
    std::vector<uint8_t> restored;

    void Add(const std::string& line)
    {
        std::lock_guard<std::mutex> lock(mutex);
        journal.push_back(line);
    }
    std::vector<std::string> Journal()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return journal;
    }
};

inline FakeHostWorld* gWorld = nullptr;

class FakeHost : public IFakeHost
{
public:
    explicit FakeHost(IEffectServices* inOwner) : owner(inOwner) { gWorld->Add("FakeHost"); }
    ~FakeHost() override { gWorld->Add("~FakeHost"); }
    FakeHost(const FakeHost&) = delete;
    FakeHost& operator=(const FakeHost&) = delete;

    void Init() override { gWorld->Add("Init"); }
    void SetupProcessing() override { gWorld->Add("SetupProcessing"); }
    void Quit() override { gWorld->Add("Quit"); }
    std::string GetVendorString() override { return Knobs().vendor; }
    std::string GetVendorVersion() override { return Knobs().version; }
    int32_t GetUniqueID() override { return Knobs().uniqueID; }
    int32_t GetParameterCount() override { return static_cast<int32_t>(Knobs().parameters.size()); }
    bool GetParameterInfo(int32_t index, std::string& name, float& value) override
    {
        name.clear();
        value = -1.f;
        const auto& parameters = Knobs().parameters;
        if (Knobs().parametersGone || index < 0 || index >= static_cast<int32_t>(parameters.size()))
            return false;
        name = parameters[static_cast<size_t>(index)].first;
        value = parameters[static_cast<size_t>(index)].second;
        return true;
    }

    void Process(const AlgorithmContext* context) override
    {
        FakeHostKnobs& knobs = Knobs();
        gWorld->processCalls.fetch_add(1);
        if (!knobs.quietProcess)
            gWorld->Add("Process");
        knobs.processEntered.store(true);
        while (knobs.holdProcess.load())
            std::this_thread::yield();
        switch (knobs.processThrows)
        {
        case 1:
            throw std::runtime_error("boom");
        case 2:
            throw Velmaro::CException("plug-in failed", "FakeHost.cpp", 7);
        case 3:
            throw 42;
        default:
            break;
        }
        for (int32_t c = 0; c < kOutputChannels; ++c)
            for (int32_t i = 0; i < *context->bufferLength; ++i)
                context->audioOutputs[c][i] = knobs.renderValue;
        if (!knobs.quietProcess)
            gWorld->Add("Process end");
    }
    void AddInputChangeForProcessing(int32_t index, double value) override
    {
        gWorld->Add("AddInputChangeForProcessing " + std::to_string(index) + " " + std::to_string(value));
    }
    void SetControllerParameter(int32_t index, double value) override
    {
        if (Knobs().controllerThrows)
            throw std::runtime_error("controller failed");
        gWorld->Add("SetControllerParameter " + std::to_string(index) + " " + std::to_string(value));
    }
    void CloseEditor() override { gWorld->Add("CloseEditor"); }
    void OpenEditor(IViewContainer* container) override
    {
        gWorld->Add("OpenEditor " + std::to_string(reinterpret_cast<uintptr_t>(container)));
    }
    void GetViewSize(float& width, float& height) override
    {
        gWorld->Add("GetViewSize");
        width = Knobs().viewWidth;
        height = Knobs().viewHeight;
    }
    void OnIdle() override { gWorld->Add("OnIdle"); }

    // As the plug-in hosts do: the payload's size + 60, and the payload when it fits the room.
    void GetState(uint32_t& size, void* data) override
    {
        const uint32_t room = size;
        const auto& state = Knobs().state;
        size = static_cast<uint32_t>(state.size()) + 60;
        gWorld->Add(data == nullptr ? "GetState size" : "GetState data");
        if (data != nullptr && state.size() <= room && !state.empty())
            std::memcpy(data, state.data(), state.size());
    }
    // The plug-in receives the data without the 60 bytes.
    void SetState(uint32_t size, const void* data) override
    {
        gWorld->Add("SetState " + std::to_string(size));
        auto* parameters = dynamic_cast<Tessel_Parameters*>(owner);
        gWorld->busyAtSetState.push_back(parameters != nullptr && parameters->IsBusy());
        if (gWorld->duringSetState)
            gWorld->duringSetState();
        const auto* bytes = static_cast<const uint8_t*>(data);
        gWorld->restored.assign(bytes, bytes + (size >= 60 ? size - 60 : 0));
    }

    IEffectServices* owner;

private:
    static FakeHostKnobs& Knobs() { return gWorld->knobs; }
};

inline std::unique_ptr<IFakeHost> MakeFakeHost(const std::string& kind, IEffectServices* owner, const std::string& path)
{
    gWorld->factoryKinds.push_back(kind);
    gWorld->factoryPaths.push_back(path);
    gWorld->factoryOwners.push_back(owner);
    return std::make_unique<FakeHost>(owner);
}

// Tessel_Parameters with a kind of the test's choosing.
class KindParameters : public Tessel_Parameters
{
public:
    explicit KindParameters(const std::string& kind) : Tessel_Parameters(kind) {}
};

// Each record the logger writes, whole.
class LineSink : public CLog::Output
{
public:
    void Write(const std::string& line) override
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mLines.push_back(line);
    }
    std::vector<std::string> Lines() const
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mLines;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mLines.clear();
    }

private:
    mutable std::mutex mMutex;
    std::vector<std::string> mLines;
};

// A fresh world per test: fake host objects, a resources folder searched first (with a log.conf naming the
// module's categories), Program Files folders of its own, and the logger's lines.
class TesselFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        gWorld = &world;
        Tessel_Parameters::SetHostFactory(&MakeFakeHost);
        lumbra_test::WriteFile(resources / "log.conf",
                               "fakehost debug\nparameters debug\ndescription debug\nprocess debug\ngui debug\n");
        Velmaro::Resources::GetInstance()->AddSearchFolder(resources.Path());
        ::setenv("LUMBRA_PROGRAM_FILES_X86_DIR", programFilesX86.Path().c_str(), 1);
        ::setenv("LUMBRA_PROGRAM_FILES_DIR", programFiles.Path().c_str(), 1);
        AttachLog();
    }
    void TearDown() override
    {
        Tessel_Parameters::SetHostFactory(nullptr);
        CLog* log = CLog::GetInstance();
        log->mOutput = nullptr;
        log->ReadConf("");
        ::unsetenv("LUMBRA_PROGRAM_FILES_X86_DIR");
        ::unsetenv("LUMBRA_PROGRAM_FILES_DIR");
        gWorld = nullptr;
    }

    // The sink goes with the logger: after the last instance went, attach again.
    void AttachLog() { CLog::GetInstance()->mOutput = &sink; }

    // The messages logged in a category (at a level, when given), in order.
    std::vector<std::string> Messages(const std::string& category, const std::string& level = "") const
    {
        std::vector<std::string> messages;
        for (const std::string& text : sink.Lines())
        {
            lumbra_test::LogLine line;
            if (lumbra_test::ParseLogLine(text, line) && line.category == category &&
                (level.empty() || line.level == level))
                messages.push_back(line.message);
        }
        return messages;
    }
    size_t CountLogged(const std::string& category, const std::string& message) const
    {
        size_t count = 0;
        for (const std::string& logged : Messages(category))
            count += logged == message ? 1 : 0;
        return count;
    }

    // A VST3 bundle at path whose module file is readable.
    static void MakeBundle(const std::string& path)
    {
        const std::filesystem::path bundle(path);
        const std::string name = bundle.stem().string();
        lumbra_test::WriteFile((bundle / "Contents" / "x86_64-linux" / (name + ".so")).string(), "module");
    }

    // A parameters object through Create, initialised without a controller.
    std::unique_ptr<Tessel_Parameters> MakeInitialised()
    {
        std::unique_ptr<Tessel_Parameters> parameters(static_cast<Tessel_Parameters*>(Tessel_Parameters::Create()));
        EXPECT_EQ(parameters->Initialize(nullptr), kSuccess);
        return parameters;
    }

    FakeHostWorld world;
    lumbra_test::TempFolder resources;
    lumbra_test::TempFolder programFilesX86;
    lumbra_test::TempFolder programFiles;
    LineSink sink;
};

} // namespace TesselTest
