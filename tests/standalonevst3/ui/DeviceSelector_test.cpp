// The settings panel through its handlers on the Null device and on fake devices: the texts of its boxes, its
// layout, what a refused change shows, the keys it writes and the wait while no device is open.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/standalonevst3/ui/PanelRig.h"
#include "tests/support/LogCapture.h"

using panel_test::Choose;
using panel_test::DeviceSelector;
using panel_test::FakeKeys;
using panel_test::FakeWorld;
using panel_test::ItemTexts;
using panel_test::NullKeys;
using panel_test::PanelRig;

namespace
{
// One case of the box test. null picks the Null device over the fake "Dev A". sizes is what the
// fake device offers, and the Null case leaves it empty. rate is both the first offered rate and
// the rate in the keys, and current is the buffer size in the keys. The last three fields are the
// expected item texts, selected size and rate texts.
struct BufferCase
{
    const char* name;
    bool null;
    std::vector<int> sizes;
    int rate;
    int current;
    std::vector<std::string> sizeTexts;
    std::string selectedSize;
    std::vector<std::string> rateTexts;
};

// Gives the fake device the case's sizes and two rates, the case's rate first and then 96000 Hz,
// which is why each fake case expects exactly two rate texts. The Null case expects three rates
// and ten sizes that this world does not hold.
FakeWorld SizesWorld(const BufferCase& inCase)
{
    FakeWorld world;
    world.sizes = juce::Array<int>(inCase.sizes.data(), static_cast<int>(inCase.sizes.size()));
    world.rates = {static_cast<double>(inCase.rate), 96000.0};
    return world;
}

TEST(DeviceSelectorTest, BufferSizeAndSampleRateBoxesListWhatTheOpenDeviceOffers)
{
    // Each size text carries its latency at the rate in use: 96 samples at 48000 Hz give 2.0 ms.
    // From 100 ms up the number keeps more digits, as 8192 / 44100 gives 185.76 ms. With six sizes
    // 192 is expected to be dropped while 96, the size in use, stays. With three sizes all of them
    // stay.
    const std::vector<BufferCase> cases = {
        {"many sizes: powers of two and the one in use",
         false,
         {64, 96, 128, 192, 256, 512},
         48000,
         96,
         {"64 samples (1.3 ms)", "96 samples (2.0 ms)", "128 samples (2.7 ms)", "256 samples (5.3 ms)",
          "512 samples (10.7 ms)"},
         "96 samples (2.0 ms)",
         {"48000 Hz", "96000 Hz"}},
        {"three sizes: all of them",
         false,
         {96, 192, 480},
         48000,
         192,
         {"96 samples (2.0 ms)", "192 samples (4.0 ms)", "480 samples (10.0 ms)"},
         "192 samples (4.0 ms)",
         {"48000 Hz", "96000 Hz"}},
        {"100 ms and more: the plain number form",
         false,
         {4096, 8192},
         44100,
         8192,
         {"4096 samples (92.9 ms)", "8192 samples (185.76 ms)"},
         "8192 samples (185.76 ms)",
         {"44100 Hz", "96000 Hz"}},
        {"the Null device",
         true,
         {},
         44100,
         512,
         {"64 samples (1.5 ms)", "128 samples (2.9 ms)", "256 samples (5.8 ms)", "512 samples (11.6 ms)",
          "1024 samples (23.2 ms)", "2048 samples (46.4 ms)", "4096 samples (92.9 ms)", "8192 samples (185.76 ms)",
          "16384 samples (371.519 ms)", "32768 samples (743.039 ms)"},
         "512 samples (11.6 ms)",
         {"44100 Hz", "48000 Hz", "96000 Hz"}},
    };
    for (const BufferCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The rig opens the device from the keys before the panel exists, so the panel reads a
        // device already running at c.rate and c.current.
        PanelRig rig(SizesWorld(c), c.null ? NullKeys(c.rate, c.current) : FakeKeys("Dev A", c.rate, c.current));
        ASSERT_TRUE(rig.started);
        const std::unique_ptr<DeviceSelector> panel = rig.MakePanel();
        EXPECT_EQ(ItemTexts(panel->GetBufferSizeBox()), c.sizeTexts);
        EXPECT_EQ(panel->GetBufferSizeBox().getText().toStdString(), c.selectedSize);
        EXPECT_EQ(ItemTexts(panel->GetSampleRateBox()), c.rateTexts);
        EXPECT_EQ(panel->GetSampleRateBox().getText().toStdString(), std::to_string(c.rate) + " Hz");
        EXPECT_EQ(panel->GetOutputDeviceBox().getText(), c.null ? "Null Output" : "Dev A");
        EXPECT_EQ(panel->GetDeviceTypeBox().getText(), c.null ? "Null" : "Fake");
        // The type box lists the three types the rig registers, in the order they were added,
        // whichever of them is open.
        EXPECT_EQ(ItemTexts(panel->GetDeviceTypeBox()), (std::vector<std::string>{"Fake", "Empty", "Null"}));
    }
}

// One layout case. channels is the fake device's output count, controlPanel whether it offers a
// driver panel and midiInputs how many inputs the test makes up. The rest are expected places. A
// control-panel button of height 0 takes no room.
struct LayoutCase
{
    const char* name;
    bool null;
    int channels;
    bool controlPanel;
    int midiInputs;
    bool outputsShown;
    int bufferY;
    juce::Rectangle<int> controlPanelButton;
    int testToneY;
    int midiListY; // -1: hidden
    int midiListHeight;
    int height;
};

TEST(DeviceSelectorTest, LayoutFollowsTheOutputPairsTheControlPanelAndTheMidiInputs)
{
    // Read across the cases: the buffer row sits at 125 when the channel list is hidden and at 200
    // when it shows. The test-tone button is 10 below the control-panel button, which is 25 high
    // with a driver panel and 0 high without, as in 185 + 25 + 10 = 220. The MIDI list starts 65
    // below the test-tone button (270 + 65 = 335).
    const std::vector<LayoutCase> cases = {
        {"stereo Null device, nothing else", true, 2, false, 0, false, 125, {120, 185, 150, 0}, 195, -1, 0, 260},
        {"two pairs, control panel", false, 4, true, 0, true, 200, {120, 260, 150, 25}, 295, -1, 0, 360},
        {"two pairs, no control panel, two inputs",
         false,
         4,
         false,
         2,
         true,
         200,
         {120, 260, 150, 0},
         270,
         335,
         42,
         410},
        {"three channels make two rows", false, 3, false, 1, true, 200, {120, 260, 150, 0}, 270, 335, 22, 410},
        {"stereo, control panel, five inputs", false, 2, true, 5, false, 125, {120, 185, 150, 25}, 220, 285, 62, 360},
    };
    for (const LayoutCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        FakeWorld world;
        // Three channels make the pair "1 + 2" and a lone third, so two rows as with four
        // channels. A single stereo pair hides the channel list.
        world.channels = lumbra_test::OutputChannelNames(c.channels);
        world.controlPanel = c.controlPanel;
        std::vector<std::string> midi;
        midi.reserve(static_cast<size_t>(c.midiInputs));
        for (int i = 0; i < c.midiInputs; ++i)
            midi.push_back("Keys " + std::to_string(i + 1));
        PanelRig rig(world, c.null ? NullKeys() : FakeKeys(), midi);
        ASSERT_TRUE(rig.started);
        const std::unique_ptr<DeviceSelector> panel = rig.MakePanel();

        EXPECT_EQ(panel->getWidth(), DeviceSelector::kWidth);
        EXPECT_EQ(panel->getHeight(), c.height);
        EXPECT_EQ(panel->GetDeviceTypeBox().getBounds(), juce::Rectangle<int>(120, 20, 150, 20));
        EXPECT_EQ(panel->GetOutputDeviceBox().getBounds(), juce::Rectangle<int>(120, 50, 150, 20));
        EXPECT_EQ(panel->FindLabel("Output channels")->isVisible(), c.outputsShown);
        EXPECT_EQ(panel->GetOutputChannelList().isVisible(), c.outputsShown);
        if (c.outputsShown)
        {
            EXPECT_EQ(panel->GetOutputChannelList().getPosition(), juce::Point<int>(30, 115));
            // Two 20-pixel rows plus 2, the height rule SelectorList_test checks.
            EXPECT_EQ(panel->GetOutputChannelList().getHeight(), 42);
        }
        EXPECT_EQ(panel->FindLabel("Buffer size")->getBounds(), juce::Rectangle<int>(30, c.bufferY, 80, 20));
        EXPECT_EQ(panel->GetBufferSizeBox().getBounds(), juce::Rectangle<int>(120, c.bufferY, 150, 20));
        EXPECT_EQ(panel->GetSampleRateBox().getBounds(), juce::Rectangle<int>(120, c.bufferY + 30, 150, 20));
        EXPECT_EQ(panel->GetControlPanelButton().getBounds(), c.controlPanelButton);
        EXPECT_EQ(panel->GetTestToneButton().getBounds(), juce::Rectangle<int>(120, c.testToneY, 150, 25));
        EXPECT_EQ(panel->GetTestToneButton().getButtonText(), "Play Test Tone");
        // The label and the list show together, and only when there is at least one MIDI input.
        EXPECT_EQ(panel->FindLabel("MIDI Devices")->isVisible(), c.midiListY >= 0);
        EXPECT_EQ(panel->GetMidiList().isVisible(), c.midiListY >= 0);
        if (c.midiListY >= 0)
        {
            EXPECT_EQ(panel->FindLabel("MIDI Devices")->getPosition(), juce::Point<int>(30, c.midiListY - 25));
            EXPECT_EQ(panel->GetMidiList().getPosition(), juce::Point<int>(30, c.midiListY));
            EXPECT_EQ(panel->GetMidiList().getHeight(), c.midiListHeight);
        }
        // Nothing was refused, so the message stays hidden after layout.
        EXPECT_FALSE(panel->GetMessageLabel().isVisible());
    }
}

// Lets a refusal case name which of the four boxes it changes.
enum class Box
{
    kType,
    kOutput,
    kSize,
    kRate
};

// Returns the panel's box for inBox. kRate breaks out of the switch, so it, and any value outside
// the four, ends at the sample-rate box.
juce::ComboBox& BoxOf(DeviceSelector& ioPanel, Box inBox)
{
    switch (inBox)
    {
    case Box::kType:
        return ioPanel.GetDeviceTypeBox();
    case Box::kOutput:
        return ioPanel.GetOutputDeviceBox();
    case Box::kSize:
        return ioPanel.GetBufferSizeBox();
    case Box::kRate:
        break;
    }
    return ioPanel.GetSampleRateBox();
}

// A refused change. refuse edits the rig's world after the panel is built, chosen is the item
// picked in box, message the text expected, and shownAfter what the box shows once the manager is
// back on the setup in use.
struct RefusalCase
{
    const char* name;
    std::function<void(FakeWorld&)> refuse;
    Box box;
    const char* chosen;
    const char* message;
    const char* shownAfter;
};

TEST(DeviceSelectorTest, RefusedChangeShowsARedMessageAndTheValueInUse)
{
    // Rate and size refusals show kSetupFailed, and the box goes back to FakeKeys' 44100 Hz or 512
    // samples. A refused device and a type with no devices show kUsingLastDevice and go back to
    // "Dev A" or "Fake".
    const std::vector<RefusalCase> cases = {
        {"sample rate", [](FakeWorld& w) { w.refusedRates = {48000}; }, Box::kRate, "48000 Hz",
         DeviceSelector::kSetupFailed, "44100 Hz"},
        {"buffer size", [](FakeWorld& w) { w.refusedSizes = {256}; }, Box::kSize, "256 samples (5.8 ms)",
         DeviceSelector::kSetupFailed, "512 samples (11.6 ms)"},
        {"output device", [](FakeWorld& w) { w.refusedDevices = {"Dev B"}; }, Box::kOutput, "Dev B",
         DeviceSelector::kUsingLastDevice, "Dev A"},
        {"device type without devices", [](FakeWorld&) {}, Box::kType, "Empty", DeviceSelector::kUsingLastDevice,
         "Fake"},
    };
    for (const RefusalCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        PanelRig rig(FakeWorld{}, FakeKeys());
        ASSERT_TRUE(rig.started);
        const std::unique_ptr<DeviceSelector> panel = rig.MakePanel();
        // The refusal is set only now, so the rig could first start on FakeKeys.
        c.refuse(rig.world);
        ASSERT_TRUE(Choose(BoxOf(*panel, c.box), c.chosen));

        const juce::Label& message = panel->GetMessageLabel();
        EXPECT_TRUE(message.isVisible());
        EXPECT_EQ(message.getText(), c.message);
        EXPECT_EQ(message.findColour(juce::Label::textColourId), juce::Colours::red);
        // After a refusal the message sits at y 80, 255 wide, not at the top place
        // ShowErrorMessage uses before any layout.
        EXPECT_EQ(message.getBounds(), juce::Rectangle<int>(30, 80, 255, 28));
        EXPECT_EQ(BoxOf(*panel, c.box).getText(), c.shownAfter);
        // A refused change leaves the previous device open, so the panel never enters its wait.
        EXPECT_TRUE(rig.io->HasCurrentDevice());
        EXPECT_FALSE(panel->IsWaitingForDevice());
    }
}

TEST(DeviceSelectorTest, MessageShowsAtTheTopUntilTheLayoutAndGoesWithTheNextSuccessfulChange)
{
    FakeWorld world;
    // Only 48000 Hz is refused, so the rate change below fails and the buffer-size change after it
    // succeeds.
    world.refusedRates = {48000};
    PanelRig rig(world, FakeKeys());
    const std::unique_ptr<DeviceSelector> panel = rig.MakePanel();

    // Called directly, the message takes the top place (30, 5, 240, 30).
    panel->ShowErrorMessage("shown");
    EXPECT_EQ(panel->GetMessageLabel().getBounds(), juce::Rectangle<int>(30, 5, 240, 30));
    EXPECT_TRUE(panel->GetMessageLabel().isVisible());

    ASSERT_TRUE(Choose(panel->GetSampleRateBox(), "48000 Hz"));
    // The refused rate keeps a message showing.
    EXPECT_TRUE(panel->GetMessageLabel().isVisible());
    ASSERT_TRUE(Choose(panel->GetBufferSizeBox(), "256 samples (5.8 ms)"));
    // The successful change hides the message and reaches the manager's setup.
    EXPECT_FALSE(panel->GetMessageLabel().isVisible());
    EXPECT_EQ(rig.Devices().getAudioDeviceSetup().bufferSize, 256);
}

TEST(DeviceSelectorTest, EveryChangeWritesTheDeviceKeysAndOpeningDropsTheOutputChannels)
{
    // The Null keys plus a channel key and an unrelated "KnobsMode" key. The channel key must be
    // gone from disk once the panel opens, while KnobsMode must survive every later write.
    lumbra_test::PreferenceKeys keys = NullKeys();
    keys.emplace_back("OutputChannels", "3");
    keys.emplace_back("KnobsMode", "2");
    PanelRig rig(FakeWorld{}, keys);
    ASSERT_TRUE(rig.started);
    const std::unique_ptr<DeviceSelector> panel = rig.MakePanel();
    EXPECT_EQ(rig.Stored().count("OutputChannels"), 0U);

    // One rate change writes all four device keys, the unchanged name and size too.
    ASSERT_TRUE(Choose(panel->GetSampleRateBox(), "48000 Hz"));
    std::map<std::string, std::string> stored = rig.Stored();
    EXPECT_EQ(stored["AudioDeviceOutputType"], "Null");
    EXPECT_EQ(stored["AudioDeviceOutputName"], "Null Output");
    EXPECT_EQ(stored["AudioDeviceOutputSampleRate"], "48000");
    EXPECT_EQ(stored["AudioDeviceOutputBufferSize"], "512");
    EXPECT_EQ(stored["KnobsMode"], "2");

    // The latencies follow the new rate.
    EXPECT_EQ(panel->GetBufferSizeBox().getText().toStdString(), "512 samples (10.7 ms)");
    // The size texts were rebuilt for 48000 Hz, so this item is found by its new text: 1024 /
    // 48000 = 21.3 ms.
    ASSERT_TRUE(Choose(panel->GetBufferSizeBox(), "1024 samples (21.3 ms)"));
    EXPECT_EQ(rig.Stored()["AudioDeviceOutputBufferSize"], "1024");

    // Changing the type opens the Fake type's first device, "Dev A", and refills the output box
    // with that type's devices.
    ASSERT_TRUE(Choose(panel->GetDeviceTypeBox(), "Fake"));
    stored = rig.Stored();
    EXPECT_EQ(stored["AudioDeviceOutputType"], "Fake");
    EXPECT_EQ(stored["AudioDeviceOutputName"], "Dev A");
    EXPECT_EQ(ItemTexts(panel->GetOutputDeviceBox()), (std::vector<std::string>{"Dev A", "Dev B"}));
}

TEST(DeviceSelectorTest, WithoutADeviceTheBoxesShowNotConnected)
{
    FakeWorld world;
    // Every fake device refuses to open, so StartDefault fails and the rig has no device.
    world.refuseAll = true;
    PanelRig rig(world, FakeKeys());
    ASSERT_FALSE(rig.started);
    ASSERT_FALSE(rig.io->HasCurrentDevice());
    const std::unique_ptr<DeviceSelector> panel = rig.MakePanel();

    // The output box still lists the type's devices, though none opened.
    EXPECT_EQ(ItemTexts(panel->GetOutputDeviceBox()), (std::vector<std::string>{"Dev A", "Dev B"}));
    for (juce::ComboBox* box : {&panel->GetOutputDeviceBox(), &panel->GetBufferSizeBox(), &panel->GetSampleRateBox()})
    {
        EXPECT_EQ(box->getSelectedId(), 0);
        EXPECT_EQ(box->getTextWhenNothingSelected(), " - Not connected - ");
    }
    // With nothing open the size and rate boxes are left empty.
    EXPECT_EQ(panel->GetBufferSizeBox().getNumItems(), 0);
    EXPECT_EQ(panel->GetSampleRateBox().getNumItems(), 0);
    EXPECT_EQ(panel->GetOutputChannelList().GetNumRows(), 0);
    // The same height as the stereo layout with nothing else shown.
    EXPECT_EQ(panel->getHeight(), 260);

    // Without a manager at all the panel still builds, and a change is refused with a log line.
    DeviceSelector bare(nullptr, nullptr);
    // With no manager the panel still lays out at 300 by 260.
    EXPECT_EQ(bare.getBounds(), juce::Rectangle<int>(0, 0, 300, 260));
    // Calling the handler directly, as the box would, shows that a change with no manager does not
    // enter the wait.
    bare.comboBoxChanged(&bare.GetSampleRateBox());
    EXPECT_FALSE(bare.IsWaitingForDevice());
}

// The window that shows the panel, and its skin, find the parts by name.
TEST(DeviceSelectorTest, PartsCarryTheirNames)
{
    PanelRig rig(FakeWorld{}, FakeKeys());
    const std::unique_ptr<DeviceSelector> panel = rig.MakePanel();
    // These strings are compared exactly, spelling included.
    EXPECT_EQ(panel->getName(), "Device Selector");
    EXPECT_EQ(panel->GetDeviceTypeBox().getName(), "Device Types");
    EXPECT_EQ(panel->GetOutputDeviceBox().getName(), "Output Channels");
    EXPECT_EQ(panel->GetBufferSizeBox().getName(), "Buffer Sizes");
    EXPECT_EQ(panel->GetSampleRateBox().getName(), "Sample Rates");
    EXPECT_EQ(panel->GetMidiList().getName(), "midi devies wiewport");
    EXPECT_EQ(panel->GetOutputChannelList().getName(), "Output channels viewport");
    EXPECT_EQ(panel->GetControlPanelButton().getButtonText(), "Show Control Panel");
    for (const char* text : {"Device", "Buffer size", "Sample rate", "MIDI Devices", "Output channels"})
    {
        const juce::Label* label = panel->FindLabel(text);
        ASSERT_NE(label, nullptr) << text;
        EXPECT_EQ(label->getName(), text);
        EXPECT_EQ(label->findColour(juce::Label::textColourId), juce::Colours::white);
    }
}

TEST(DeviceSelectorTest, ButtonsReachTheDriverPanel)
{
    FakeWorld world;
    world.controlPanel = true;
    PanelRig rig(world, FakeKeys());
    const std::unique_ptr<DeviceSelector> panel = rig.MakePanel();
    // The fake counts the driver panels it was asked for. The test-tone button must not add one.
    panel->buttonClicked(&panel->GetControlPanelButton());
    EXPECT_EQ(rig.world.controlPanelShown, 1);
    panel->buttonClicked(&panel->GetTestToneButton());
    EXPECT_EQ(rig.world.controlPanelShown, 1);
}

// The panel waits while a change left no device open; these run inside that wait, from the message loop.
class DeviceWaitTest : public ::testing::Test
{
protected:
    // 20 ms per poll and 500 polls put the guard at 10 seconds of waiting.
    static constexpr int kPollMs = 20;
    // A wait that does not end is ended by the guard after this many polls (and the test fails).
    static constexpr int kGuardPolls = 500;

