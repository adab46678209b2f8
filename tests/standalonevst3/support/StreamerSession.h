#pragma once

// The audio streamer over the recording plug-in, for its tests and benchmark: a loaded fixture module with
// its journal, a hosted plug-in made from it, and device output buffers to run blocks into.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <juce_audio_devices/juce_audio_devices.h>

#include "platform/vst3/ModuleLoader.h"
#include "platform/vst3/PluginInstance.h"
#include "standalonevst3/src/HostStreamer.h"
#include "standalonevst3/src/Vst3Plugin.h"
#include "standalonevst3/src/Vst3PluginLoader.h"
#include "tests/standalonevst3/fixture/RecordingJournal.h"
#include "tests/support/TempDir.h"

namespace streamer_test
{
// The recording plug-in's bundle with a separate controller, as ctest hands it over.
constexpr const char* kBundleVariable = "LUMBRA_RECORDING_VST3_BUNDLE";

// One loaded fixture module and a plug-in made from it, its controller initialised. Needs the UI framework's
// message manager (the plug-in's timers).
class HostedPlugin
{
public:
    // False with a reason when the module, its class or its knobs cannot be had.
    bool Load(const std::string& inBundle, std::string& outError)
    {
        if (!mModule.Load(inBundle))
        {
            outError = mModule.GetError();
            return false;
        }
        mRecording = std::make_unique<RecordingFixture::RecordingModule>(
            Velmaro::Platform::ResolveVst3ModulePath(inBundle, outError));
        Steinberg::PClassInfo2 info;
        if (!mRecording->IsOpen() || !mModule.FindClass(kVstAudioEffectClass, info))
        {
            outError = "the recording module or its class is missing";
            return false;
        }
        mRecording->SetProcessMode(RecordingFixture::kProcessJournaled);
        mRecording->ClearMidiMapping();
        auto loader = std::make_unique<Velmaro::Standalone::Vst3PluginLoader>(
            mModule.GetFactory(), Steinberg::PClassInfo(info.cid, info.cardinality, info.category, info.name), &mHost);
        mPlugin = Steinberg::owned(
            new Velmaro::Standalone::Vst3Plugin(std::move(loader), mStateFolder.Path() + "/", [] { return 1.0; }));
        if (!mPlugin->initController())
        {
            outError = "the plug-in's controller did not start";
            return false;
        }
        mRecording->Clear();
        return true;
    }

    // Lets the plug-in go (it saves its state into the test's folder).
    void Unload() { mPlugin = nullptr; }

    Velmaro::Standalone::Vst3Plugin* Plugin() const { return mPlugin.get(); }
    const RecordingFixture::RecordingModule& Recording() const { return *mRecording; }

private:
    lumbra_test::TempFolder mStateFolder;
    Velmaro::Platform::Vst3HostApplication mHost{"Lumbra Q"};
    Velmaro::Platform::Vst3Module mModule;
    std::unique_ptr<RecordingFixture::RecordingModule> mRecording;
    Steinberg::IPtr<Velmaro::Standalone::Vst3Plugin> mPlugin;
};

// A device's output channels, refilled with garbage before each block as the device layer hands them over.
class DeviceOutputs
{
public:
    static constexpr float kGarbage = 12345.0f;

    DeviceOutputs(int inChannels, int inSamples)
        : mData(static_cast<size_t>(inChannels), std::vector<float>(static_cast<size_t>(inSamples)))
    {
        for (auto& channel : mData)
            mPointers.push_back(channel.data());
    }

    // A channel the device does not open: the device layer gives it no buffer.
    void DropChannel(int inChannel) { mPointers[static_cast<size_t>(inChannel)] = nullptr; }

    // One block of inSamples samples (at most the size made) through the streamer's device callback.
    void RunBlock(Velmaro::Standalone::HostStreamer& ioStreamer, int inSamples)
    {
        for (auto& channel : mData)
            std::fill(channel.begin(), channel.end(), kGarbage);
        const juce::AudioIODeviceCallbackContext context{};
        ioStreamer.audioDeviceIOCallbackWithContext(nullptr, 0, mPointers.data(), static_cast<int>(mPointers.size()),
                                                    inSamples, context);
    }

    // Samples of the open channels that are not 0 within the first inSamples.
    int NonZero(int inSamples) const
    {
        int count = 0;
        for (size_t c = 0; c < mData.size(); ++c)
            if (mPointers[c] != nullptr)
                count += static_cast<int>(std::count_if(mData[c].begin(), mData[c].begin() + inSamples,
                                                        [](float inSample) { return inSample != 0.0f; }));
        return count;
    }

private:
    std::vector<std::vector<float>> mData;
    std::vector<float*> mPointers;
};

// The device record a device manager hands over before connecting.
inline juce::AudioDeviceManager::AudioDeviceSetup Record(const char* inName, double inSampleRate, int inBufferSize)
{
    juce::AudioDeviceManager::AudioDeviceSetup setup;
    setup.outputDeviceName = inName;
    setup.sampleRate = inSampleRate;
    setup.bufferSize = inBufferSize;
    return setup;
}

// A MIDI input as the streamer tells inputs apart: an address that is compared, never followed.
inline juce::MidiInput* FakeInput(int inIndex)
{
    static char sInputs[Velmaro::Standalone::HostStreamer::kMaxMidiInputs + 4];
    return reinterpret_cast<juce::MidiInput*>(&sInputs[inIndex]); // NOLINT: only compared
}
} // namespace streamer_test
