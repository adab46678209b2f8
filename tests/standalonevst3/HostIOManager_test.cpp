// The device manager over device types of the test's own (scripted devices that refuse what a test tells them,
// a type with no device) and the Null type, with a "standalone.pref" of each test's own and MIDI inputs made up
// by the test.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include "platform/vst3/ModuleLoader.h"
#include "platform/vst3/PluginInstance.h"
#include "pluginterfaces/base/ipluginbase.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "standalonevst3/src/HostIOManager.h"
#include "standalonevst3/src/NullAudioDevice.h"
#include "standalonevst3/src/Vst3Plugin.h"
#include "standalonevst3/src/Vst3PluginLoader.h"
#include "tests/standalonevst3/fixture/RecordingJournal.h"
#include "tests/standalonevst3/support/ScriptedAudioDevice.h"
#include "tests/support/LogCapture.h"
#include "tests/support/LogLine.h"
#include "tests/support/PumpUntil.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestEnv.h"

using Velmaro::Standalone::HostIOManager;
using Velmaro::Standalone::HostStreamer;
using Velmaro::Standalone::MidiInputPorts;
using Velmaro::Standalone::NullAudioIODeviceType;

namespace
{
// Name of the scripted device type as the manager sees it; cases name it in AudioDeviceOutputType
// and expect it back from GetCurrentAudioDeviceType.
constexpr const char* kScripted = "Scripted";

// The devices of these tests: two of four outputs, with three rates and four buffer sizes to choose among.
lumbra_test::AudioDeviceScript ScriptWorld()
{
    // The size list holds 32768, the size a manager falls back to without a preference, and 512,
    // the size the change tests start from; four output channels let OutputChannels pick a pair
    // other than the first.
    lumbra_test::AudioDeviceScript world;
    world.devices = {"Out A", "Out B"};
    world.channels = lumbra_test::OutputChannelNames(4);
    world.rates = {44100.0, 48000.0, 96000.0};
    world.sizes = {256, 512, 1024, 32768};
    return world;
}

// MIDI inputs made up by the test: which are open and started, and with which callback.
class FakeMidiInputs : public MidiInputPorts
{
public:
    // Per identifier: the callback given at Open, and whether the port is open and started; a
    // destroyed port clears both flags but keeps the callback.
    struct State
    {
        juce::MidiInputCallback* callback = nullptr;
        bool open = false;
        bool started = false;
    };

    class FakePort : public Port
    {
    public:
        FakePort(FakeMidiInputs& inOwner, juce::String inIdentifier)
            : mOwner(inOwner), mIdentifier(std::move(inIdentifier))
        {
        }
        ~FakePort() override
        {
            mOwner.states[mIdentifier].open = false;
            mOwner.states[mIdentifier].started = false;
        }
        FakePort(const FakePort&) = delete;
        FakePort& operator=(const FakePort&) = delete;
        const juce::MidiInput* GetSource() const override
        {
            // Only compared by the streamer, never followed.
            return static_cast<const juce::MidiInput*>(static_cast<const void*>(this));
        }
        void Start() override { mOwner.states[mIdentifier].started = true; }

    private:
        FakeMidiInputs& mOwner;
        juce::String mIdentifier;
    };

    // Each name gets the identifier "id:" + name, which Runs and the tests use to find its state.
    explicit FakeMidiInputs(const std::vector<std::string>& inNames)
    {
        for (const std::string& name : inNames)
            devices.add(juce::MidiDeviceInfo(name, "id:" + juce::String(name)));
    }

    juce::Array<juce::MidiDeviceInfo> GetDevices() override { return devices; }
    std::unique_ptr<Port> Open(const juce::MidiDeviceInfo& inDevice, juce::MidiInputCallback& inCallback) override
    {
        // Opening overwrites any earlier state for the identifier, and a port starts out open but
        // not started; Start is what Runs waits for.
        states[inDevice.identifier] = State{&inCallback, true, false};
        auto port = std::make_unique<FakePort>(*this, inDevice.identifier);
        // The source pointer is kept so a test can pass the same pointer back into the callback,
        // as a real input would.
        sources[inDevice.identifier] = port->GetSource();
        return port;
    }

    // Open and started with the callback.
    bool Runs(const std::string& inName, const juce::MidiInputCallback* inCallback)
    {
        // operator[] creates a default, closed state for a name never opened, so Runs reports
        // false for it.
        const State& state = states["id:" + juce::String(inName)];
        return state.open && state.started && state.callback == inCallback;
    }