    // mRig is declared before mPanel, so the rig and its device exist when the panel is made, and
    // the panel is destroyed before the rig.
    DeviceWaitTest() : mPanel(mRig.MakePanel()) {}

    // Calls the step every 20 ms from the message loop until it returns true.
    void PollUntil(std::function<bool()> inStep)
    {
        // Only the first poll is scheduled here. Tests call this before LoseTheDevice, because the
        // polls fire from the message loop the panel's wait runs inside that call.
        mStep = std::move(inStep);
        juce::Timer::callAfterDelay(kPollMs, [this] { Poll(); });
    }

    // Leaves the device manager without a device: the chosen device and then the previous one refuse to open.
    void LoseTheDevice()
    {
        mRig.world.refuseAll = true;
        // Choose notifies synchronously, so the panel's wait, and the polls with it, run inside
        // this call.
        ASSERT_TRUE(Choose(mPanel->GetOutputDeviceBox(), "Dev B"));
    }

    // Counts the captured "Process Cmd:" lines from the "fakehost" log.
    size_t CommandsRunHere() const { return mLog.Count("Process Cmd:"); }

    PanelRig mRig{FakeWorld{}, FakeKeys()};
    lumbra_test::LogCapture mLog{{"fakehost"}};
    std::unique_ptr<DeviceSelector> mPanel;
    bool mGuardFired = false;
    bool mWaiting = false;

private:
    void Poll()
    {
        // Past 500 polls the guard hides the panel, which ends the wait as the first test shows.
        // mGuardFired then fails the test instead of leaving it hanging.
        if (++mPolls > kGuardPolls)
        {
            mGuardFired = true;
            mPanel->setVisible(false);
            return;
        }
        // A step that returns false gets another poll 20 ms later. A step that returns true stops
        // the polling.
        if (!mStep())
            juce::Timer::callAfterDelay(kPollMs, [this] { Poll(); });
    }

