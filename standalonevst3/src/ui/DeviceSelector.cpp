/*
 * Builds and runs the audio and MIDI settings panel: four combo boxes (device type, output device,
 * buffer size, sample rate), two selector lists, a control-panel button and a test-tone button.
 * Refresh fills the type box, then UpdateDeviceCombos fills the other boxes from the device the
 * I/O manager has open, and UpdateLayout sizes the panel from the rows that are shown. Each box
 * change goes through HandleBoxChange to the manager, which answers with the setting actually in
 * use; when that differs, the box is set back to it. After a change the panel waits while no
 * device is open, then lays itself out again and writes the device keys to the preferences.
 */
#include "standalonevst3/src/ui/DeviceSelector.h"

#include <cmath>
#include <exception>
#include <limits>

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_data_structures/juce_data_structures.h>

#include "log/CLog.h"
#include "standalonevst3/src/HostIOManager.h"
#include "standalonevst3/src/ui/SelectorList.h"

namespace Velmaro::Standalone
{
namespace
{
// Method names given to the catch logs of the three framework callbacks below.
constexpr const char* kVisibilityChanged = "Velmaro::Standalone::DeviceSelector::visibilityChanged";
constexpr const char* kComboBoxChanged = "Velmaro::Standalone::DeviceSelector::comboBoxChanged";
constexpr const char* kButtonClicked = "Velmaro::Standalone::DeviceSelector::buttonClicked";

// Shown by the output, buffer-size and sample-rate boxes while none of their items is selected;
// the device-type box gets no such text.
constexpr const char* kNotConnected = " - Not connected - ";
// The message loop runs this long between two runs of the streamer's commands while no device is open.
constexpr int kWaitStepMs = 200;

// The panel's rows, in pixels.
constexpr int kOutputListRows = 75;  // the output-channel label and list, when there are two pairs or more
constexpr int kControlPanelRow = 25; // the control-panel button, when the driver has a panel
constexpr int kMidiListRows = 75;    // the MIDI label and list, when there is an input
// The height with none of the optional rows: it holds the device, buffer-size, sample-rate and
// test-tone rows.
constexpr int kBaseHeight = 260;

bool IsPowerOfTwo(int inValue)
{
    // Clearing the lowest set bit leaves zero only when a single bit is set: 256 & 255 = 0 passes,
    // 96 & 95 = 64 does not, and 0 and negatives are refused before the test.
    return inValue > 0 && (inValue & (inValue - 1)) == 0;
}

// "256 samples (5.3 ms)": one decimal below 100 ms, the plain number form above.
juce::String BufferSizeText(int inSize, float inRate)
{
    // 256 samples at 48000 Hz give 256 * 1000 / 48000 = 5.33, shown as "5.3".
    const float latency = static_cast<float>(inSize) * 1000.0f * (1.0f / inRate);
    const juce::String milliseconds = latency < 100.0f ? juce::String(latency, 1) : juce::String(latency);
    return juce::String(inSize) + " samples (" + milliseconds + " ms)";
}

// The rate as an integer; 0 for what no integer holds.
int TruncatedRate(double inRate)
{
    // Written as a negated range test so that NaN, which fails every comparison, gives 0 like a
    // negative rate; 44100.0 gives 44100.
    if (!(inRate >= 0.0 && inRate < static_cast<double>(std::numeric_limits<int>::max())))
        return 0;
    return static_cast<int>(inRate);
}

// Selects, without telling the listeners, the first item whose text passes the test.
template <typename Test>
void SelectItemWhere(juce::ComboBox& ioBox, Test&& inTest)
{
    for (int i = 0; i < ioBox.getNumItems(); ++i)
    {
        if (inTest(ioBox.getItemText(i)))
        {
            // No notification, so choosing a fallback item does not call comboBoxChanged again and
            // start another change.
            ioBox.setSelectedItemIndex(i, juce::dontSendNotification);
            return;
        }
    }
}

std::unique_ptr<juce::ComboBox> MakeBox(const juce::String& inName, bool inNotConnectedText)
{
    auto box = std::make_unique<juce::ComboBox>(inName);
    if (inNotConnectedText)
        box->setTextWhenNothingSelected(kNotConnected);
    return box;
}

std::unique_ptr<juce::Label> MakeLabel(const juce::String& inText)
{
    auto label = std::make_unique<juce::Label>(inText, inText);
    // Every label made here is white; the message label is not made here and turns red in
    // ShowErrorMessage.
    label->setColour(juce::Label::textColourId, juce::Colours::white);
    return label;
}
}

DeviceSelector::DeviceSelector(HostIOManager* inIOManager, juce::PropertiesFile* inPreferences)
    : SmartComponent("Device Selector"),
      mPreferences(inPreferences),
      mDeviceTypeBox(MakeBox("Device Types", false)),
      mOutputDeviceBox(MakeBox("Output Channels", true)),
      mBufferSizeBox(MakeBox("Buffer Sizes", true)),
      mSampleRateBox(MakeBox("Sample Rates", true)),
      mMessageLabel(std::make_unique<juce::Label>()),
      mDeviceLabel(MakeLabel("Device")),
      mBufferSizeLabel(MakeLabel("Buffer size")),
      mSampleRateLabel(MakeLabel("Sample rate")),
      mMidiLabel(MakeLabel("MIDI Devices")),
      mOutputLabel(MakeLabel("Output channels")),
      mMidiList(std::make_unique<MidiDeviceSelectorList>("midi devies wiewport", inPreferences)),
      mOutputList(std::make_unique<OutputChanSelectorList>("Output channels viewport", inPreferences)),
      mControlPanelButton(std::make_unique<juce::TextButton>("Show Control Panel")),
      mTestToneButton(std::make_unique<AntiBufferOverrunTextButton>("Play Test Tone"))
{
    for (juce::ComboBox* box :
         {mDeviceTypeBox.get(), mOutputDeviceBox.get(), mBufferSizeBox.get(), mSampleRateBox.get()})
    {
        addAndMakeVisible(box);
        box->addListener(this);
    }
    // The message label and the two lists start hidden: the label until ShowErrorMessage, the
    // lists until UpdateLayout finds rows for them.
    addChildComponent(mMessageLabel.get());
    for (juce::Label* label :
         {mDeviceLabel.get(), mBufferSizeLabel.get(), mSampleRateLabel.get(), mMidiLabel.get(), mOutputLabel.get()})
        addAndMakeVisible(label);
    addChildComponent(mMidiList.get());
    addChildComponent(mOutputList.get());
    for (juce::Button* button :
         {static_cast<juce::Button*>(mControlPanelButton.get()), static_cast<juce::Button*>(mTestToneButton.get())})
    {
        addAndMakeVisible(button);
        button->addListener(this);
    }

    // Manager first: it refreshes the lists and boxes, and UpdateLayout sizes the panel from the
    // lists' row counts and from the manager's control panel.
    SetHostIOManager(inIOManager);
    setVisible(true);
    UpdateLayout();
}

DeviceSelector::~DeviceSelector()
{
    for (juce::ComboBox* box :
         {mDeviceTypeBox.get(), mOutputDeviceBox.get(), mBufferSizeBox.get(), mSampleRateBox.get()})
        box->removeListener(this);
    mControlPanelButton->removeListener(this);
    mTestToneButton->removeListener(this);
}

juce::TextButton& DeviceSelector::GetTestToneButton()
{
    return *mTestToneButton;
}

juce::Label* DeviceSelector::FindLabel(const juce::String& inText)
{
    // Compares each label's current text, so a label is found only while its text is unchanged.
    for (juce::Label* label :
         {mDeviceLabel.get(), mBufferSizeLabel.get(), mSampleRateLabel.get(), mMidiLabel.get(), mOutputLabel.get()})
        if (label->getText() == inText)
            return label;
    return nullptr;
}

void DeviceSelector::SetHostIOManager(HostIOManager* inIOManager)
{
    // Passing the same manager again, or setting the first one, raises nothing; replacing one
    // already set is asserted, yet the new one is still taken.
    if (mIOManager != nullptr && inIOManager != mIOManager)
        LOG_ASSERT_QUIETLY(false, "deprecated_printf ");
    mIOManager = inIOManager;
    mMidiList->SetHostIOManager(inIOManager);
    mOutputList->SetHostIOManager(inIOManager);
    // The lists refresh before Refresh, whose UpdateDeviceCombos refreshes the output list once
    // more after resetting its channels.
    mMidiList->Refresh();
    mOutputList->Refresh();
    Refresh();
}

void DeviceSelector::visibilityChanged()
{
    try
    {
        // Each time the panel is shown, the boxes are refilled, because the device may have
        // changed while it was hidden.
        if (isVisible() && mIOManager != nullptr)
            Refresh();
        repaint();
    }
    catch (const std::exception& e)
    {
        LOG_CATCH("gui", kVisibilityChanged, e);
    }
    catch (...)
    {
        LOG_CATCH_UNKNOWN("gui", kVisibilityChanged);
    }
}

void DeviceSelector::Refresh()
{
    // Cleared even without a manager, so every box is left empty then.
    mDeviceTypeBox->clear(juce::dontSendNotification);
    if (mIOManager != nullptr)
    {
        const juce::String current = mIOManager->GetCurrentAudioDeviceType();
        const juce::OwnedArray<juce::AudioIODeviceType>& types =
            mIOManager->GetAudioDeviceManager().getAvailableDeviceTypes();
        for (int i = 0; i < types.size(); ++i)
        {
            const juce::String name = types[i]->getTypeName();
            // Ids are index + 1 because a ComboBox item id may not be 0; no type is selected when
            // no name matches the manager's current one.
            mDeviceTypeBox->addItem(name, i + 1);
            if (name == current)
                mDeviceTypeBox->setSelectedId(i + 1, juce::dontSendNotification);
        }
    }
    UpdateDeviceCombos();
}

void DeviceSelector::UpdateDeviceCombos()
{
    mSampleRateBox->clear(juce::dontSendNotification);
    mBufferSizeBox->clear(juce::dontSendNotification);
    mOutputDeviceBox->clear(juce::dontSendNotification);
    // Reset before the early return, so the channels go back to the defaults even without a
    // manager.
    mOutputList->ResetToDefaultChannels();
    // The rows show the channels the device now plays, not those it played before.
    mOutputList->Refresh();
    if (mIOManager == nullptr)
        return;

    juce::AudioDeviceManager& devices = mIOManager->GetAudioDeviceManager();
    juce::AudioIODevice* device = devices.getCurrentAudioDevice();
    // The names of the current type are listed even when no device is open, so that one can be
    // picked.
    if (juce::AudioIODeviceType* type = devices.getCurrentDeviceTypeObject())
    {
        const juce::StringArray names = type->getDeviceNames(false);
        for (int i = 0; i < names.size(); ++i)
        {
            // The box takes no empty item text.
            if (names[i].isEmpty())
                continue;
            // The id keeps index + 1 of the name, so skipped empty names leave gaps in the ids.
            mOutputDeviceBox->addItem(names[i], i + 1);
            if (device != nullptr && names[i] == device->getName())
                mOutputDeviceBox->setSelectedId(i + 1, juce::dontSendNotification);
        }
    }
    // Without an open device the buffer-size and sample-rate boxes stay empty and show
    // kNotConnected.
    if (device == nullptr)
        return;

    FillBufferSizeBox(*device);

    const double currentRate = device->getCurrentSampleRate();
    const juce::Array<double> rates = device->getAvailableSampleRates();
    for (int i = 0; i < rates.size(); ++i)
    {
        // Shown truncated, e.g. "44100 Hz"; HandleBoxChange reads the number back with
        // getIntValue.
        mSampleRateBox->addItem(juce::String(TruncatedRate(rates[i])) + " Hz", i + 1);
        // Exact comparison of doubles: an item is selected only when the device lists the current
        // rate with the very same value.
        if (rates[i] == currentRate)
            mSampleRateBox->setSelectedId(i + 1, juce::dontSendNotification);
    }
}

void DeviceSelector::UpdateLayout()
{
    // b is the output-list row, 75 when the list has two rows or more and 0 otherwise; c is the
    // control-panel row, 25 when the manager reports a panel. Every row below them moves down by b
    // + c.
    const int b = mOutputList->GetNumRows() >= 2 ? kOutputListRows : 0;
    const int c = mIOManager != nullptr && mIOManager->HasControlPanel() ? kControlPanelRow : 0;
    const bool outputsShown = b != 0;
    const bool midiShown = mMidiList->GetNumRows() >= 1;

    mMessageLabel->setBounds(30, 80, 255, 28);
    mDeviceLabel->setBounds(30, 20, 80, 20);
    mDeviceTypeBox->setBounds(120, 20, 150, 20);
    mOutputDeviceBox->setBounds(120, 50, 150, 20);
    mOutputLabel->setBounds(30, 90, 120, 20);
    mOutputLabel->setVisible(outputsShown);
    mOutputList->SetRowsBounds(30, 115, 240, 0);
    mOutputList->setVisible(outputsShown);
    mBufferSizeLabel->setBounds(30, b + 125, 80, 20);
    mBufferSizeBox->setBounds(120, b + 125, 150, 20);
    mSampleRateLabel->setBounds(30, b + 155, 80, 20);
    mSampleRateBox->setBounds(120, b + 155, 150, 20);
    // With c = 0 the button has no height.
    mControlPanelButton->setBounds(120, b + 185, 150, c);
    mTestToneButton->setBounds(120, b + c + 195, 150, 25);
    mMidiLabel->setBounds(30, b + c + 235, 120, 20);
    mMidiLabel->setVisible(midiShown);
    mMidiList->SetRowsBounds(30, b + c + 260, 240, 0);
    mMidiList->setVisible(midiShown);
    // With the output list shown, no control panel and MIDI inputs present: 75 + 0 + 260 + 75 =
    // 410 pixels high; with none of these, 260.
    setSize(kWidth, b + c + kBaseHeight + (midiShown ? kMidiListRows : 0));
}

void DeviceSelector::ShowErrorMessage(const juce::String& inText)
{
    mMessageLabel->setText(inText, juce::dontSendNotification);
    // Placed from the current width: at kWidth 300 it runs from x 30 to 270 at the top of the
    // panel.
    mMessageLabel->setBounds(static_cast<int>(getWidth() * 0.1), 5, static_cast<int>(getWidth() * 0.8), 30);
    mMessageLabel->setColour(juce::Label::textColourId, juce::Colours::red);
    mMessageLabel->setVisible(true);
}

void DeviceSelector::SaveDevicePreferences()
{
    // Nothing is written without both; with no open device only the type is set, and saveIfNeeded
    // is not reached.
    if (mPreferences == nullptr || mIOManager == nullptr)
        return;
    mPreferences->setValue(HostIOManager::kTypeKey, mIOManager->GetCurrentAudioDeviceType());
    juce::AudioIODevice* device = mIOManager->GetAudioDeviceManager().getCurrentAudioDevice();
    if (device == nullptr)
        return;
    mPreferences->setValue(HostIOManager::kOutputNameKey, device->getName());
    mPreferences->setValue(HostIOManager::kSampleRateKey, juce::String(device->getCurrentSampleRate()));
    mPreferences->setValue(HostIOManager::kBufferSizeKey, juce::String(device->getCurrentBufferSizeSamples()));
    mPreferences->saveIfNeeded();
}

void DeviceSelector::buttonClicked(juce::Button* inButton)
{
    try
    {
        if (mIOManager == nullptr)
            return;
        if (inButton == mControlPanelButton.get())
            mIOManager->ShowCurrentDeviceControlPanel();
        else if (inButton == mTestToneButton.get())
            mIOManager->PlayTestSound();
    }
    catch (const std::exception& e)
    {
        LOG_CATCH("gui", kButtonClicked, e);
    }
    catch (...)
    {
        LOG_CATCH_UNKNOWN("gui", kButtonClicked);
    }
}

void DeviceSelector::FillBufferSizeBox(juce::AudioIODevice& inDevice)
{
    // Cleared here as well, since a rate change refills only this box.
    mBufferSizeBox->clear(juce::dontSendNotification);
    const auto rate = static_cast<float>(inDevice.getCurrentSampleRate());
    const int currentSize = inDevice.getCurrentBufferSizeSamples();
    const juce::Array<int> sizes = inDevice.getAvailableBufferSizes();
    // Ids count only the items added, from 1, so they stay consecutive when sizes are skipped.
    int id = 0;
    for (const int size : sizes)
    {
        // Few sizes are all shown; of many, the powers of two (and the one in use).
        if (!IsPowerOfTwo(size) && sizes.size() > 4 && size != currentSize)
            continue;
        // Sizes {64, 96, 128, 256, 480} with 480 in use: there are five, so 96 is dropped and 480
        // stays as the size in use.
        mBufferSizeBox->addItem(BufferSizeText(size, rate), ++id);
        if (size == currentSize)
            mBufferSizeBox->setSelectedId(id, juce::dontSendNotification);
    }
}

void DeviceSelector::comboBoxChanged(juce::ComboBox* inBox)
{
    try
    {
        // Exceptions from a change stop at this framework callback and are logged.
        HandleBoxChange(inBox);
    }
    catch (const std::exception& e)
    {
        LOG_CATCH("gui", kComboBoxChanged, e);
    }
    catch (...)
    {
        LOG_CATCH_UNKNOWN("gui", kComboBoxChanged);
    }
}

void DeviceSelector::HandleBoxChange(juce::ComboBox* inBox)
{
    if (mIOManager == nullptr)
    {
        CLog::LogError("gui", "Settings panel without a device manager: the change is ignored");
        return;
    }

    if (inBox == mBufferSizeBox.get())
    {
        // The item text begins with the number, so "256 samples (5.3 ms)" reads as 256.
        const int requested = inBox->getText().getIntValue();
        // The manager answers with the size actually in use after the request.
        const int inUse = mIOManager->SetNewBufferSize(requested);
        if (inUse == requested)
        {
            mMessageLabel->setVisible(false);
        }
        else
        {
            ShowErrorMessage(kSetupFailed);
            // Back to the item holding the size in use, matched by the same leading number; the
            // box is left unchanged when no item holds it.
            SelectItemWhere(*inBox, [inUse](const juce::String& inText) { return inText.getIntValue() == inUse; });
        }
    }
    else if (inBox == mSampleRateBox.get())
    {
        const int requested = inBox->getText().getIntValue();
        const int inUse = mIOManager->SetNewSampleRate(requested);
        if (inUse == requested)
        {
            mMessageLabel->setVisible(false);
        }
        else
        {
            ShowErrorMessage(kSetupFailed);
            SelectItemWhere(*inBox, [inUse](const juce::String& inText) { return inText.getIntValue() == inUse; });
        }
        // The latencies shown depend on the rate.
        if (juce::AudioIODevice* device = mIOManager->GetAudioDeviceManager().getCurrentAudioDevice())
            FillBufferSizeBox(*device);
    }
    else if (inBox == mOutputDeviceBox.get() || inBox == mDeviceTypeBox.get())
    {
        // Both boxes take the same path: the manager returns the name in use, and an empty name
        // when none could be opened.
        const juce::String requested = inBox->getText();
        const juce::String inUse = inBox == mOutputDeviceBox.get() ? mIOManager->SetDeviceOutput(requested)
                                                                   : mIOManager->SetNewDeviceType(requested);
        if (inUse.isEmpty())
        {
            ShowErrorMessage(kTryAnother);
        }
        else if (inUse != requested)
        {
            ShowErrorMessage(kUsingLastDevice);
            SelectItemWhere(*inBox, [&inUse](const juce::String& inText) { return inText == inUse; });
        }
        else
        {
            mMessageLabel->setVisible(false);
        }
        // Refilled in every case, so the boxes show whatever device is open now.
        UpdateDeviceCombos();
        mOutputList->Refresh();
    }
    else
    {
        // A box this panel did not build: asserted, and nothing is waited for, laid out or saved.
        LOG_ASSERT_QUIETLY(false, "deprecated_printf ");
        return;
    }

    // False means the panel was deleted during the wait, so no member may be touched after it.
    if (!WaitForDevice())
        return;
    UpdateLayout();
    SaveDevicePreferences();
    repaint();
}

bool DeviceSelector::WaitForDevice()
{
    if (mIOManager->HasCurrentDevice())
    {
        // Ends a wait further up the stack after its current step.
        mBusy = false;
        return true;
    }
    mBusy = true;
    // Tells whether a callback run inside the dispatch loop deleted the panel.
    const juce::Component::SafePointer<DeviceSelector> self(this);
    // The window is recorded now, so IsStillShown can later tell whether it closed, left the
    // desktop or stopped being modal.
    WaitWindow window;
    window.window = getTopLevelComponent();
    window.onDesktop = window.window->isOnDesktop();
    window.modal = window.window->isCurrentlyModal(false);
    juce::MessageManager* messages = juce::MessageManager::getInstance();
    while (true)
    {
        // Handles up to 200 ms of messages, which may include other box changes and nested waits;
        // returns false once the loop has been told to stop.
        const bool loopRunning = messages->runDispatchLoopUntil(kWaitStepMs);
        if (self == nullptr)
            return false;
        // The wait ends when a nested WaitForDevice cleared mBusy, when the loop stops, when the
        // application is quitting, or when the panel is no longer shown.
        if (!mBusy || !loopRunning || messages->hasStopMessageBeenSent() || !IsStillShown(window))
            break;
        // A device opened meanwhile runs the commands on its own thread: they have one reader only.
        if (mIOManager->HasCurrentDevice())
            break;
        // While no device is open, no audio callback runs the commands, so they run here between
        // dispatch steps.
        mIOManager->ProcessPendingCommands();
    }
    mBusy = false;
    return true;
}

bool DeviceSelector::IsStillShown(const WaitWindow& inWindow) const
{
    // Every ancestor must be visible, not only this component.
    for (const juce::Component* c = this; c != nullptr; c = c->getParentComponent())
        if (!c->isVisible())
            return false;
    // A panel that was not on screen when the wait began is judged by visibility alone.
    if (!inWindow.onDesktop)
        return true;
    const juce::Component* window = inWindow.window.getComponent();
    // The recorded window must still exist, still hold the panel as its top level and still be on
    // the desktop.
    if (window == nullptr || window != getTopLevelComponent() || !window->isOnDesktop())
        return false;
    return !inWindow.modal || window->isCurrentlyModal(false);
}
}
