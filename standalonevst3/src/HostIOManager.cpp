/*
 * Manages the standalone host's audio device and MIDI inputs around the HostStreamer, which is the
 * device manager's audio callback and is connected to the plug-in. Construction loads the
 * preferred device type, output, rate, buffer size, channel set and MIDI inputs from the
 * preferences. StartDefault then opens the preferred device, falling back to the default one. Each
 * later device change posts kDisconnect, applies the change, restores the old value when the
 * device does not take it, records what the device runs at and posts kReconnect. MIDI inputs come
 * from a MidiInputPorts source, the system one unless Options supplies another, and open ports are
 * kept by identifier.
 */
#include "standalonevst3/src/HostIOManager.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <utility>

#include <juce_data_structures/juce_data_structures.h>

#include "log/CLog.h"
#include "standalonevst3/src/NullAudioDevice.h"

namespace Velmaro::Standalone
{
namespace
{
// Method names used as the scope text of the LOG_ macros.
constexpr const char* kConstructor = "Velmaro::Standalone::HostIOManager::HostIOManager";
constexpr const char* kDestructor = "Velmaro::Standalone::HostIOManager::~HostIOManager";
constexpr const char* kLoadPreferences = "Velmaro::Standalone::HostIOManager::LoadPreferences";
constexpr const char* kStartDefault = "Velmaro::Standalone::HostIOManager::StartDefault";
constexpr const char* kConnectPlugin = "Velmaro::Standalone::HostIOManager::ConnectPlugin";
constexpr const char* kSetNewDeviceType = "Velmaro::Standalone::HostIOManager::SetNewDeviceType";
constexpr const char* kSetDeviceOutput = "Velmaro::Standalone::HostIOManager::SetDeviceOutput";
constexpr const char* kSetNewBufferSize = "Velmaro::Standalone::HostIOManager::SetNewBufferSize";
constexpr const char* kSetNewSampleRate = "Velmaro::Standalone::HostIOManager::SetNewSampleRate";
constexpr const char* kPrintSetup = "Velmaro::Standalone::HostIOManager::PrintCurrentDeviceSetup";
constexpr const char* kShowControlPanel = "Velmaro::Standalone::HostIOManager::ShowCurrentDeviceControlPanel";

constexpr const char* kMidiEnable = "HOST MIDI device ENABLE:  ";
constexpr const char* kMidiDisable = "HOST MIDI device DISABLE:  ";
// The device layer answers an empty error when a type lists no device and nothing opens.
constexpr const char* kNoDeviceOpened = "No audio device opened";
// A channel set is a few dozen bits: a longer number is no channel set (and parsing it would cost time).
constexpr int kMaxChannelDigits = 64;

// The leading decimal integer of the text as the C runtime's atoi reads it (blanks, a sign, digits); 0 when
// there is none. Values beyond 32 bits saturate.
int64_t LeadingInteger(const juce::String& inText)
{
    // Leading whitespace is skipped, then one optional sign is read. For example, "  -42abc" reads
    // as -42, "12.5" as 12 and "abc" as 0.
    juce::String::CharPointerType p = inText.getCharPointer().findEndOfWhitespace();
    bool negative = false;
    if (*p == '-' || *p == '+')
    {
        negative = *p == '-';
        ++p;
    }
    // The limit is 2^31, one above INT32_MAX, so a long run of digits saturates there instead of
    // overflowing; with a minus sign it becomes INT32_MIN. For example, "99999999999" gives
    // 2147483648.
    constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
    int64_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
        value = std::min(kLimit, value * 10 + static_cast<int64_t>(*p - '0'));
    return negative ? -value : value;
}

// The system's inputs, opened through the UI framework.
class SystemPort : public MidiInputPorts::Port
{
public:
    explicit SystemPort(std::unique_ptr<juce::MidiInput> inInput) : mInput(std::move(inInput)) {}
    const juce::MidiInput* GetSource() const override { return mInput.get(); }
    // Start relies on a non-null input, which Open ensures by returning no port when openDevice
    // fails.
    void Start() override { mInput->start(); }

private:
    std::unique_ptr<juce::MidiInput> mInput;
};
}

class HostIOManager::SystemMidiInputs : public MidiInputPorts
{
public:
    juce::Array<juce::MidiDeviceInfo> GetDevices() override { return juce::MidiInput::getAvailableDevices(); }