    std::function<bool()> mStep;
    int mPolls = 0;
};

TEST_F(DeviceWaitTest, RunsTheCommandsUntilThePanelIsHidden)
{
    PollUntil([this] {
        // The fake devices never call back: only the panel runs the commands.
        if (CommandsRunHere() == 0)
            return false;
        // Read here, inside the wait, because by the time LoseTheDevice returns the wait has
        // ended.
        mWaiting = mPanel->IsWaitingForDevice();
        mPanel->setVisible(false);
        return true;
    });
    LoseTheDevice();

    EXPECT_FALSE(mGuardFired);
    EXPECT_TRUE(mWaiting);
    EXPECT_FALSE(mPanel->IsWaitingForDevice());
    // Hiding, not a device, ended the wait: none is open, and the message asks for another device.
    EXPECT_FALSE(mRig.io->HasCurrentDevice());
    EXPECT_TRUE(mPanel->GetMessageLabel().isVisible());
    EXPECT_EQ(mPanel->GetMessageLabel().getText(), DeviceSelector::kTryAnother);
    // Without a device only the type is set.
    EXPECT_EQ(mRig.preferences->getValue("AudioDeviceOutputType"), "Fake");
    // The name keeps FakeKeys' value. It is read from the in-memory preferences, not from the
    // file.
    EXPECT_EQ(mRig.preferences->getValue("AudioDeviceOutputName"), "Dev A");
}

TEST_F(DeviceWaitTest, ALaterChangeThatOpensADeviceEndsTheWaitWithoutRunningTheCommandsAgain)
{
    size_t runBeforeOpening = 0;
    bool openedInside = false;
    PollUntil([&] {
        // Inside the wait, letting devices open again and choosing "Dev A" reopens it. The
        // commands counted right after are the last the panel runs.
        mWaiting = mPanel->IsWaitingForDevice();
        mRig.world.refuseAll = false;
        EXPECT_TRUE(Choose(mPanel->GetOutputDeviceBox(), "Dev A"));
        openedInside = mRig.io->HasCurrentDevice();
        runBeforeOpening = CommandsRunHere();
        return true;
    });
    LoseTheDevice();

    EXPECT_FALSE(mGuardFired);
    EXPECT_TRUE(mWaiting);
    EXPECT_TRUE(openedInside);
    EXPECT_FALSE(mPanel->IsWaitingForDevice());
    // Once a device runs, its own thread reads the command queue: the panel no longer does.
    EXPECT_EQ(CommandsRunHere(), runBeforeOpening);
    EXPECT_FALSE(mPanel->GetMessageLabel().isVisible());
    EXPECT_EQ(mPanel->GetOutputDeviceBox().getText(), "Dev A");
    EXPECT_EQ(mRig.Stored()["AudioDeviceOutputName"], "Dev A");
}

TEST_F(DeviceWaitTest, EndsWhenTheApplicationStops)
{
    PollUntil([this] {
        mWaiting = mPanel->IsWaitingForDevice();
        // Stopping the dispatch loop is the third way the wait ends, and it leaves the panel
        // visible.
        juce::MessageManager::getInstance()->stopDispatchLoop();
        return true;
    });
    LoseTheDevice();

    EXPECT_FALSE(mGuardFired);
    EXPECT_TRUE(mWaiting);
    EXPECT_FALSE(mPanel->IsWaitingForDevice());
    EXPECT_TRUE(mPanel->isVisible());
}
} // namespace
