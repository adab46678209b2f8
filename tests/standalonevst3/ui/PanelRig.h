#pragma once

// The settings panel's test bench: a device manager over a device type of the test's own ("Fake": devices that
// offer and refuse what the test says, never calling back on their own), a type without devices ("Empty") and
// the Null type, with MIDI inputs made up by the test and a "standalone.pref" of the test's own.

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include "standalonevst3/src/HostIOManager.h"
#include "standalonevst3/src/NullAudioDevice.h"
#include "standalonevst3/src/ui/DeviceSelector.h"
#include "standalonevst3/src/ui/SelectorList.h"
#include "tests/standalonevst3/support/StandalonePreferences.h"
#include "tests/support/TempDir.h"

namespace panel_test
{
using Velmaro::Standalone::DeviceSelector;
using Velmaro::Standalone::HostIOManager;
using Velmaro::Standalone::MidiInputPorts;

// What the fake devices offer and refuse; shared by a test and its devices.
struct FakeWorld
{
    juce::StringArray devices{"Dev A", "Dev B"};
    juce::StringArray channels{"Out 1", "Out 2"};
    juce::Array<double> rates{44100.0, 48000.0};
    juce::Array<int> sizes{256, 512};
    int defaultSize = 512;
    bool controlPanel = false;
    int controlPanelShown = 0;
    bool refuseAll = false;
    std::set<std::string> refusedDevices;
    std::set<int> refusedSizes;
    std::set<int> refusedRates;
};

class FakeDevice : public juce::AudioIODevice
{
public:
    FakeDevice(FakeWorld& inWorld, const juce::String& inName, const juce::String& inType)
        : juce::AudioIODevice(inName, inType), mWorld(inWorld)
    {
    }
    ~FakeDevice() override { close(); }
    FakeDevice(const FakeDevice&) = delete;
    FakeDevice& operator=(const FakeDevice&) = delete;

    juce::StringArray getOutputChannelNames() override { return mWorld.channels; }
    juce::StringArray getInputChannelNames() override { return {}; }
    juce::Array<double> getAvailableSampleRates() override { return mWorld.rates; }
    juce::Array<int> getAvailableBufferSizes() override { return mWorld.sizes; }
    int getDefaultBufferSize() override { return mWorld.defaultSize; }

    juce::String open(const juce::BigInteger& /*inputs*/, const juce::BigInteger& inOutputs, double inRate,
                      int inSize) override
    {
        if (mWorld.refuseAll || mWorld.refusedDevices.count(getName().toStdString()) != 0)
            mError = "refused " + getName();
        else if (mWorld.refusedSizes.count(inSize) != 0)
            mError = "refused " + juce::String(inSize) + " samples";
        else if (mWorld.refusedRates.count(juce::roundToInt(inRate)) != 0)
            mError = "refused " + juce::String(juce::roundToInt(inRate)) + " Hz";
        else
            mError.clear();
        if (mError.isNotEmpty())
            return mError;
        mOpen = true;
        mRate = inRate;
        mSize = inSize;
        mOutputs = inOutputs;
        mOutputs.setRange(mWorld.channels.size(), std::max(0, inOutputs.getHighestBit() + 1), false);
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
    bool hasControlPanel() const override { return mWorld.controlPanel; }
    bool showControlPanel() override
    {
        ++mWorld.controlPanelShown;
        return mWorld.controlPanel;
    }

private:
    FakeWorld& mWorld;
    juce::String mError;
    bool mOpen = false;
    double mRate = 0.0;
    int mSize = 0;
    juce::BigInteger mOutputs;
    juce::AudioIODeviceCallback* mCallback = nullptr;
};

class FakeDeviceType : public juce::AudioIODeviceType
{
public:
    FakeDeviceType(FakeWorld& inWorld, const juce::String& inName) : juce::AudioIODeviceType(inName), mWorld(inWorld) {}

    void scanForDevices() override {}
    juce::StringArray getDeviceNames(bool inWantInputs) const override
    {
        return inWantInputs ? juce::StringArray() : mWorld.devices;
    }
    int getDefaultDeviceIndex(bool /*forInput*/) const override { return 0; }
    int getIndexOfDevice(juce::AudioIODevice* inDevice, bool inAsInput) const override
    {
        return inAsInput || inDevice == nullptr ? -1 : mWorld.devices.indexOf(inDevice->getName());
    }
    bool hasSeparateInputsAndOutputs() const override { return true; }
    juce::AudioIODevice* createDevice(const juce::String& inOutput, const juce::String& /*input*/) override
    {
        return mWorld.devices.contains(inOutput) ? new FakeDevice(mWorld, inOutput, getTypeName()) : nullptr;
    }

private:
    FakeWorld& mWorld;
};

// MIDI inputs of the given names; an opened input is only remembered.
class FakeMidiPorts : public MidiInputPorts
{
public:
    class FakePort : public Port
    {
    public:
        FakePort(FakeMidiPorts& inOwner, juce::String inIdentifier)
            : mOwner(inOwner), mIdentifier(std::move(inIdentifier))
        {
            mOwner.open.insert(mIdentifier);
        }
        ~FakePort() override { mOwner.open.erase(mIdentifier); }
        FakePort(const FakePort&) = delete;
        FakePort& operator=(const FakePort&) = delete;
        const juce::MidiInput* GetSource() const override
        {
            // Only compared by the streamer, never followed.
            return static_cast<const juce::MidiInput*>(static_cast<const void*>(this));
        }
        void Start() override {}