    juce::Array<juce::MidiDeviceInfo> devices;
    std::map<juce::String, State> states;
    std::map<juce::String, const juce::MidiInput*> sources;
};

std::string XmlEscaped(const std::string& inText)
{
    // The ampersand goes first; if it were replaced last, the entities just written would be
    // escaped again, so a<b would end as a&amp;lt;b.
    return juce::String(inText).replace("&", "&amp;").replace("\"", "&quot;").replace("<", "&lt;").toStdString();
}

using Keys = std::vector<std::pair<std::string, std::string>>;

class HostIOManagerTest : public ::testing::Test
{
protected:
    // Writes "standalone.pref" in the XML form of the UI framework's properties files, keys in the order given,
    // and opens it.
    juce::PropertiesFile* Preferences(const Keys& inKeys)
    {
        std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n";
        // Each key and value is escaped, so quotes or angle brackets in a value still give
        // well-formed XML.
        for (const auto& [key, value] : inKeys)
            xml += "  <VALUE name=\"" + XmlEscaped(key) + "\" val=\"" + XmlEscaped(value) + "\"/>\n";
        xml += "</PROPERTIES>\n";
        lumbra_test::WriteFile(mFolder / "standalone.pref", xml);
        // The previous PropertiesFile is destroyed here, so any manager made with it must be gone
        // first; each test lets its manager go out of scope before the next Make.
        mPreferences = std::make_unique<juce::PropertiesFile>(juce::File(mFolder / "standalone.pref"),
                                                              juce::PropertiesFile::Options());
        return mPreferences.get();
    }

    // Device types: the scripted type, then the given others.
    std::function<void(juce::AudioDeviceManager&)> Types(bool inScripted, bool inEmpty, bool inNull)
    {
        // Registration order is scripted, empty, Null; the lambda captures this, so it reads
        // mWorld and mNoDevices when the manager calls it, not when Types is called.
        return [this, inScripted, inEmpty, inNull](juce::AudioDeviceManager& ioManager) {
            if (inScripted)
                ioManager.addAudioDeviceType(std::make_unique<lumbra_test::ScriptedAudioDeviceType>(mWorld, kScripted));
            if (inEmpty)
                ioManager.addAudioDeviceType(
                    std::make_unique<lumbra_test::ScriptedAudioDeviceType>(mNoDevices, "Empty"));
            if (inNull)
                ioManager.addAudioDeviceType(std::make_unique<NullAudioIODeviceType>());
        };
    }

    std::unique_ptr<HostIOManager> Make(const Keys& inKeys, bool inScripted = true, bool inEmpty = false,
                                        bool inNull = true, Velmaro::Standalone::Vst3Plugin* inPlugin = nullptr)
    {
        // The manager gets the fake MIDI inputs, so no system MIDI port is opened; by default the
        // scripted and Null types are registered and no plug-in is attached.
        HostIOManager::Options options;
        options.addDeviceTypes = Types(inScripted, inEmpty, inNull);
        options.midiInputs = &mMidi;
        return std::make_unique<HostIOManager>(Preferences(inKeys), inPlugin, options);
    }

    // "<category> <level>" of the first line with the text; empty when none has it.
    std::string EntryOf(const std::string& inText) const
    {
        // Searches every captured line, not only those after the mark; lines that contain the text
        // but do not parse are skipped. A warning from init reads as "init warning".
        for (const std::string& text : mLog.Lines())
        {
            lumbra_test::LogLine line;
            if (text.find(inText) != std::string::npos && lumbra_test::ParseLogLine(text, line))
                return line.category + " " + line.level;
        }
        return {};
    }

    // Later checks look at the lines logged from here on.
    void Mark() { mMark = mLog.Lines().size(); }
    std::vector<std::string> SinceMark() const
    {
        std::vector<std::string> lines = mLog.Lines();
        // min keeps the erase in range if the capture holds fewer lines than when Mark was called.
        lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(std::min(mMark, lines.size())));
        return lines;
    }
    bool Logged(const std::string& inText) const
    {
        for (const std::string& text : SinceMark())
            if (text.find(inText) != std::string::npos)
                return true;
        return false;
    }

    // The commands posted since the mark, in order.
    std::vector<std::string> Posted() const
    {
        const std::string marker = "HOST command posted: ";
        std::vector<std::string> posted;
        for (const std::string& text : SinceMark())
        {
            const size_t at = text.find(marker);
            if (at != std::string::npos)
                posted.push_back(text.substr(at + marker.size(), text.find('\n', at) - at - marker.size()));
        }
        return posted;
    }

    juce::ScopedJuceInitialiser_GUI mJuce;
    // Only these log categories are captured; EntryOf reports a line's category together with its
    // level.
    lumbra_test::LogCapture mLog{{"init", "exit", "fakehost", "deprecated_printf"}};
    lumbra_test::TempFolder mFolder;
    lumbra_test::AudioDeviceScript mWorld = ScriptWorld();
    lumbra_test::AudioDeviceScript mNoDevices = lumbra_test::NoScriptedDevices();
    // No MIDI inputs by default; tests that need some assign a new FakeMidiInputs before calling
    // Make.
    FakeMidiInputs mMidi{{}};
    std::unique_ptr<juce::PropertiesFile> mPreferences;
    size_t mMark = 0;
};

