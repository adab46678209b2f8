#pragma once

// An audio device type of the test's own: its devices offer and refuse what the test's script says and never
// call their callback on their own (a test that wants blocks runs them itself), so the device manager's choices
// and fall-backs can be driven without sound hardware.

#include <algorithm>
#include <set>
#include <string>

#include <juce_audio_devices/juce_audio_devices.h>

namespace lumbra_test
{
// "Out 1" to "Out <count>", the output channel names of a device with that many outputs.
inline juce::StringArray OutputChannelNames(int inCount)
{
    juce::StringArray names;
    for (int i = 0; i < inCount; ++i)
        names.add("Out " + juce::String(i + 1));
    return names;
}

// What the devices offer and refuse, and what they were asked for; shared by a test and its devices, which read
// it on each call so that a test can change the script between calls.
struct AudioDeviceScript
{
    juce::StringArray devices{"Dev A", "Dev B"};
    juce::StringArray channels = OutputChannelNames(2);
    juce::Array<double> rates{44100.0, 48000.0};
    juce::Array<int> sizes{256, 512};
    int defaultSize = 512;
    bool controlPanel = false;

    // Refusals, checked in this order; the error names what was refused.
    bool refuseAll = false;
    std::set<std::string> refusedDevices;
    std::set<int> refusedSizes;
    std::set<int> refusedRates;

    // Counted and remembered by the devices.
    int controlPanelShown = 0;
    double openedRate = 0.0; // the last open asked for, refused or not
    int openedSize = 0;
};

class ScriptedAudioDevice : public juce::AudioIODevice
{
public:
    ScriptedAudioDevice(AudioDeviceScript& inScript, const juce::String& inName, const juce::String& inType)
        : juce::AudioIODevice(inName, inType), mScript(inScript)
    {
    }
    ~ScriptedAudioDevice() override { close(); }
    ScriptedAudioDevice(const ScriptedAudioDevice&) = delete;
    ScriptedAudioDevice& operator=(const ScriptedAudioDevice&) = delete;

    juce::StringArray getOutputChannelNames() override { return mScript.channels; }
    juce::StringArray getInputChannelNames() override { return {}; }
    juce::Array<double> getAvailableSampleRates() override { return mScript.rates; }
    juce::Array<int> getAvailableBufferSizes() override { return mScript.sizes; }
    int getDefaultBufferSize() override { return mScript.defaultSize; }

    juce::String open(const juce::BigInteger& /*inputs*/, const juce::BigInteger& inOutputs, double inRate,
                      int inSize) override
    {
        mScript.openedRate = inRate;
        mScript.openedSize = inSize;
        if (mScript.refuseAll || mScript.refusedDevices.count(getName().toStdString()) != 0)
            mError = "refused " + getName();
        else if (mScript.refusedSizes.count(inSize) != 0)
            mError = "refused " + juce::String(inSize) + " samples";
        else if (mScript.refusedRates.count(juce::roundToInt(inRate)) != 0)
            mError = "refused " + juce::String(juce::roundToInt(inRate)) + " Hz";
        else
            mError.clear();
        if (mError.isNotEmpty())
            return mError;
        mOpen = true;
        mRate = inRate;
        mSize = inSize;
        // Only the channels the device has, as a real device answers.
        mOutputs = inOutputs;
        mOutputs.setRange(mScript.channels.size(), std::max(0, inOutputs.getHighestBit() + 1), false);
        return {};
    }
    void close() override
    {
        stop();
        mOpen = false;
    }
    bool isOpen() override { return mOpen; }
    void start(juce::AudioIODeviceCallback* inCallback) override
    {
        if (inCallback != nullptr)
            inCallback->audioDeviceAboutToStart(this);
        mCallback = inCallback;
    }
    void stop() override
    {
        if (mCallback != nullptr)
            mCallback->audioDeviceStopped();
        mCallback = nullptr;
    }
    bool isPlaying() override { return mCallback != nullptr; }
    juce::String getLastError() override { return mError; }
    int getCurrentBufferSizeSamples() override { return mSize; }
    double getCurrentSampleRate() override { return mRate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return mOutputs; }
    juce::BigInteger getActiveInputChannels() const override { return {}; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }
    bool hasControlPanel() const override { return mScript.controlPanel; }
    bool showControlPanel() override
    {
        ++mScript.controlPanelShown;
        return mScript.controlPanel;
    }

private:
    AudioDeviceScript& mScript;
    juce::String mError;
    bool mOpen = false;
    double mRate = 0.0;
    int mSize = 0;
    juce::BigInteger mOutputs;
    juce::AudioIODeviceCallback* mCallback = nullptr;
};

// Output-only devices named by the script; the script must outlive the type and its devices.
class ScriptedAudioDeviceType : public juce::AudioIODeviceType
{
public:
    ScriptedAudioDeviceType(AudioDeviceScript& inScript, const juce::String& inName)
        : juce::AudioIODeviceType(inName), mScript(inScript)
    {
    }

    void scanForDevices() override {}
    juce::StringArray getDeviceNames(bool inWantInputs) const override
    {
        return inWantInputs ? juce::StringArray() : mScript.devices;
    }
    int getDefaultDeviceIndex(bool /*forInput*/) const override { return 0; }
    int getIndexOfDevice(juce::AudioIODevice* inDevice, bool inAsInput) const override
    {
        return inAsInput || inDevice == nullptr ? -1 : mScript.devices.indexOf(inDevice->getName());
    }
    bool hasSeparateInputsAndOutputs() const override { return true; }
    juce::AudioIODevice* createDevice(const juce::String& inOutput, const juce::String& /*input*/) override
    {
        return mScript.devices.contains(inOutput) ? new ScriptedAudioDevice(mScript, inOutput, getTypeName()) : nullptr;
    }

private:
    AudioDeviceScript& mScript;
};

// A script without devices, for a type that offers none.
inline AudioDeviceScript NoScriptedDevices()
{
    AudioDeviceScript script;
    script.devices.clear();
    return script;
}
} // namespace lumbra_test