    std::unique_ptr<Port> Open(const juce::MidiDeviceInfo& inDevice, juce::MidiInputCallback& inCallback) override
    {
        // The streamer, passed in as inCallback, receives the input's messages; a device that does
        // not open gives an empty pointer.
        std::unique_ptr<juce::MidiInput> input = juce::MidiInput::openDevice(inDevice.identifier, &inCallback);
        if (input == nullptr)
            return {};
        return std::make_unique<SystemPort>(std::move(input));
    }
};

HostIOManager::DeviceLayer::DeviceLayer(std::function<void(juce::AudioDeviceManager&)> inAddDeviceTypes)
    : mAddDeviceTypes(std::move(inAddDeviceTypes))
{
}

void HostIOManager::DeviceLayer::createAudioDeviceTypes(juce::OwnedArray<juce::AudioIODeviceType>& ioTypes)
{
    // An injected type function replaces the whole list: it registers types on this manager
    // itself, and ioTypes is left untouched.
    if (mAddDeviceTypes)
    {
        mAddDeviceTypes(*this);
        return;
    }
    // The framework's own types first, then ours: registered here, they are scanned with the others.
    juce::AudioDeviceManager::createAudioDeviceTypes(ioTypes);
    // removeAndReturn(0) hands each type over in order, so ownership moves to the manager, ioTypes
    // ends empty and the null device type comes last.
    while (!ioTypes.isEmpty())
        addAudioDeviceType(std::unique_ptr<juce::AudioIODeviceType>(ioTypes.removeAndReturn(0)));
    addAudioDeviceType(std::make_unique<NullAudioIODeviceType>());
}

HostIOManager::HostIOManager(juce::PropertiesFile* inPreferences, Vst3Plugin* inPlugin, Options inOptions)
    : mAudioDeviceManager(std::move(inOptions.addDeviceTypes)),
      mPreferences(inPreferences),
      mMidiInputs(inOptions.midiInputs)
{
    LOG_AT("init", CLog::kDebug, kConstructor);
    // Without injected inputs the system ones are used. This object owns them, and mMidiInputs
    // only points at whichever source is active.
    if (mMidiInputs == nullptr)
    {
        mSystemMidiInputs = std::make_unique<SystemMidiInputs>();
        mMidiInputs = mSystemMidiInputs.get();
    }
    // The plug-in and the audio callback are in place before LoadPreferences, which may already
    // open MIDI inputs that feed the streamer.
    mStreamer.SetPluginToConnect(inPlugin);
    mAudioDeviceManager.addAudioCallback(&mStreamer);
    LoadPreferences();
}

HostIOManager::~HostIOManager()
{
    try
    {
        LOG_IN("exit", kDestructor);
        // Inputs are closed first, so each one stops before its ring in the streamer is removed,
        // and before the callback goes and the streamer disconnects.
        CloseMidiInputs();
        mAudioDeviceManager.removeAudioCallback(&mStreamer);
        mStreamer.PostCommand(HostStreamer::kDisconnect);
        LOG_OUT("exit", kDestructor);
    }
    catch (const std::exception& e)
    {
        LOG_CATCH("exit", kDestructor, e);
    }
}

juce::String HostIOManager::ReadKey(const juce::String& inKey) const
{
    // Without a preferences file every key reads as empty, so LoadPreferences takes the defaults
    // and enables no MIDI input.
    if (mPreferences == nullptr)
        return {};
    return mPreferences->getValue(inKey);
}

namespace
{
// A positive 32-bit value of the key's leading integer; the default for none or 0, and (logged) for a negative
// or oversized value.
int32_t PositiveOrDefault(const juce::String& inKey, const juce::String& inText, int32_t inDefault)
{
    const int64_t value = LeadingInteger(inText);
    // 0 covers an empty value, text with no leading digits and a literal 0, and only these fall
    // back without a log entry. For example, "99999999999" reads as 2147483648, is above the limit
    // and is logged.
    if (value == 0)
        return inDefault;
    if (value < 0 || value > std::numeric_limits<int32_t>::max())
    {
        CLog::LogWarning("init", "HOST ignoring the preference ", inKey, " = ", inText);
        return inDefault;
    }
    return static_cast<int32_t>(value);
}
}

void HostIOManager::LoadPreferences()
{
    LOG_IN("init", kLoadPreferences);
    mPreferredType = ReadKey(kTypeKey);
    mPreferredOutput = ReadKey(kOutputNameKey);
    mPreferredSampleRate = PositiveOrDefault(kSampleRateKey, ReadKey(kSampleRateKey), kDefaultSampleRate);
    mPreferredBufferSize = PositiveOrDefault(kBufferSizeKey, ReadKey(kBufferSizeKey), kDefaultBufferSize);
    // The streamer's record starts from the preferred rate and size; StartDefault replaces them
    // with what the device opens at.
    mStreamer.SetDeviceRecordSampleRate(static_cast<double>(mPreferredSampleRate));
    mStreamer.SetDeviceRecordBufferSize(mPreferredBufferSize);

    const juce::String channels = ReadKey(kOutputChannelsKey);
    mPreferredOutputChannels.clear();
    // An overlong value leaves the set empty, so StartDefault keeps the default output channels.
    // Otherwise the text is read as a decimal number whose set bits are channels, so "3" selects
    // channels 0 and 1.
    if (channels.length() > kMaxChannelDigits)
        CLog::LogWarning("init", "HOST ignoring the preference ", kOutputChannelsKey, ": ", channels.length(),
                         " characters");
    else
        mPreferredOutputChannels.parseString(channels, 10);

    juce::StringArray midiNames;
    if (mPreferences != nullptr)
    {
        const juce::StringPairArray& all = mPreferences->getAllProperties();
        const juce::StringArray& keys = all.getAllKeys();
        const juce::StringArray& values = all.getAllValues();
        // Keys are matched on their text before the first underscore, so numbered variants of
        // kMidiDeviceKey all count; a key without an underscore is compared whole.
        for (int i = 0; i < keys.size(); ++i)
        {
            const juce::String& key = keys[i];
            const juce::String& value = values[i];
            // An empty value is a key left over from a longer list.
            if (key.upToFirstOccurrenceOf("_", false, false) == kMidiDeviceKey && value.isNotEmpty())
                midiNames.add(value);
        }
    }
    // Every listed device is brought in line with the saved names, matched by name and not by
    // identifier: named devices are opened and all others are closed.
    for (const juce::MidiDeviceInfo& device : mMidiInputs->GetDevices())
    {
        if (midiNames.contains(device.name))
        {
            EnableMidiInput(device);
            CLog::LogDebug("init", kMidiEnable, device.name);
        }
        else
        {
            DisableMidiInput(device.identifier);
            CLog::LogDebug("init", kMidiDisable, device.name);
        }
    }

    if (!HasCurrentDevice())
    {
        const juce::AudioDeviceManager::AudioDeviceSetup none;
        mAudioDeviceManager.setAudioDeviceSetup(none, true);
    }
    LOG_OUT("init", kLoadPreferences);
}

juce::String HostIOManager::InitialiseDevice(const juce::AudioDeviceManager::AudioDeviceSetup* inSetup)
{
    // No saved state is passed, and the true argument lets the manager fall back to a default
    // device when the asked-for one fails.
    juce::String error = mAudioDeviceManager.initialise(kInputChannelsNeeded, kOutputChannelsNeeded, nullptr, true,
                                                        juce::String(), inSetup);
    // An empty error with no open device still counts as a failure; kNoDeviceOpened gives callers
    // text they can test and log.
    if (error.isEmpty() && !HasCurrentDevice())
        error = kNoDeviceOpened;
    return error;
}

bool HostIOManager::StartDefault()
{
    LOG_IN("init", kStartDefault);
    CLog::LogDebug("init", "HOST First try with preferred options...");
    // Listing the types first makes sure they exist before the preferred one is selected by name.
    mAudioDeviceManager.getAvailableDeviceTypes();
    mAudioDeviceManager.setCurrentAudioDeviceType(mPreferredType, true);

    juce::AudioDeviceManager::AudioDeviceSetup setup;
    setup.outputDeviceName = mPreferredOutput;
    setup.sampleRate = static_cast<double>(mPreferredSampleRate);
    setup.bufferSize = mPreferredBufferSize;
    setup.inputChannels.clear();
    setup.outputChannels = 2;
    // A saved channel set replaces the default channels; without one, useDefaultOutputChannels
    // stays on.
    if (!mPreferredOutputChannels.isZero())
    {
        setup.outputChannels = mPreferredOutputChannels;
        setup.useDefaultOutputChannels = false;
    }

    juce::String error = InitialiseDevice(&setup);
    if (error.isNotEmpty())
    {
        CLog::LogWarning("init", "HOST First try failed: ret=", error);
        CLog::LogWarning("init", "HOST Second try with default device...");
        // The fallback passes no setup, so the manager picks its own defaults.
        error = InitialiseDevice(nullptr);
        if (error.isNotEmpty())
        {
            CLog::LogWarning("init", "HOST Second try failed: ret=", error);
            CLog::LogWarning("init", "HOST Unable to connect to default devices. Aborting...");
            return false;
        }
    }
    // The plug-in is set up with the rate the device runs at, which need not be the preferred one.
    RecordOpenDevice();
    CLog::LogNotice("init", "HOST Device [type : ", GetCurrentAudioDeviceType(), "] successfully initialised");
    return true;
}

bool HostIOManager::ConnectPlugin()
{
    LOG_AT("init", CLog::kNotice, kConnectPlugin);
    // Answers true in every case. The command is posted to the streamer and is not carried out
    // here.
    mStreamer.PostCommand(HostStreamer::kConnect);
    return true;
}

juce::String HostIOManager::ApplySetup(const juce::AudioDeviceManager::AudioDeviceSetup& inSetup)
{
    // As in InitialiseDevice, an empty answer with no open device becomes kNoDeviceOpened.
    juce::String error = mAudioDeviceManager.setAudioDeviceSetup(inSetup, true);
    if (error.isEmpty() && !HasCurrentDevice())
        error = kNoDeviceOpened;
    return error;
}

void HostIOManager::RecordOpenDevice()
{
    juce::AudioIODevice* device = mAudioDeviceManager.getCurrentAudioDevice();
    if (device == nullptr)
        return;
    // Starts from the streamer's current record, so its other fields are kept, and overwrites only
    // the name, rate and buffer size with what the device runs at. Without a device the record is
    // left unchanged.
    juce::AudioDeviceManager::AudioDeviceSetup record = mStreamer.GetDeviceRecord();
    record.outputDeviceName = device->getName();
    record.sampleRate = device->getCurrentSampleRate();
    record.bufferSize = device->getCurrentBufferSizeSamples();
    mStreamer.SetDeviceRecord(record);
}

juce::String HostIOManager::SetNewDeviceType(const juce::String& inType)
{
    LOG_AT("init", CLog::kNotice, kSetNewDeviceType, " setNewDeviceType = ", inType);
    // The setup in use is saved into the streamer before the type changes.
    mStreamer.SetDeviceRecord(mAudioDeviceManager.getAudioDeviceSetup());
    mStreamer.PostCommand(HostStreamer::kDisconnect);
    // Read before the switch; this is the type restored when the new one does not open.
    const juce::String previous = GetCurrentAudioDeviceType();

    mAudioDeviceManager.setCurrentAudioDeviceType(inType, true);
    // A type whose device does not open is no change either.
    const bool changed = GetCurrentAudioDeviceType() == inType && HasCurrentDevice();
    if (!changed)
    {
        // Falls back to the previous type. If that type does not come back with an open device
        // either, an empty string is answered and no kReconnect is posted.
        mAudioDeviceManager.setCurrentAudioDeviceType(previous, true);
        if (GetCurrentAudioDeviceType() != previous || !HasCurrentDevice())
            return {};
    }
    CLog::LogNotice("init", "HOST Changed device type. Connecting...");
    RecordOpenDevice();
    mStreamer.PostCommand(HostStreamer::kReconnect);
    // For example, a requested type that fails while the old one reopens answers the old type's
    // name.
    return changed ? inType : previous;
}

juce::String HostIOManager::SetDeviceOutput(const juce::String& inName)
{
    LOG_AT("init", CLog::kNotice, kSetDeviceOutput, "setDeviceOutput = ", inName);
    mStreamer.PostCommand(HostStreamer::kDisconnect);

    juce::AudioDeviceManager::AudioDeviceSetup setup = mAudioDeviceManager.getAudioDeviceSetup();
    juce::String previous = setup.outputDeviceName;
    setup.outputDeviceName = inName;
    const juce::String error = ApplySetup(setup);
    if (error.isEmpty())
    {
        CLog::LogDebug("init", "HOST device output setted successfully");
        PrintCurrentDeviceSetup();
        RecordOpenDevice();
        mStreamer.PostCommand(HostStreamer::kReconnect);
        return inName;
    }

    CLog::LogWarning("init", "HOST Failed setting device output ", error);
    setup.outputDeviceName = previous;
    // If restoring the previous output fails too, an empty name is answered and the streamer stays
    // disconnected.
    if (ApplySetup(setup).isNotEmpty())
        return {};
    RecordOpenDevice();
    mStreamer.PostCommand(HostStreamer::kReconnect);
    return previous;
}

int HostIOManager::SetNewBufferSize(int inSize)
{
    LOG_AT("init", CLog::kNotice, kSetNewBufferSize, "New size = ", inSize);
    mStreamer.PostCommand(HostStreamer::kDisconnect);

    juce::AudioDeviceManager::AudioDeviceSetup setup = mAudioDeviceManager.getAudioDeviceSetup();
    // Kept so that a size the device refuses can be put back.
    const int previous = setup.bufferSize;
    setup.bufferSize = inSize;
    juce::String error = ApplySetup(setup);
    // The device layer runs an unlisted size as the device's default: that is no change to the size asked for.
    if (error.isEmpty() && mAudioDeviceManager.getAudioDeviceSetup().bufferSize != inSize)
        error = "The device does not run at a buffer size of " + juce::String(inSize);
    const bool changed = error.isEmpty();
    if (changed)
    {
        CLog::LogDebug("init", "HOST New buffer size setted successfully");
    }
    else
    {
        CLog::LogWarning("init", "HOST Failed setting new buffer size ", error);
        setup.bufferSize = previous;
        // The restore is only asserted quietly; the code goes on to record and reconnect whatever
        // the device now runs at.
        CLog::AssertQuietly(ApplySetup(setup).isEmpty(),
                            "juce::String::empty == mAudioDeviceManager.setAudioDeviceSetup(s,true)", __LINE__,
                            __FILE__, "init");
    }
    RecordOpenDevice();
    mStreamer.SetDeviceRecordBufferSize(inSize);
    mStreamer.PostCommand(HostStreamer::kReconnect);
    // For example, asking for 128 on a device that lists only 256 and 512 makes the device run its
    // default size; the check above turns that into a failure, the previous size is restored, and
    // the previous size is answered.
    return changed ? inSize : previous;
}

int HostIOManager::SetNewSampleRate(int inRate)
{
    LOG_AT("init", CLog::kNotice, kSetNewSampleRate, "New samplerate = ", inRate);
    mStreamer.PostCommand(HostStreamer::kDisconnect);

    juce::AudioDeviceManager::AudioDeviceSetup setup = mAudioDeviceManager.getAudioDeviceSetup();
    // Rates are compared as rounded integers, so a device at 44100.0 or 44099.6 matches a request
    // for 44100.
    const int previous = static_cast<int>(std::lround(setup.sampleRate));
    setup.sampleRate = static_cast<double>(inRate);
    juce::String error = ApplySetup(setup);
    // The device layer runs an unlisted rate as one of the device's own: no change to the rate asked for.
    if (error.isEmpty() && std::lround(mAudioDeviceManager.getAudioDeviceSetup().sampleRate) != inRate)
        error = "The device does not run at a sample rate of " + juce::String(inRate);
    const bool changed = error.isEmpty();
    if (changed)
    {
        CLog::LogDebug("init", "HOST New sample rate setted successfully");
    }
    else
    {
        CLog::LogWarning("init", "HOST Failed setting new sample rate ", error);
        setup.sampleRate = static_cast<double>(previous);
        if (ApplySetup(setup).isNotEmpty())
            CLog::LogWarning("init", "HOST plus de callback audio ...");
    }
    // The plug-in is set up with the rate the device runs at; without a device, with the one asked for.
    mStreamer.SetDeviceRecordSampleRate(static_cast<double>(inRate));
    RecordOpenDevice();
    mStreamer.PostCommand(HostStreamer::kReconnect);
    // Answers inRate only when the device runs at it; otherwise it answers the previous rate, even
    // when restoring that rate failed.
    return changed ? inRate : previous;
}

bool HostIOManager::EnableMidiInput(const juce::MidiDeviceInfo& inDevice)
{
    // Enabling an input that is already open succeeds without opening a second port.
    if (mOpenMidiInputs.count(inDevice.identifier) != 0)
        return true;
    // The streamer is the MIDI callback for every input.
    std::unique_ptr<MidiInputPorts::Port> port = mMidiInputs->Open(inDevice, mStreamer);
    if (port == nullptr)
    {
        CLog::LogWarning("init", "HOST MIDI device does not open: ", inDevice.name);
        return false;
    }
    // The streamer's ring for the input is in place before the input's first message.
    if (!mStreamer.AddMidiInput(port->GetSource()))
        return false;
    port->Start();
    // The map owns the port, and erasing the entry destroys it.
    mOpenMidiInputs[inDevice.identifier] = std::move(port);
    return true;
}

void HostIOManager::DisableMidiInput(const juce::String& inIdentifier)
{
    const auto found = mOpenMidiInputs.find(inIdentifier);
    if (found == mOpenMidiInputs.end())
        return;
    // The source pointer is taken before the erase destroys the port, and afterwards serves only
    // to name the streamer's ring.
    const juce::MidiInput* source = found->second->GetSource();
    // Closed first: no message arrives for the ring once it is freed.
    mOpenMidiInputs.erase(found);
    mStreamer.RemoveMidiInput(source);
}

void HostIOManager::CloseMidiInputs()
{
    // Each call erases the first entry, so the loop ends once the map is empty.
    while (!mOpenMidiInputs.empty())
        DisableMidiInput(mOpenMidiInputs.begin()->first);
}

bool HostIOManager::SetMidiInputEnabled(const juce::String& inName, bool inEnabled)
{
    const juce::Array<juce::MidiDeviceInfo> devices = mMidiInputs->GetDevices();
    const juce::MidiDeviceInfo* device = nullptr;
    // Devices are found by display name; with duplicate names the first one listed is used.
    for (const juce::MidiDeviceInfo& candidate : devices)
    {
        if (candidate.name == inName)
        {
            device = &candidate;
            break;
        }
    }
    if (device == nullptr)
        CLog::LogWarning("init", "HOST MIDI device not found: ", inName);

    if (inEnabled)
    {
        if (device != nullptr)
            EnableMidiInput(*device);
        CLog::LogDebug("init", kMidiEnable, inName);
    }
    else
    {
        CLog::LogDebug("init", kMidiDisable, inName);
        if (device != nullptr)
            DisableMidiInput(device->identifier);
    }
    // Answers true in every case, including an unknown name or an input that did not open; only
    // the log shows those cases.
    return true;
}

bool HostIOManager::IsMidiInputEnabled(const juce::String& inName)
{
    // An input counts as enabled only while the source lists it and a port for it is open here.
    for (const juce::MidiDeviceInfo& device : mMidiInputs->GetDevices())
        if (device.name == inName && mOpenMidiInputs.count(device.identifier) != 0)
            return true;
    return false;
}

bool HostIOManager::IsAnyMidiInputEnabled()
{
    for (const juce::MidiDeviceInfo& device : mMidiInputs->GetDevices())
        if (mOpenMidiInputs.count(device.identifier) != 0)
            return true;
    return false;
}

juce::Array<juce::MidiDeviceInfo> HostIOManager::GetMidiInputs()
{
    return mMidiInputs->GetDevices();
}

void HostIOManager::PrintCurrentDeviceSetup()
{
    juce::BigInteger channels;
    if (juce::AudioIODevice* device = mAudioDeviceManager.getCurrentAudioDevice())
        channels = device->getActiveOutputChannels();
    LOG_AT("init", CLog::kDebug, kPrintSetup, "Current Audio Device = ", GetCurrentAudioDeviceType(), " : ",
           channels.toString(2, 1));
    const juce::AudioDeviceManager::AudioDeviceSetup setup = mAudioDeviceManager.getAudioDeviceSetup();
    CLog::LogDebug("init", "buffer size: ", setup.bufferSize, " sample rate : ", setup.sampleRate);
}

bool HostIOManager::ShowCurrentDeviceControlPanel()
{
    if (juce::AudioIODevice* device = mAudioDeviceManager.getCurrentAudioDevice())
        return device->showControlPanel();
    // Without an open device nothing is shown and false is answered.
    LOG_ASSERT_QUIETLY(false, "deprecated_printf", LOG_WHERE(kShowControlPanel));
    return false;
}

bool HostIOManager::HasControlPanel() const
{
    juce::AudioIODevice* device = mAudioDeviceManager.getCurrentAudioDevice();
    return device != nullptr && device->hasControlPanel();
}

bool HostIOManager::HasCurrentDevice() const
{
    return mAudioDeviceManager.getCurrentAudioDevice() != nullptr;
}

juce::String HostIOManager::GetCurrentAudioDeviceType() const
{
    return mAudioDeviceManager.getCurrentAudioDeviceType();
}

void HostIOManager::PlayTestSound()
{
    mAudioDeviceManager.playTestSound();
}

void HostIOManager::ProcessPendingCommands()
{
    mStreamer.ProcessPendingCommands();
}
}