TEST_F(HostIOManagerTest, PreferencesGiveTheSetupRequestedOfTheDevice)
{
    // Each case gives the preference keys, the preferences the manager should report, the rate and
    // size the scripted device was asked to open with, and the output channels it then runs.
    struct Case
    {
        const char* name;
        Keys keys;
        int rate;
        int size;
        int channels; // preferred output channels, 0 = the default pair
        double openedRate;
        int openedSize;
        int activeChannels;
        std::vector<int> sizesOffered;
        std::vector<double> ratesOffered{44100.0, 48000.0, 96000.0};
    };
    const std::vector<int> all{256, 512, 1024, 32768};
    // The "values" case shows the channel mask: OutputChannels "12" is binary 1100, so outputs 2
    // and 3 (counting from 0) are active instead of the default 0b11. Unreadable or zero values
    // fall back to 44100 Hz, 32768 samples and the default pair; " 1024 samples" still reads as
    // 1024, while -48000 is ignored with a warning.
    const std::vector<Case> cases{
        {"empty file", {}, 44100, 32768, 0, 44100.0, 32768, 0b11, all},
        {"values",
         {{"AudioDeviceOutputSampleRate", "48000"}, {"AudioDeviceOutputBufferSize", "256"}, {"OutputChannels", "12"}},
         48000,
         256,
         12,
         48000.0,
         256,
         0b1100,
         all},
        {"not numbers or zero",
         {{"AudioDeviceOutputSampleRate", "fast"}, {"AudioDeviceOutputBufferSize", "0"}, {"OutputChannels", "0"}},
         44100,
         32768,
         0,
         44100.0,
         32768,
         0b11,
         all},
        {"leading digits, negative",
         {{"AudioDeviceOutputSampleRate", "-48000"}, {"AudioDeviceOutputBufferSize", " 1024 samples"}},
         44100,
         1024,
         0,
         44100.0,
         1024,
         0b11,
         all},
        {"size not offered", {}, 44100, 32768, 0, 44100.0, 512, 0b11, {256, 512, 1024}},
        {"rate not offered", {}, 44100, 32768, 0, 48000.0, 32768, 0b11, all, {48000.0, 96000.0}},
    };
    // When the preferred size or rate is missing from what the device offers, it opens at another
    // one it offers: 512 instead of 32768 when only 256, 512 and 1024 exist, and 48000 instead of
    // 44100.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Only sizes and rates are reset per case; the opened values are overwritten by each
        // StartDefault, so the checks below see the current case.
        mWorld.sizes = juce::Array<int>(c.sizesOffered.data(), static_cast<int>(c.sizesOffered.size()));
        mWorld.rates = juce::Array<double>(c.ratesOffered.data(), static_cast<int>(c.ratesOffered.size()));
        std::unique_ptr<HostIOManager> manager = Make(c.keys);
        EXPECT_EQ(manager->GetPreferredSampleRate(), c.rate);
        EXPECT_EQ(manager->GetPreferredBufferSize(), c.size);
        EXPECT_EQ(manager->GetPreferredOutputChannels(), juce::BigInteger(c.channels));
        // Before a device opens, the streamer's record holds the preferences themselves.
        EXPECT_EQ(manager->GetStreamer().GetDeviceRecord().sampleRate, static_cast<double>(c.rate));
        EXPECT_EQ(manager->GetStreamer().GetDeviceRecord().bufferSize, c.size);
        EXPECT_FALSE(manager->HasCurrentDevice());

        ASSERT_TRUE(manager->StartDefault());
        EXPECT_EQ(mWorld.openedRate, c.openedRate);
        EXPECT_EQ(mWorld.openedSize, c.openedSize);
        juce::AudioIODevice* device = manager->GetAudioDeviceManager().getCurrentAudioDevice();
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(device->getActiveOutputChannels(), juce::BigInteger(c.activeChannels));
        EXPECT_EQ(manager->GetAudioDeviceManager().getAudioDeviceSetup().useDefaultOutputChannels, c.channels == 0);
        // The plug-in is set up for what the device runs at.
        EXPECT_EQ(manager->GetStreamer().GetDeviceRecord().sampleRate, c.openedRate);
        EXPECT_EQ(manager->GetStreamer().GetDeviceRecord().bufferSize, c.openedSize);
        EXPECT_EQ(manager->GetStreamer().GetDeviceRecord().outputDeviceName, "Out A");
    }
    // Checked once after the loop, since EntryOf searches every line the cases logged.
    EXPECT_EQ(EntryOf("HOST ignoring the preference AudioDeviceOutputSampleRate = -48000"), "init warning");
}

TEST_F(HostIOManagerTest, EmptyPreferencesOpenTheNullDeviceAt44100HzAnd32768Samples)
{
    // Only the Null type is registered and the only key picks it, so the device comes up at the
    // manager's defaults of 44100 Hz and 32768 samples.
    std::unique_ptr<HostIOManager> manager = Make({{"AudioDeviceOutputType", "Null"}}, false, false, true);
    ASSERT_TRUE(manager->StartDefault());
    juce::AudioIODevice* device = manager->GetAudioDeviceManager().getCurrentAudioDevice();
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->getName(), NullAudioIODeviceType::kDeviceName);
    EXPECT_EQ(device->getCurrentSampleRate(), 44100.0);
    EXPECT_EQ(device->getCurrentBufferSizeSamples(), 32768);
    EXPECT_EQ(manager->GetCurrentAudioDeviceType(), "Null");
    EXPECT_EQ(EntryOf("HOST Device [type : Null] successfully initialised"), "init notice");
}

