#pragma once

// The settings panel's test bench: a device manager over a device type of the test's own ("Fake": devices that
// offer and refuse what the test says, never calling back on their own), a type without devices ("Empty") and
// the Null type, with MIDI inputs made up by the test and a "standalone.pref" of the test's own.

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
#include "tests/standalonevst3/support/ScriptedAudioDevice.h"
#include "tests/standalonevst3/support/StandalonePreferences.h"
#include "tests/support/TempDir.h"

namespace panel_test
{
using Velmaro::Standalone::DeviceSelector;
using Velmaro::Standalone::HostIOManager;
using Velmaro::Standalone::MidiInputPorts;

// What the "Fake" devices offer and refuse: two devices of two outputs each.
using FakeWorld = lumbra_test::AudioDeviceScript;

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
            ioManager.addAudioDeviceType(std::make_unique<lumbra_test::ScriptedAudioDeviceType>(world, "Fake"));
            ioManager.addAudioDeviceType(std::make_unique<lumbra_test::ScriptedAudioDeviceType>(noDevices, "Empty"));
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
    FakeWorld noDevices = lumbra_test::NoScriptedDevices();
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
