#pragma once
// Shared pieces of the module tests: a private copy of the built bundle (so no test writes into the build
// tree's bundle and test programs running side by side never share its run-time folders), the module loaded
// once per test program, and small host-side helpers for creating and running the two classes.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "platform/vst3/HostProcessData.h"
#include "platform/vst3/ModuleLoader.h"
#include "platform/vst3/PluginInstance.h"
#include "pluginterfaces/base/funknown.h"
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/vstspeaker.h"
#include "tests/support/BundleCopy.h"
#include "tests/support/TestEnv.h"

namespace LumbraTest
{
namespace fs = std::filesystem;
using namespace Steinberg;
using namespace Steinberg::Vst;

inline const FUID kProcessorCid(0x56656C6D, 0x4B72656C, 0x4C756D62, 0x50726F63);  // 'Velm' 'Krel' 'Lumb' 'Proc'
inline const FUID kControllerCid(0x56656C6D, 0x4B72656C, 0x4C756D62, 0x4374726C); // 'Velm' 'Krel' 'Lumb' 'Ctrl'

// A copy of the built bundle for one test program, removed with it.
class PrivateBundle
{
public:
    PrivateBundle()
    {
        const fs::path source = lumbra_test::EnvPath("LUMBRA_VST3_BUNDLE");
        const fs::path base = fs::path(lumbra_test::EnvPath("LUMBRA_BINARY_DIR")) / "testtmp";
        fs::create_directories(base);
        std::string pattern = (base / "lumbra-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr)
            return;
        mRoot = pattern;
        const fs::path target = mRoot / source.filename();
        if (!lumbra_test::CopyBundleTree(source, target))
            return;
        mBundle = target.string();
    }
    ~PrivateBundle()
    {
        std::error_code error;
        if (!mRoot.empty())
            fs::remove_all(mRoot, error);
    }
    const std::string& Path() const { return mBundle; }

private:
    fs::path mRoot;
    std::string mBundle;
};

// The private copy, or the bundle LUMBRA_TEST_BUNDLE names (a read-only copy the tests must pass on too).
inline const std::string& BundlePath()
{
    static const std::string given = [] {
        const char* path = std::getenv("LUMBRA_TEST_BUNDLE");
        return std::string(path != nullptr ? path : "");
    }();
    if (!given.empty())
        return given;
    static PrivateBundle bundle;
    return bundle.Path();
}

inline Velmaro::Platform::Vst3HostApplication& Host()
{
    static Velmaro::Platform::Vst3HostApplication host("lumbra module tests");
    return host;
}

// The module, loaded on first use and unloaded at exit (after every test has released its objects; the
// bundle copy and the host context outlive it).
inline Velmaro::Platform::Vst3Module& Module()
{
    static const std::unique_ptr<Velmaro::Platform::Vst3Module> module = [] {
        Host();
        auto loaded = std::make_unique<Velmaro::Platform::Vst3Module>();
        loaded->Load(BundlePath());
        return loaded;
    }();
    return *module;
}

// The module file of the private bundle.
inline std::string ModuleFile()
{
    return BundlePath() + "/Contents/" + Velmaro::Platform::Vst3ArchitectureFolder() + "/lumbra_vst3.so";
}

inline IPluginFactory* Factory()
{
    return Module().GetFactory();
}

template <class T>
IPtr<T> Create(const FUID& inClass)
{
    T* object = nullptr;
    if (Factory() == nullptr ||
        Factory()->createInstance(inClass.toTUID(), T::iid, reinterpret_cast<void**>(&object)) != kResultOk)
        return nullptr;
    return owned(object);
}

inline std::string Ascii(const char16* inText, size_t inMax = 128)
{
    std::string out;
    for (size_t i = 0; i < inMax && inText[i] != 0; ++i)
        out += inText[i] < 0x80 ? static_cast<char>(inText[i]) : '?';
    return out;
}

// Stereo out, the given block size and rate, active and processing, with outData prepared to match.
inline bool StartProcessing(IComponent& inComponent, IAudioProcessor& inProcessor, HostProcessData& outData,
                            int32 inMaxBlock = 512, double inRate = 48000.0)
{
    SpeakerArrangement stereo = SpeakerArr::kStereo;
    ProcessSetup setup{kRealtime, kSample32, inMaxBlock, inRate};
    if (inProcessor.setBusArrangements(nullptr, 0, &stereo, 1) != kResultOk ||
        inProcessor.setupProcessing(setup) != kResultOk)
        return false;
    outData.prepare(inMaxBlock, 0, 2, inRate);
    return inComponent.setActive(true) == kResultOk && inProcessor.setProcessing(true) == kResultOk;
}

// A processor and controller set up the way a host does it, ready to process.
struct Instance
{
    Velmaro::Platform::Vst3PluginInstance plugin;
    HostProcessData data;
    int32 maxBlock = 0;

