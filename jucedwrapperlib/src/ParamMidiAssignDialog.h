#pragma once

#include <atomic>
#include <cstdint>

#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include "jucevelmarolib/src/DeclarativeUI/ISmartComponentListener.h"
#include "jucevelmarolib/src/DeclarativeUI/SmartComponent.h"
#include "jucevelmarolib/src/widgets/Button.h"
#include "wrapperlib/src/Params/IParamListener.h"

namespace Velmaro::WrapperLib
{
class IMidiAssignmentManager;
class IParamManager;
}

namespace Velmaro::JucedWrapperLib
{
// What the dialog posts to itself, so that work asked for on any thread runs on the message thread.
class ParamMidiAssignDialogMessage : public juce::Message
{
public:
    enum Type : int32_t
    {
        kUpdateAssignLabel = 0,
        kHideDialog = 1
    };

    explicit ParamMidiAssignDialogMessage(int32_t inType) : mType(inType) {}

    int32_t mType;
};

// The editor's one MIDI-learn popup: names the parameter being learnt and its controller, removes the
// assignment, switches it between absolute and relative and narrows its range. Drawn as a speech bubble
// pointing at the widget it belongs to. UI thread only, except OnParamChanged.
class ParamMidiAssignDialog : public JuceVelmaroLib::DeclarativeUI::SmartComponent,
                              public JuceVelmaroLib::DeclarativeUI::ISmartComponentListener,
                              public juce::Button::Listener,
                              public juce::Slider::Listener,
                              public WrapperLib::IParamListener,
                              public juce::MessageListener
{
public:
    static constexpr int kWidth = 310;
    static constexpr int kHeight = 120;

    explicit ParamMidiAssignDialog(WrapperLib::IParamManager* inParamManager);
    ~ParamMidiAssignDialog() override;
    ParamMidiAssignDialog(const ParamMidiAssignDialog&) = delete;
    ParamMidiAssignDialog& operator=(const ParamMidiAssignDialog&) = delete;

    void SetParamId(int inParamId);
    int GetParamId() const { return mParamId.load(); }
    // Reads the parameter's name and assignment and shows them (no handler of the dialog runs).
    void UpdateAssignLabel();
    // Moves the dialog 20 pixels beside the widget, left and above preferred.
    void PlaceNextToComponent(juce::Component* inComponent);
    void Show();
    void Hide();

    bool IsPlacedLeft() const { return mPlacedLeft; }
    bool IsPlacedAbove() const { return mPlacedAbove; }
    // The text the value bubble last showed.
    const juce::String& GetBubbleText() const { return mBubbleText; }

    // ---- SmartComponent
    void resized() override;
    void DrawComponent(juce::Graphics& ioGraphics) override;
    void visibilityChanged() override;

    // ---- ISmartComponentListener: the quit button hides the dialog.
    void onSmartComponentClicked(JuceVelmaroLib::DeclarativeUI::SmartComponent* inComponent,
                                 const juce::MouseEvent& inEvent) override;

    // ---- UNASSIGN, the relative toggle and the range sliders
    void buttonClicked(juce::Button* inButton) override;
    void sliderValueChanged(juce::Slider* inSlider) override;

    // ---- IParamListener, any thread: only posts.
    void OnParamChanged(WrapperLib::uint32 inId, const WrapperLib::ParamValue& inValue, int32_t inToken) override;

    // ---- MessageListener
    void handleMessage(const juce::Message& inMessage) override;

private:
    void ShowUnassigned();
    void ShowAssigned();
    void StoreRange();
    void Dispatch(int32_t inType);

    juce::Label mTitleLabel;
    JuceVelmaroLib::Button mQuitButton;
    juce::BubbleMessageComponent mBubble{150};
    juce::Label mParamNameLabel;
    juce::Label mLearningLabel;
    juce::Label mStatusLabel;
    juce::Label mIsRelativeLabel;
    juce::Label mAssignmentLabel;
    juce::Label mMinLabel;
    juce::Label mMaxLabel;
    juce::TextButton mUnassignButton;
    juce::ToggleButton mIsRelativeToggle;
    juce::Slider mMinSlider;
    juce::Slider mMaxSlider;
    WrapperLib::IParamManager* mParamManager;
    WrapperLib::IMidiAssignmentManager* mAssignmentManager = nullptr;
    std::atomic<int32_t> mParamId{-1};
    int32_t mMidiCC = -1;
    int32_t mMidiChannel = -1;
    bool mPlacedLeft = true;
    bool mPlacedAbove = true;
    // Read by OnParamChanged on other threads.
    std::atomic<bool> mShown{false};
    juce::String mBubbleText;
};
}
