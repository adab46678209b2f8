#pragma once

#include <memory>

#include <juce_gui_basics/juce_gui_basics.h>

#include "jucevelmarolib/src/DeclarativeUI/SmartComponent.h"

namespace juce
{
class AudioIODevice;
class PropertiesFile;
}

namespace Velmaro::Standalone
{
class HostIOManager;
class MidiDeviceSelectorList;
class OutputChanSelectorList;
class AntiBufferOverrunTextButton;

// The audio and MIDI settings panel of the standalone program: device type, output device, buffer size and
// sample rate boxes, the output-channel pairs and the MIDI inputs, the driver's control panel and a test tone.
// Every choice goes through the I/O manager; the device keys of "standalone.pref" are written after each one.
// When a change leaves no device open, the panel keeps the message loop running and runs the streamer's
// pending commands itself (no audio callback does) until a device opens, the panel is closed or the
// application stops.
//
// Message thread only.
class DeviceSelector : public JuceVelmaroLib::DeclarativeUI::SmartComponent,
                       public juce::ComboBox::Listener,
                       public juce::Button::Listener
{
public:
    static constexpr int kWidth = 300;

    // The texts the message label shows.
    static constexpr const char* kSetupFailed = "Failed to change the audio setup.";
    static constexpr const char* kTryAnother = "Failed to change the audio setup: please try another one";
    static constexpr const char* kUsingLastDevice =
        "Failed to change the audio setup: using last working device by default ";

    // Neither is owned; both must outlive the panel. Builds the widgets, takes the manager, shows itself and
    // lays itself out: kWidth wide, as high as the shown rows need.
    DeviceSelector(HostIOManager* inIOManager, juce::PropertiesFile* inPreferences);
    ~DeviceSelector() override;
    DeviceSelector(const DeviceSelector&) = delete;
    DeviceSelector& operator=(const DeviceSelector&) = delete;

    // Once only: a second, different manager is a programming error (asserted).
    void SetHostIOManager(HostIOManager* inIOManager);
    // Refills the device-type box, then the other boxes.
    void Refresh();
    // Puts the output channels back to the device's defaults and refills the device, buffer-size and
    // sample-rate boxes from the open device.
    void UpdateDeviceCombos();
    virtual void UpdateLayout();
    // Shows the text in red; the next layout puts it below the device rows.
    void ShowErrorMessage(const juce::String& inText);
    // Writes the device keys of the open device (the type alone without one).
    void SaveDevicePreferences();

    void visibilityChanged() override;
    void comboBoxChanged(juce::ComboBox* inBox) override;
    void buttonClicked(juce::Button* inButton) override;

    // True while a change left no device open and the panel waits for one.
    bool IsWaitingForDevice() const { return mBusy; }

    // The widgets, for the window that shows the panel and for tests.
    juce::ComboBox& GetDeviceTypeBox() { return *mDeviceTypeBox; }
    juce::ComboBox& GetOutputDeviceBox() { return *mOutputDeviceBox; }
    juce::ComboBox& GetBufferSizeBox() { return *mBufferSizeBox; }
    juce::ComboBox& GetSampleRateBox() { return *mSampleRateBox; }
    juce::Label& GetMessageLabel() { return *mMessageLabel; }
    OutputChanSelectorList& GetOutputChannelList() { return *mOutputList; }
    MidiDeviceSelectorList& GetMidiList() { return *mMidiList; }
    juce::TextButton& GetControlPanelButton() { return *mControlPanelButton; }
    juce::TextButton& GetTestToneButton();
    // A label by its text: "Device", "Buffer size", "Sample rate", "MIDI Devices", "Output channels".
    juce::Label* FindLabel(const juce::String& inText);

private:
    void HandleBoxChange(juce::ComboBox* inBox);
    // The device's buffer sizes with their latency at its current rate; the size in use selected.
    void FillBufferSizeBox(juce::AudioIODevice& inDevice);
    // Runs the message loop and the streamer's commands while no device is open. False when the panel was
    // deleted meanwhile.
    bool WaitForDevice();
    // The window the panel sat in when a wait began.
    struct WaitWindow
    {
        juce::Component::SafePointer<juce::Component> window;
        bool onDesktop = false;
        bool modal = false;
    };
    // Whether the panel is still on show: visible with all its parents, and its window, when it was on screen,
    // still there and (when it ran modally) still modal.
    bool IsStillShown(const WaitWindow& inWindow) const;

    juce::PropertiesFile* mPreferences;
    bool mBusy = false;
    std::unique_ptr<juce::ComboBox> mDeviceTypeBox;
    std::unique_ptr<juce::ComboBox> mOutputDeviceBox;
    std::unique_ptr<juce::ComboBox> mBufferSizeBox;
    std::unique_ptr<juce::ComboBox> mSampleRateBox;
    std::unique_ptr<juce::Label> mMessageLabel;
    std::unique_ptr<juce::Label> mDeviceLabel;
    std::unique_ptr<juce::Label> mBufferSizeLabel;
    std::unique_ptr<juce::Label> mSampleRateLabel;
    std::unique_ptr<juce::Label> mMidiLabel;
    std::unique_ptr<juce::Label> mOutputLabel;
    std::unique_ptr<MidiDeviceSelectorList> mMidiList;
    std::unique_ptr<OutputChanSelectorList> mOutputList;
    std::unique_ptr<juce::TextButton> mControlPanelButton;
    std::unique_ptr<AntiBufferOverrunTextButton> mTestToneButton;
    HostIOManager* mIOManager = nullptr;
};
}