    private:
        FakeMidiPorts& mOwner;
        juce::String mIdentifier;
    };

    explicit FakeMidiPorts(const std::vector<std::string>& inNames)
    {
        for (const std::string& name : inNames)
            devices.add(juce::MidiDeviceInfo(name, "id:" + juce::String(name)));
    }
    juce::Array<juce::MidiDeviceInfo> GetDevices() override { return devices; }
    std::unique_ptr<Port> Open(const juce::MidiDeviceInfo& inDevice, juce::MidiInputCallback& /*callback*/) override
    {
        return std::make_unique<FakePort>(*this, inDevice.identifier);
    }
    bool IsOpen(const std::string& inName) const { return open.count("id:" + juce::String(inName)) != 0; }

    juce::Array<juce::MidiDeviceInfo> devices;
    std::set<juce::String> open;
};

inline FakeWorld NoFakeDevices()
{
    FakeWorld world;
    world.devices.clear();
    return world;
}

// The keys that open a fake device.
inline lumbra_test::PreferenceKeys FakeKeys(const std::string& inDevice = "Dev A", int inRate = 44100, int inSize = 512)
{
    return {{"AudioDeviceOutputType", "Fake"},
            {"AudioDeviceOutputName", inDevice},
            {"AudioDeviceOutputSampleRate", std::to_string(inRate)},
            {"AudioDeviceOutputBufferSize", std::to_string(inSize)}};
}

inline lumbra_test::PreferenceKeys NullKeys(int inRate = 44100, int inSize = 512)
{
    return {{"AudioDeviceOutputType", "Null"},
            {"AudioDeviceOutputName", "Null Output"},
            {"AudioDeviceOutputSampleRate", std::to_string(inRate)},
            {"AudioDeviceOutputBufferSize", std::to_string(inSize)}};
}

// The manager with its preferences file and device types, started on the keys' device.
class PanelRig
{
public:
    PanelRig(FakeWorld inWorld, const lumbra_test::PreferenceKeys& inKeys, const std::vector<std::string>& inMidi = {})
        : world(std::move(inWorld)), midi(inMidi)
    {
        lumbra_test::WriteStandalonePreferences(PreferencesPath(), inKeys);
        preferences =
            std::make_unique<juce::PropertiesFile>(juce::File(PreferencesPath()), juce::PropertiesFile::Options());
        HostIOManager::Options options;
        options.addDeviceTypes = [this](juce::AudioDeviceManager& ioManager) {
            ioManager.addAudioDeviceType(std::make_unique<FakeDeviceType>(world, "Fake"));
            ioManager.addAudioDeviceType(std::make_unique<FakeDeviceType>(noDevices, "Empty"));
            ioManager.addAudioDeviceType(std::make_unique<Velmaro::Standalone::NullAudioIODeviceType>());
        };
        options.midiInputs = &midi;
        io = std::make_unique<HostIOManager>(preferences.get(), nullptr, options);
        started = io->StartDefault();
    }
    ~PanelRig()
    {
        // Devices and inputs close before the worlds they read.
        io.reset();
    }
    PanelRig(const PanelRig&) = delete;
    PanelRig& operator=(const PanelRig&) = delete;

    std::unique_ptr<DeviceSelector> MakePanel()
    {
        return std::make_unique<DeviceSelector>(io.get(), preferences.get());
    }

    std::string PreferencesPath() const { return folder / "standalone.pref"; }
    // What the file on disk holds, read anew: the panel's writes count once saved.
    std::map<std::string, std::string> Stored() const
    {
        juce::PropertiesFile stored{juce::File(PreferencesPath()), juce::PropertiesFile::Options()};
        std::map<std::string, std::string> keys;
        const juce::StringPairArray& all = stored.getAllProperties();
        for (int i = 0; i < all.size(); ++i)
            keys[all.getAllKeys()[i].toStdString()] = all.getAllValues()[i].toStdString();
        return keys;
    }

    juce::AudioDeviceManager& Devices() { return io->GetAudioDeviceManager(); }
    juce::BigInteger OutputChannels() { return Devices().getAudioDeviceSetup().outputChannels; }

    juce::ScopedJuceInitialiser_GUI juceRuntime;
    lumbra_test::TempFolder folder;
    FakeWorld world;
    FakeWorld noDevices = NoFakeDevices();
    FakeMidiPorts midi;
    std::unique_ptr<juce::PropertiesFile> preferences;
    std::unique_ptr<HostIOManager> io;
    bool started = false;
};

// The texts of a box's items, in order.
inline std::vector<std::string> ItemTexts(const juce::ComboBox& inBox)
{
    std::vector<std::string> texts;
    texts.reserve(static_cast<size_t>(inBox.getNumItems()));
    for (int i = 0; i < inBox.getNumItems(); ++i)
        texts.push_back(inBox.getItemText(i).toStdString());
    return texts;
}

// Chooses the item of that text as a user does: the box tells the panel at once. False when there is none.
inline bool Choose(juce::ComboBox& ioBox, const juce::String& inText)
{
    for (int i = 0; i < ioBox.getNumItems(); ++i)
    {
        if (ioBox.getItemText(i) == inText)
        {
            ioBox.setSelectedItemIndex(i, juce::sendNotificationSync);
            return true;
        }
    }
    return false;
}
} // namespace panel_test