TEST_F(HostIOManagerTest, StartDefaultTriesThePreferredSetupThenTheDefaultDevice)
{
    const std::string first = "HOST First try with preferred options...";
    const std::string second = "HOST Second try with default device...";
    const std::string abort = "HOST Unable to connect to default devices. Aborting...";
    // Each case sets up the types and the devices that refuse to open, then gives whether
    // StartDefault succeeds, the type and device it ends with, log lines expected in order, and
    // lines that must not appear.
    struct Case
    {
        const char* name;
        Keys keys;
        bool scripted;
        bool empty;
        std::set<std::string> refused;
        bool opened;
        const char* type;
        const char* device;
        std::vector<std::string> lines; // in this order, beside the first try's line
        std::vector<std::string> absent;
    };
    // A preferred type that is not registered, such as ASIO here, is no failure of the first try:
    // it opens the first device of the registered type, Out A. A preferred device that is gone
    // fails the first try, and the second opens the default.
    const std::vector<Case> cases{
        {"preferred device",
         {{"AudioDeviceOutputType", kScripted}, {"AudioDeviceOutputName", "Out B"}},
         true,
         false,
         {},
         true,
         kScripted,
         "Out B",
         {"HOST Device [type : Scripted] successfully initialised"},
         {"HOST First try failed", second}},
        {"preferred device gone",
         {{"AudioDeviceOutputType", kScripted}, {"AudioDeviceOutputName", "Gone"}},
         true,
         false,
         {},
         true,
         kScripted,
         "Out A",
         {"HOST First try failed: ret=No such device: Gone", second,
          "HOST Device [type : Scripted] successfully initialised"},
         {"HOST Second try failed"}},
        {"nothing opens",
         {{"AudioDeviceOutputType", kScripted}, {"AudioDeviceOutputName", "Out B"}},
         true,
         false,
         {"Out A", "Out B"},
         false,
         kScripted,
         "",
         {"HOST First try failed: ret=refused Out B", second, "HOST Second try failed: ret=refused Out A", abort},
         {"successfully initialised"}},
        {"a type that lists no device",
         {{"AudioDeviceOutputType", "Empty"}},
         false,
         true,
         {},
         false,
         "Empty",
         "",
         {"HOST First try failed: ret=No audio device opened", second,
          "HOST Second try failed: ret=No audio device opened", abort},
         {"successfully initialised"}},
        {"a type of another system",
         {{"AudioDeviceOutputType", "ASIO"}},
         true,
         false,
         {},
         true,
         kScripted,
         "Out A",
         {"HOST Device [type : Scripted] successfully initialised"},
         {"HOST First try failed"}},
        {"the Null type",
         {{"AudioDeviceOutputType", "Null"}},
         true,
         false,
         {},
         true,
         "Null",
         "Null Output",
         {"HOST Device [type : Null] successfully initialised"},
         {"HOST First try failed"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        mWorld.refusedDevices = c.refused;
        // The Null type is registered in every case except the empty one, so that case has no
        // device to fall back to.
        std::unique_ptr<HostIOManager> manager = Make(c.keys, c.scripted, c.empty, !c.empty);
        // The mark is set after Make, so only StartDefault's lines are checked.
        Mark();
        EXPECT_EQ(manager->StartDefault(), c.opened);
        EXPECT_EQ(manager->HasCurrentDevice(), c.opened);
        EXPECT_EQ(manager->GetCurrentAudioDeviceType(), c.type);
        if (c.opened)
        {
            EXPECT_EQ(manager->GetAudioDeviceManager().getCurrentAudioDevice()->getName(), c.device);
        }

        const std::vector<std::string> lines = SinceMark();
        std::vector<std::string> expected{first};
        expected.insert(expected.end(), c.lines.begin(), c.lines.end());
        // Each expected text is searched from where the previous one was found, so the texts must
        // appear in this order; the first try's line always leads.
        size_t at = 0;
        for (const std::string& text : expected)
        {
            while (at < lines.size() && lines[at].find(text) == std::string::npos)
                ++at;
            EXPECT_LT(at, lines.size()) << "missing or out of order: " << text;
        }
        for (const std::string& text : c.absent)
            EXPECT_FALSE(Logged(text)) << text;
        EXPECT_TRUE(Logged("In : HostIOManager.cpp:"));
        EXPECT_TRUE(Logged("[ Velmaro::Standalone::HostIOManager::StartDefault ] "));
        // Starting a device alone posts no command to the plug-in.
        EXPECT_TRUE(Posted().empty());
    }
    // Levels are checked once over all cases: the first try logs at debug, the fallback and the
    // failures at warning.
    EXPECT_EQ(EntryOf(first), "init debug");
    EXPECT_EQ(EntryOf(second), "init warning");
    EXPECT_EQ(EntryOf("HOST First try failed: ret="), "init warning");
    EXPECT_EQ(EntryOf(abort), "init warning");
}

// "<device> <rate> <size> | record <device> <rate> <size>": the open device (or "none") and the streamer's record.
std::string DeviceState(HostIOManager& inManager)
{
    std::string text = "none";
    if (juce::AudioIODevice* device = inManager.GetAudioDeviceManager().getCurrentAudioDevice())
        text = device->getName().toStdString() + " " +
               std::to_string(juce::roundToInt(device->getCurrentSampleRate())) + " " +
               std::to_string(device->getCurrentBufferSizeSamples());
    // The record is what the streamer last set up; after a refused change it can differ from the
    // open device.
    const juce::AudioDeviceManager::AudioDeviceSetup record = inManager.GetStreamer().GetDeviceRecord();
    return text + " | record " + record.outputDeviceName.toStdString() + " " +
           std::to_string(juce::roundToInt(record.sampleRate)) + " " + std::to_string(record.bufferSize);
}

TEST_F(HostIOManagerTest, ChangesStopThePluginApplyAndRollBack)
{
    using Change = std::function<std::string(HostIOManager&)>;
    // Each Change calls one setter and turns its return value into text: a size, a rate, or the
    // name of a device or type.
    const auto size = [](int inSize) -> Change {
        return [inSize](HostIOManager& m) { return std::to_string(m.SetNewBufferSize(inSize)); };
    };
    const auto rate = [](int inRate) -> Change {
        return [inRate](HostIOManager& m) { return std::to_string(m.SetNewSampleRate(inRate)); };
    };
    const auto output = [](const char* inName) -> Change {
        return [inName](HostIOManager& m) { return m.SetDeviceOutput(inName).toStdString(); };
    };
    const auto type = [](const char* inType) -> Change {
        return [inType](HostIOManager& m) { return m.SetNewDeviceType(inType).toStdString(); };
    };
    // Most changes post both commands, even when the device is left closed; only the case where
    // both outputs are refused posts just DISCONNECT.
    const std::vector<std::string> both{"DISCONNECT", "RECONNECT"};
    const std::vector<std::string> stopped{"DISCONNECT"};
    // Logged at error level when the roll-back to the previous setup fails as well, as in the
    // cases where both values are refused.
    const std::string assertion =
        "assert fail  => juce::String::empty == mAudioDeviceManager.setAudioDeviceSetup(s,true)";
    const std::string noCallback = "HOST plus de callback audio ...";
    struct Case
    {
        const char* name;
        std::set<int> refusedSizes;
        std::set<int> refusedRates;
        std::set<std::string> refusedDevices;
        Change change;
        std::string result;
        std::vector<std::string> posted;
        std::string state;
        std::vector<std::string> lines;
        std::vector<std::string> absent;
    };
    // A refused size or rate, or one the device does not offer, leaves the device at its previous
    // value and returns that value: refusing 1024 returns 512. The record keeps a requested size
    // even so, but a requested rate only when the roll-back fails too (96000); when the previous
    // value is refused as well, no device is left open.
    const std::vector<Case> cases{
        {"buffer size",
         {},
         {},
         {},
         size(256),
         "256",
         both,
         "Out A 44100 256 | record Out A 44100 256",
         {"[ Velmaro::Standalone::HostIOManager::SetNewBufferSize ] New size = 256",
          "HOST New buffer size setted successfully"},
         {"HOST Failed"}},
        {"refused buffer size",
         {1024},
         {},
         {},
         size(1024),
         "512",
         both,
         "Out A 44100 512 | record Out A 44100 1024",
         {"HOST Failed setting new buffer size refused 1024 samples"},
         {"setted successfully", assertion}},
        {"buffer size the device does not offer",
         {},
         {},
         {},
         size(100),
         "512",
         both,
         "Out A 44100 512 | record Out A 44100 100",
         {"HOST Failed setting new buffer size The device does not run at a buffer size of 100"},
         {assertion}},
        {"refused buffer size and the previous one",
         {1024, 512},
         {},
         {},
         size(1024),
         "512",
         both,
         "none | record Out A 44100 1024",
         {"HOST Failed setting new buffer size refused 1024 samples", assertion},
         {}},
        {"sample rate",
         {},
         {},
         {},
         rate(48000),
         "48000",
         both,
         "Out A 48000 512 | record Out A 48000 512",
         {"[ Velmaro::Standalone::HostIOManager::SetNewSampleRate ] New samplerate = 48000",
          "HOST New sample rate setted successfully"},
         {"HOST Failed"}},
        {"refused sample rate",
         {},
         {96000},
         {},
         rate(96000),
         "44100",
         both,
         "Out A 44100 512 | record Out A 44100 512",
         {"HOST Failed setting new sample rate refused 96000 Hz"},
         {noCallback}},
        {"sample rate the device does not offer",
         {},
         {},
         {},
         rate(22050),
         "44100",
         both,
         "Out A 44100 512 | record Out A 44100 512",
         {"HOST Failed setting new sample rate The device does not run at a sample rate of 22050"},
         {noCallback}},
        {"refused sample rate and the previous one",
         {},
         {96000, 44100},
         {},
         rate(96000),
         "44100",
         both,
         "none | record Out A 96000 512",
         {"HOST Failed setting new sample rate refused 96000 Hz", noCallback},
         {}},
        {"output device",
         {},
         {},
         {},
         output("Out B"),
         "Out B",
         both,
         "Out B 44100 512 | record Out B 44100 512",
         {"[ Velmaro::Standalone::HostIOManager::SetDeviceOutput ] setDeviceOutput = Out B",
          "HOST device output setted successfully",
          "[ Velmaro::Standalone::HostIOManager::PrintCurrentDeviceSetup ] Current Audio Device = Scripted : 11",
          "buffer size: 512 sample rate : 44100"},
         {"HOST Failed"}},
        {"output device gone",
         {},
         {},
         {},
         output("Gone"),
         "Out A",
         both,
         "Out A 44100 512 | record Out A 44100 512",
         {"HOST Failed setting device output No such device: Gone"},
         {"setted successfully"}},
        {"refused output device and the previous one",
         {},
         {},
         {"Out A", "Out B"},
         output("Out B"),
         "",
         stopped,
         "none | record Out A 44100 512",
         {"HOST Failed setting device output refused Out B"},
         {"HOST device output setted successfully"}},
        {"a type of another system",
         {},
         {},
         {},
         type("ASIO"),
         kScripted,
         both,
         "Out A 44100 512 | record Out A 44100 512",
         {"[ Velmaro::Standalone::HostIOManager::SetNewDeviceType ]  setNewDeviceType = ASIO",
          "HOST Changed device type. Connecting..."},
         {}},
        {"a type that lists no device",
         {},
         {},
         {},
         type("Empty"),
         kScripted,
         both,
         "Out A 44100 512 | record Out A 44100 512",
         {"HOST Changed device type. Connecting..."},
         {}},
        {"the Null type",
         {},
         {},
         {},
         type("Null"),
         "Null",
         both,
         "Null Output 44100 512 | record Null Output 44100 512",
         {"HOST Changed device type. Connecting..."},
         {}},
    };
    // Every case starts from Out A at 44100 Hz and 512 samples, checked right after StartDefault.
    const Keys keys{{"AudioDeviceOutputType", kScripted},
                    {"AudioDeviceOutputName", "Out A"},
                    {"AudioDeviceOutputSampleRate", "44100"},
                    {"AudioDeviceOutputBufferSize", "512"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // A fresh script per case clears the refusal sets the previous case left behind.
        mWorld = ScriptWorld();
        // All three types are registered; a change to Empty, which lists no device, ends back on
        // Scripted Out A, as does ASIO, which is not registered.
        std::unique_ptr<HostIOManager> manager = Make(keys, true, true, true);
        ASSERT_TRUE(manager->StartDefault());
        ASSERT_EQ(DeviceState(*manager), "Out A 44100 512 | record Out A 44100 512");
        // Refusals are set only after the start, so they act on the change alone.
        mWorld.refusedSizes = c.refusedSizes;
        mWorld.refusedRates = c.refusedRates;
        mWorld.refusedDevices = c.refusedDevices;
        Mark();

        EXPECT_EQ(c.change(*manager), c.result);
        EXPECT_EQ(Posted(), c.posted);
        EXPECT_EQ(DeviceState(*manager), c.state);
        for (const std::string& text : c.lines)
            EXPECT_TRUE(Logged(text)) << text;
        for (const std::string& text : c.absent)
            EXPECT_FALSE(Logged(text)) << text;
    }
    // Levels over all cases: the new size at notice, success at debug, failed changes at warning
    // and the failed roll-back at error.
    EXPECT_EQ(EntryOf("New size = "), "init notice");
    EXPECT_EQ(EntryOf("HOST New buffer size setted successfully"), "init debug");
    EXPECT_EQ(EntryOf("HOST Failed setting new buffer size "), "init warning");
    EXPECT_EQ(EntryOf(assertion), "init error");
    EXPECT_EQ(EntryOf(noCallback), "init warning");
    EXPECT_EQ(EntryOf("HOST Failed setting device output "), "init warning");
    EXPECT_EQ(EntryOf("HOST Changed device type. Connecting..."), "init notice");
}

TEST_F(HostIOManagerTest, MidiInputsNamedInThePreferencesRunWithTheStreamerAsCallback)
{
    // The inputs are replaced before Make, so the manager lists these five.
    mMidi = FakeMidiInputs({"Keys A", "Drum B", "Pads C", "Synth D", "Wind E"});
    // Keys that are no MidiDevice keys, and MidiDevice keys after unrelated ones.
    const Keys keys{{"KnobsMode", "Linear"},           {"MidiDevice_1", "Keys A"}, {"MidiDevice_2", ""},
                    {"AudioDeviceOutputType", "Null"}, {"MidiDevice_3", "Pads C"}, {"MidiDevice", "Synth D"},
                    {"MidiDevices_4", "Drum B"},       {"midiDevice_5", "Drum B"}, {"Wind", "Wind E"}};
    // Only MidiDevice_1, MidiDevice_3 and the bare MidiDevice enable inputs; MidiDevice_2 is
    // empty, and MidiDevices_4, midiDevice_5 and Wind are not read as MIDI keys, so Drum B and
    // Wind E stay closed.
    std::unique_ptr<HostIOManager> manager = Make(keys);
    // The streamer is the callback every enabled input must be started with.
    const HostStreamer* streamer = &manager->GetStreamer();
    for (const char* name : {"Keys A", "Pads C", "Synth D"})
    {
        EXPECT_TRUE(mMidi.Runs(name, streamer)) << name;
        EXPECT_TRUE(manager->IsMidiInputEnabled(name)) << name;
        EXPECT_EQ(EntryOf(std::string("HOST MIDI device ENABLE:  ") + name), "init debug") << name;
    }
    for (const char* name : {"Drum B", "Wind E"})
    {
        EXPECT_FALSE(mMidi.states["id:" + juce::String(name)].open) << name;
        EXPECT_FALSE(manager->IsMidiInputEnabled(name)) << name;
        EXPECT_EQ(EntryOf(std::string("HOST MIDI device DISABLE:  ") + name), "init debug") << name;
    }
    EXPECT_TRUE(manager->IsAnyMidiInputEnabled());

    Mark();
    // Enabling a closed input opens it and starts it at once with the same callback.
    EXPECT_TRUE(manager->SetMidiInputEnabled("Drum B", true));
    EXPECT_TRUE(mMidi.Runs("Drum B", streamer));
    EXPECT_TRUE(Logged("HOST MIDI device ENABLE:  Drum B"));
    for (const char* name : {"Keys A", "Pads C", "Synth D", "Drum B"})
    {
        EXPECT_TRUE(manager->SetMidiInputEnabled(name, false));
        EXPECT_FALSE(mMidi.states["id:" + juce::String(name)].open) << name;
        EXPECT_TRUE(Logged(std::string("HOST MIDI device DISABLE:  ") + name)) << name;
    }
    EXPECT_FALSE(manager->IsAnyMidiInputEnabled());
    // An input that went away is no failure.
    EXPECT_TRUE(manager->SetMidiInputEnabled("Gone", true));
    EXPECT_EQ(EntryOf("HOST MIDI device not found: Gone"), "init warning");

    // Going away closes the inputs and leaves the plug-in's disconnection queued.
    EXPECT_TRUE(manager->SetMidiInputEnabled("Wind E", true));
    Mark();
    // Destroying the manager closes Wind E, posts DISCONNECT and logs its destructor between an In
    // line first and an Out line last.
    manager.reset();
    EXPECT_FALSE(mMidi.states["id:Wind E"].open);
    EXPECT_EQ(Posted(), std::vector<std::string>{"DISCONNECT"});
    EXPECT_EQ(EntryOf("[ Velmaro::Standalone::HostIOManager::~HostIOManager ] "), "exit debug");
    const std::vector<std::string> lines = SinceMark();
    ASSERT_GE(lines.size(), 2u);
    EXPECT_NE(lines.front().find("In : HostIOManager.cpp:"), std::string::npos);
    EXPECT_NE(lines.back().find("Out : HostIOManager.cpp:"), std::string::npos);
}

TEST_F(HostIOManagerTest, ControlPanelIsTheDriversAndWithoutDeviceAFailedAssertion)
{
    {
        // Only the Empty type exists, so no device opens; without a device the panel cannot be
        // shown, and the manager logs a failed assertion under deprecated_printf at error level.
        std::unique_ptr<HostIOManager> manager = Make({{"AudioDeviceOutputType", "Empty"}}, false, true, false);
        EXPECT_FALSE(manager->StartDefault());
        EXPECT_FALSE(manager->HasControlPanel());
        EXPECT_FALSE(manager->ShowCurrentDeviceControlPanel());
        EXPECT_EQ(EntryOf("assert fail  => false"), "deprecated_printf error");
        EXPECT_TRUE(Logged("[ Velmaro::Standalone::HostIOManager::ShowCurrentDeviceControlPanel ] "));
        manager->PrintCurrentDeviceSetup();
        // Printing the setup with no device still works and reports the Empty type.
        EXPECT_TRUE(Logged("Current Audio Device = Empty : 0"));
    }
    // The scripted device offers a panel only when the script says so; each showing is counted in
    // controlPanelShown.
    mWorld.controlPanel = true;
    std::unique_ptr<HostIOManager> manager = Make({});
    ASSERT_TRUE(manager->StartDefault());
    EXPECT_TRUE(manager->HasControlPanel());
    EXPECT_TRUE(manager->ShowCurrentDeviceControlPanel());
    EXPECT_EQ(mWorld.controlPanelShown, 1);
}

// The recording plug-in hosted for real: loaded from its bundle, run by the streamer on the Null device.
class HostIOManagerPluginTest : public HostIOManagerTest
{
protected:
    void SetUp() override
    {
        // The bundle path comes from the environment; the test stops here if the bundle cannot be
        // loaded.
        const std::string bundle = lumbra_test::EnvPath("LUMBRA_RECORDING_VST3_BUNDLE");
        ASSERT_TRUE(mModule.Load(bundle)) << mModule.GetError();
        std::string error;
        // Opens the resolved module file to read the journal of calls that the recording plug-in
        // keeps.
        mRecording = std::make_unique<RecordingFixture::RecordingModule>(
            Velmaro::Platform::ResolveVst3ModulePath(bundle, error));
        ASSERT_TRUE(mRecording->IsOpen());
        Steinberg::PClassInfo2 info;
        ASSERT_TRUE(mModule.FindClass(kVstAudioEffectClass, info));
        // The plug-in is created from the module's audio effect class through the loader, with the
        // test's host context; its data folder lies in the test's temp folder.
        mPlugin = Steinberg::owned(new Velmaro::Standalone::Vst3Plugin(
            std::make_unique<Velmaro::Standalone::Vst3PluginLoader>(
                mModule.GetFactory(), Steinberg::PClassInfo(info.cid, info.cardinality, info.category, info.name),
                &mHost),
            mFolder / "data/tmp/"));
        ASSERT_TRUE(mPlugin->initController());
        // Journal lines from loading and initController are cleared, so waits count only what the
        // streamer causes.
        mRecording->Clear();
    }

    void TearDown() override
    {
        // The plug-in is released and the journal closed before the module is unloaded, so no
        // object outlives the code that runs it.
        mPlugin = nullptr;
        mRecording.reset();
        mModule.Unload();
    }

    // Waits until the journal holds the count of lines of the call that contain the text (false after a
    // generous bound: a hang). The Null device's thread runs the blocks meanwhile.
    bool WaitForCalls(const std::string& inCall, const std::string& inText, size_t inCount = 1)
    {
        // Counts the call's journal lines whose details hold the text, so earlier matching lines
        // count too unless the journal was cleared.
        return lumbra_test::PumpUntil([&] {
            size_t count = 0;
            for (const RecordingFixture::JournalLine& line : mRecording->Calls(inCall))
                count += line.details.find(inText) != std::string::npos ? 1 : 0;
            return count >= inCount;
        });
    }

    // Host context handed to the plug-in through the loader.
    Velmaro::Platform::Vst3HostApplication mHost{"Lumbra Q"};
    Velmaro::Platform::Vst3Module mModule;
    std::unique_ptr<RecordingFixture::RecordingModule> mRecording;
    Steinberg::IPtr<Velmaro::Standalone::Vst3Plugin> mPlugin;
};

TEST_F(HostIOManagerPluginTest, PluginRunsOnTheNullDeviceFollowsTheChangesAndHearsTheMidiInput)
{
    mMidi = FakeMidiInputs({"Keys"});
    // Null device at 256 samples, no scripted type, the one MIDI input enabled and the plug-in
    // attached.
    std::unique_ptr<HostIOManager> manager =
        Make({{"AudioDeviceOutputType", "Null"}, {"AudioDeviceOutputBufferSize", "256"}, {"MidiDevice_1", "Keys"}},
             false, false, true, mPlugin.get());
    ASSERT_TRUE(manager->StartDefault());
    EXPECT_TRUE(manager->ConnectPlugin());
    EXPECT_EQ(EntryOf("[ Velmaro::Standalone::HostIOManager::ConnectPlugin ] "), "init notice");
    // Blocks run at the 256 samples asked for, while the plug-in is set up for a maximum of 32768
    // at the default 44100 Hz.
    ASSERT_TRUE(WaitForCalls("Processor::process", "samples=256"));
    const std::vector<RecordingFixture::JournalLine> setups = mRecording->Calls("Processor::setupProcessing");
    // Connecting sets the plug-in up exactly once.
    ASSERT_EQ(setups.size(), 1u);
    EXPECT_EQ(setups[0].Value("max"), "32768");
    EXPECT_EQ(setups[0].Value("rate"), "44100");

    // A note from the input reaches the plug-in in a block.
    juce::MidiInputCallback* callback = mMidi.states["id:Keys"].callback;
    ASSERT_EQ(callback, &manager->GetStreamer());
    // The input hands itself over as the source, as the system's inputs do.
    callback->handleIncomingMidiMessage(const_cast<juce::MidiInput*>(mMidi.sources["id:Keys"]),
                                        juce::MidiMessage::noteOn(1, 60, static_cast<juce::uint8>(127)));
    // The note reaches the plug-in through the streamer in one of the following blocks, so the
    // test waits for it instead of checking at once.
    EXPECT_TRUE(WaitForCalls("Processor::process", "ev=noteOn:0:60:1:"));

    // A new rate: the plug-in is stopped, set up again for that rate, and runs on.
    EXPECT_EQ(manager->SetNewSampleRate(48000), 48000);
    ASSERT_TRUE(WaitForCalls("Processor::setupProcessing", "rate=48000"));
    // The journal is cleared only after the new setup is seen, so the next wait proves that blocks
    // resume after it.
    mRecording->Clear();
    ASSERT_TRUE(WaitForCalls("Processor::process", "samples=256"));
    EXPECT_TRUE(manager->GetStreamer().IsConnected());

    // A size the Null device does not offer: the device keeps running at the previous one.
    EXPECT_EQ(manager->SetNewBufferSize(100), 256);
    mRecording->Clear();
    // Two blocks after the clear show that the device is still running at 256.
    ASSERT_TRUE(WaitForCalls("Processor::process", "samples=256", 2));
    EXPECT_TRUE(manager->GetStreamer().IsConnected());

    manager->PlayTestSound();
    // Counting on from the clear, a third block at 256 must follow the test sound.
    ASSERT_TRUE(WaitForCalls("Processor::process", "samples=256", 3));

    // Without a device, the message thread runs the queued commands.
    manager->GetAudioDeviceManager().closeAudioDevice();
    EXPECT_FALSE(manager->HasCurrentDevice());
    // With no device thread, posted commands wait until ProcessPendingCommands runs them on this
    // thread.
    manager->GetStreamer().PostCommand(HostStreamer::kDisconnect);
    manager->ProcessPendingCommands();
    EXPECT_FALSE(manager->GetStreamer().IsConnected());
    manager->GetStreamer().PostCommand(HostStreamer::kReconnect);
    manager->ProcessPendingCommands();
    EXPECT_TRUE(manager->GetStreamer().IsConnected());
    // The manager is destroyed before TearDown releases the plug-in.
    manager.reset();
}
}
