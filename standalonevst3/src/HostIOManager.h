#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include <juce_audio_devices/juce_audio_devices.h>

#include "standalonevst3/src/HostStreamer.h"

namespace juce
{
class PropertiesFile;
}

namespace Velmaro::Standalone
{
class Vst3Plugin;

// The system's MIDI inputs as the device manager uses them. The system's own are the default; tests put inputs
// of their own in its place.
class MidiInputPorts
{
public:
    // One open input. Deleting it stops and closes the input: its callback is not called after that.
    class Port
    {
    public:
        virtual ~Port() = default;
        // What the input hands its callback as the source.
        virtual const juce::MidiInput* GetSource() const = 0;
        virtual void Start() = 0;
    };

    virtual ~MidiInputPorts() = default;
    // The inputs present, in the system's order.
    virtual juce::Array<juce::MidiDeviceInfo> GetDevices() = 0;
    // Opens an input for the callback without starting it; null when it does not open.
    virtual std::unique_ptr<Port> Open(const juce::MidiDeviceInfo& inDevice, juce::MidiInputCallback& inCallback) = 0;
};

// What the device manager works with besides the system's defaults.
struct HostIOManagerOptions
{
    // Registers the device types offered, in order. Empty: the UI framework's types for this system, then the
    // "Null" type.
    std::function<void(juce::AudioDeviceManager&)> addDeviceTypes;
    // Not owned; must outlive the manager. Null: the system's MIDI inputs.
    MidiInputPorts* midiInputs = nullptr;
};

// Owns the standalone program's audio device and MIDI inputs: reads the device keys of "standalone.pref", opens
// the device with a fixed fall-back order, runs the plug-in on it through the streamer, and applies the changes
// the settings panel asks for. Every change stops the plug-in through the streamer's command queue (DISCONNECT),
// changes the device and lets the plug-in run again (RECONNECT).
//
// Threads: message thread only. The audio thread sees only the streamer.
class HostIOManager
{
public:
    static constexpr const char* kTypeKey = "AudioDeviceOutputType";
    static constexpr const char* kOutputNameKey = "AudioDeviceOutputName";
    static constexpr const char* kSampleRateKey = "AudioDeviceOutputSampleRate";
    static constexpr const char* kBufferSizeKey = "AudioDeviceOutputBufferSize";
    static constexpr const char* kOutputChannelsKey = "OutputChannels";
    // Keys "MidiDevice_1", "MidiDevice_2", ...: the names of the enabled MIDI inputs.
    static constexpr const char* kMidiDeviceKey = "MidiDevice";

    static constexpr int kDefaultSampleRate = 44100;
    static constexpr int kDefaultBufferSize = 32768;
    static constexpr int kInputChannelsNeeded = 0;
    static constexpr int kOutputChannelsNeeded = 2;

    using Options = HostIOManagerOptions;

    // inPreferences: the open "standalone.pref" (not owned; may be null: every key then reads as empty).
    // inPlugin: the plug-in that CONNECT connects (not owned).
    HostIOManager(juce::PropertiesFile* inPreferences, Vst3Plugin* inPlugin, Options inOptions = {});
    ~HostIOManager();
    HostIOManager(const HostIOManager&) = delete;
    HostIOManager& operator=(const HostIOManager&) = delete;

    // Reads the device keys and enables the MIDI inputs the preferences name.
    void LoadPreferences();
    // Opens the audio device: the preferred settings first, then the default device of the current type. True
    // when a device is open.
    bool StartDefault();
    // Lets the streamer connect the plug-in at the end of the next block. Always true.
    bool ConnectPlugin();

    // The change operations. Each answers the value in use afterwards: the requested one, the previous one
    // when the request failed, or (type and output device) empty text when the previous one failed as well,
    // in which case the plug-in stays disconnected.
    juce::String SetNewDeviceType(const juce::String& inType);
    juce::String SetDeviceOutput(const juce::String& inName);
    int SetNewBufferSize(int inSize);
    int SetNewSampleRate(int inRate);

    // Enables or disables the MIDI input of that name. Always true.
    bool SetMidiInputEnabled(const juce::String& inName, bool inEnabled);
    bool IsMidiInputEnabled(const juce::String& inName);
    // One of the inputs present is enabled.
    bool IsAnyMidiInputEnabled();
    // The inputs present, in the system's order.
    juce::Array<juce::MidiDeviceInfo> GetMidiInputs();

    void PrintCurrentDeviceSetup();
    // The driver's own panel; false without a device (logged as a failed assertion).
    bool ShowCurrentDeviceControlPanel();
    bool HasControlPanel() const;
    bool HasCurrentDevice() const;
    juce::String GetCurrentAudioDeviceType() const;
    // One second of a 440 Hz sine on the open device.
    void PlayTestSound();
    // Runs the streamer's queued commands on the calling thread: for the message thread while no device runs.
    void ProcessPendingCommands();

    // The device layer, for the settings panel's lists.
    juce::AudioDeviceManager& GetAudioDeviceManager() { return mAudioDeviceManager; }
    HostStreamer& GetStreamer() { return mStreamer; }

    // The values read from the preferences.
    const juce::String& GetPreferredDeviceType() const { return mPreferredType; }
    const juce::String& GetPreferredOutputDevice() const { return mPreferredOutput; }
    const juce::BigInteger& GetPreferredOutputChannels() const { return mPreferredOutputChannels; }
    int32_t GetPreferredSampleRate() const { return mPreferredSampleRate; }
    int32_t GetPreferredBufferSize() const { return mPreferredBufferSize; }

private:
    // The device layer with the device types of the options.
    class DeviceLayer : public juce::AudioDeviceManager
    {
    public:
        explicit DeviceLayer(std::function<void(juce::AudioDeviceManager&)> inAddDeviceTypes);

    protected:
        void createAudioDeviceTypes(juce::OwnedArray<juce::AudioIODeviceType>& ioTypes) override;

    private:
        std::function<void(juce::AudioDeviceManager&)> mAddDeviceTypes;
    };
    class SystemMidiInputs;

    juce::String ReadKey(const juce::String& inKey) const;
    // Applies the setup; success is an empty error text and an open device.
    juce::String ApplySetup(const juce::AudioDeviceManager::AudioDeviceSetup& inSetup);
    juce::String InitialiseDevice(const juce::AudioDeviceManager::AudioDeviceSetup* inSetup);
    bool EnableMidiInput(const juce::MidiDeviceInfo& inDevice);
    void DisableMidiInput(const juce::String& inIdentifier);
    void CloseMidiInputs();
    // The streamer's record takes the open device's setup.
    void RecordOpenDevice();

    DeviceLayer mAudioDeviceManager;
    juce::PropertiesFile* mPreferences;
    HostStreamer mStreamer;
    juce::String mPreferredType;
    juce::String mPreferredOutput;
    juce::BigInteger mPreferredOutputChannels;
    int32_t mPreferredSampleRate = kDefaultSampleRate;
    int32_t mPreferredBufferSize = kDefaultBufferSize;

    std::unique_ptr<MidiInputPorts> mSystemMidiInputs;
    MidiInputPorts* mMidiInputs;
    // The enabled inputs by identifier.
    std::map<juce::String, std::unique_ptr<MidiInputPorts::Port>> mOpenMidiInputs;
};
}
