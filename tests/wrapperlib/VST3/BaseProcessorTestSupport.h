#pragma once

// Shared by the audio component's tests: a host application, a stand-in edit controller that records the
// messages it gets, host-side blocks, the logger with a line recorder, and sound analysis.

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "log/CLog.h"
#include "log/Resources.h"
#include "platform/vst3/HostProcessData.h"
#include "pluginterfaces/vst/ivstmessage.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"
#include "tests/support/LogCapture.h"
#include "tests/support/RecordingConnection.h"
#include "tests/support/TempDir.h"
#include "wrapperlib/src/VST3/BaseProcessor.h"
#include "wrapperlib/src/VelmaroProcessor/ParamMessage.h"
#include "wrapperlib/src/VelmaroProcessor/ProcessDataManager.h"

namespace ComponentTest
{
using namespace Steinberg;
using Velmaro::WrapperLib::BaseProcessor;

// The edit controller's side of the connection: keeps a copy of every parameter message it gets.
using FakeController = lumbra_test::RecordingConnection;

inline float FloatOf(const std::vector<uint8_t>& bytes)
{
    float value = 0.0f;
    if (bytes.size() == 4)
        std::memcpy(&value, bytes.data(), 4);
    return value;
}

using LineRecorder = lumbra_test::LogText;

// Writes a logger configuration and makes the logger use it; an empty text configures nothing.
inline void ConfigureLog(const std::string& dir, const std::string& conf)
{
    const std::string path = dir + "/log.conf";
    std::ofstream(path) << conf;
    CLog::GetInstance()->ReadConf(conf.empty() ? std::string() : path);
}

// The resources registry looks for engine modules beside <folder>/lumbra_vst3.so; the resources folder
// (where debug copies of states go) is a temporary one.
inline void PrepareResources(const std::string& engineFolder, const std::string& resourcesFolder)
{
    Velmaro::Resources& resources = *Velmaro::Resources::GetInstance();
    resources.InitSearchFolders(resourcesFolder, engineFolder + "/lumbra_vst3.so");
    if (resources.GetResourcesFolder().empty())
        resources.SetResourcesFolder(resourcesFolder);
}

inline Vst::ProcessSetup MakeSetup(double sampleRate, int32 maxSamples)
{
    Vst::ProcessSetup setup{};
    setup.processMode = Vst::kRealtime;
    setup.symbolicSampleSize = Vst::kSample32;
    setup.maxSamplesPerBlock = maxSamples;
    setup.sampleRate = sampleRate;
    return setup;
}

inline Vst::Event NoteOn(int16 pitch, float velocity, int32 offset = 0)
{
    Vst::Event e{};
    e.type = Vst::Event::kNoteOnEvent;
    e.sampleOffset = offset;
    e.noteOn.pitch = pitch;
    e.noteOn.velocity = velocity;
    return e;
}

// Renders blocks of the given size and returns the left channel; the first block starts the given notes.
inline std::vector<float> Render(Vst::IAudioProcessor& processor, Vst::HostProcessData& host, int32 block, int blocks,
                                 const std::vector<Vst::Event>& notes)
{
    std::vector<float> left;
    for (int b = 0; b < blocks; ++b)
    {
        host.beginBlock(block);
        if (b == 0)
            for (Vst::Event e : notes)
                host.inEvents.addEvent(e);
        EXPECT_EQ(processor.process(host), kResultOk);
        left.insert(left.end(), host.outputChannel(0), host.outputChannel(0) + block);
    }
    return left;
}

inline void AddPoint(Vst::HostProcessData& host, uint32_t id, int32 offset, double value)
{
    int32 index = 0;
    Vst::IParamValueQueue* queue = host.inChanges.addParameterData(id, index);
    ASSERT_NE(queue, nullptr);
    queue->addPoint(offset, value, index);
}

// Sends one value to the component the way the edit controller does; the sender releases its reference.
inline tresult SendValue(BaseProcessor& processor, Vst::IHostApplication* host, uint32_t id, const void* data,
                         uint32_t size)
{
    void* created = nullptr;
    TUID cid;
    TUID iid;
    Vst::IMessage::iid.toTUID(cid);
    Vst::IMessage::iid.toTUID(iid);
    if (host->createInstance(cid, iid, &created) != kResultOk || created == nullptr)
        return kInternalError;
    IPtr<Vst::IMessage> message = owned(static_cast<Vst::IMessage*>(created));
    IPtr<Vst::IAttributeList> staging = owned(new Vst::HostAttributeList());
    if (!Velmaro::WrapperLib::WriteVst3Message(id, data, size, message, staging))
        return kInternalError;
    return processor.notify(message);
}

// Magnitude of one frequency in a signal (Goertzel).
inline double Magnitude(const std::vector<float>& samples, double frequency, double sampleRate)
{
    const double w = 2.0 * M_PI * frequency / sampleRate;
    const double coefficient = 2.0 * std::cos(w);
    double s1 = 0.0;
    double s2 = 0.0;
    for (float x : samples)
    {
        const double s0 = x + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return std::sqrt(s1 * s1 + s2 * s2 - coefficient * s1 * s2);
}

inline std::string EngineFolder(const char* enginePath)
{
    return std::filesystem::path(enginePath).parent_path().string();
}
}