    bool Start(int32 inMaxBlock = 4096, double inRate = 48000.0, SymbolicSampleSizes inSize = kSample32)
    {
        if (!plugin.Create(Factory(), kProcessorCid.toTUID(), &Host()))
            return false;
        SpeakerArrangement stereo = SpeakerArr::kStereo;
        if (plugin.Processor()->setBusArrangements(nullptr, 0, &stereo, 1) != kResultOk)
            return false;
        plugin.Component()->activateBus(kAudio, kOutput, 0, true);
        plugin.Component()->activateBus(kEvent, kInput, 0, true);
        ProcessSetup setup{kRealtime, inSize, inMaxBlock, inRate};
        if (plugin.Processor()->setupProcessing(setup) != kResultOk)
            return false;
        data.prepare(inMaxBlock, 0, 2, inRate);
        data.context.state = ProcessContext::kPlaying | ProcessContext::kTempoValid;
        data.context.tempo = 120.0;
        maxBlock = inMaxBlock;
        return plugin.Component()->setActive(true) == kResultOk && plugin.Processor()->setProcessing(true) == kResultOk;
    }

    void Stop()
    {
        if (plugin.Processor() != nullptr)
        {
            plugin.Processor()->setProcessing(false);
            plugin.Component()->setActive(false);
        }
        plugin.Destroy();
    }

    ~Instance() { Stop(); }

    void NoteOn(int16 inPitch, int32 inOffset = 0, float inVelocity = 0.9f)
    {
        Event e{};
        e.type = Event::kNoteOnEvent;
        e.sampleOffset = inOffset;
        e.noteOn = NoteOnEvent{0, inPitch, 0.0f, inVelocity, 0, -1};
        data.inEvents.addEvent(e);
    }
    void NoteOff(int16 inPitch, int32 inOffset = 0)
    {
        Event e{};
        e.type = Event::kNoteOffEvent;
        e.sampleOffset = inOffset;
        e.noteOff = NoteOffEvent{0, inPitch, 0.0f, -1, 0.0f};
        data.inEvents.addEvent(e);
    }
    void Automate(ParamID inId, ParamValue inValue, int32 inOffset = 0)
    {
        int32 index = 0;
        if (IParamValueQueue* queue = data.inChanges.addParameterData(inId, index))
            queue->addPoint(inOffset, inValue, index);
    }

    // Runs one block; the caller has filled events and changes after beginBlock.
    tresult Process()
    {
        const tresult result = plugin.Processor()->process(data);
        data.context.projectTimeSamples += data.numSamples;
        return result;
    }
    // One block with nothing in it; answers the block's peak.
    float Block(int32 inSamples)
    {
        data.beginBlock(inSamples);
        return Process() == kResultOk ? Peak() : -1.0f;
    }
    float Peak()
    {
        float peak = 0;
        for (int32 c = 0; c < 2; ++c)
            for (int32 s = 0; s < data.numSamples; ++s)
            {
                const float v = data.outputChannel(c)[s];
                if (!std::isfinite(v))
                    return 1.0e9f;
                peak = std::max(peak, std::fabs(v));
            }
        return peak;
    }
};

// The id of the controller's parameter with this title; kNoParamId when there is none.
inline ParamID FindParam(IEditController& inController, const std::string& inTitle)
{
    for (int32 i = 0; i < inController.getParameterCount(); ++i)
    {
        ParameterInfo info{};
        if (inController.getParameterInfo(i, info) == kResultOk && Ascii(info.title) == inTitle)
            return info.id;
    }
    return kNoParamId;
}
}
