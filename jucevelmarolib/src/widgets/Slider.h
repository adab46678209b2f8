#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "basictools/xml_tools.h"
#include "jucevelmarolib/src/DeclarativeUI/IViewControlled.h"
#include "jucevelmarolib/src/DeclarativeUI/Signals.h"
#include "jucevelmarolib/src/DeclarativeUI/SmartComponent.h"
#include "jucevelmarolib/src/DeclarativeUI/UIBuilderContext.h"
#include "mappingtools/Mapping.h"

namespace Velmaro::JuceVelmaroLib
{
class Slider;

// Springs a released slider back to its parameter's reset value in steps of 10 ms.
class TimerReset : public juce::Timer
{
public:
    explicit TimerReset(Slider* inSlider) : mSlider(inSlider) {}
    ~TimerReset() override { stopTimer(); }
    TimerReset(const TimerReset&) = delete;
    TimerReset& operator=(const TimerReset&) = delete;

    // From the slider's current value; nothing runs while the reset time is 0.
    void Start();
    void timerCallback() override;

    int GetResetMs() const { return mResetMs; }
    void SetResetMs(int inResetMs) { mResetMs = inResetMs; }
    int GetStepsLeft() const { return mStepsLeft; }

private:
    int TotalSteps() const;

    Slider* mSlider;
    int mResetMs = 0;
    int mStepsLeft = 0;
    float mStartValue = 0.0f;
};

// Edits one continuous or list parameter: a knob drawn from an image strip, a vertical or horizontal fader, a
// filled bar or a draggable value text. Shows the value through its own copy of the parameter's mapping and
// rounds what the user sets to the precision the value text shows.
class Slider : public DeclarativeUI::SmartComponent,
               public DeclarativeUI::IViewControlled,
               public juce::TextEditor::Listener
{
public:
    enum SliderStyle : int
    {
        kRotaryKnob = 0,
        kVerticalFader = 1,
        kHorizontalFader = 2,
        kHorizontalBar = 3,
        kDraggableText = 4
    };

    // Binds the parameter (the generator creates its controller). Throws CException without a generator or
    // controller.
    Slider(const std::string& inName, const juce::Image& inImage, int inNbImages,
           DeclarativeUI::IParameterControllerGenerator* inGenerator, std::uint32_t inParamId, int inStyle,
           bool inReversed);
    ~Slider() override;
    Slider(const Slider&) = delete;
    Slider& operator=(const Slider&) = delete;

    // The "knob" and "fader" elements. Throws CException for a bad attribute.
    static Slider* Create(const xml_tools::Node* inNode, const std::string& inTitle,
                          const DeclarativeUI::UIBuilderContext& inContext);

    void UpdateView(std::uint32_t inParamId) override;
    // The plain value through the slider's mapping; the fine precision when the value has fine digits.
    std::string GetValueText(std::uint32_t inParamId) override;

    // The one road by which the widget changes its parameter (value in the widget's orientation, 0..1).
    void SetGuiValueNormalized(float inValue);
    // The value of the first parameter in the widget's orientation.
    float GetGuiValueNormalized();
    float ApplyReverse(float inValue) const { return mIsReversed ? 1.0f - inValue : inValue; }
    // The plain value as text at the normal or the fine precision ("C" locale, at most 255 characters).
    std::string FormatValue(float inPlain, bool inFine) const;
    // What the fine text of the value adds to its normal text.
    float GetFineRemainder(float inPlain) const;
    int GetFrameHeight() const;

    const MappingTools::Mapping& GetMapping() const { return mMapping; }
    void SetMapping(const MappingTools::Mapping& inMapping) { mMapping = inMapping; }
    // A fine precision of -1 takes the precision.
    void SetMappingPrecision(int inPrecision, int inFinePrecision);
    int GetStyle() const { return mStyle; }
    bool IsReversed() const { return mIsReversed; }
    int GetNbImages() const { return mNbImages; }
    int GetFaderCursorSize() const { return mFaderCursorSize; }
    void SetFaderCursorSize(int inSize) { mFaderCursorSize = inSize; }
    bool IsDragLocked() const { return mIsDragLocked; }
    void SetDragLocked(bool inLocked) { mIsDragLocked = inLocked; }
    bool GetJumpOnlyOutsideCursor() const { return mJumpOnlyOutsideCursor; }
    void SetJumpOnlyOutsideCursor(bool inJump) { mJumpOnlyOutsideCursor = inJump; }
    TimerReset& GetTimerReset() { return mTimerReset; }
    juce::TextEditor& GetValueEditor() { return ValueEditor(); }
    // Whether the host sees an edit gesture of this widget open.
    bool IsInGesture() const { return mGestureHolders != 0; }

    // Ends the edit gesture a press began, without the spring-back of a release: for callers that press a
    // slider they never release (the click-and-drag sweep).
    void EndPressGesture();

    void mouseDown(const juce::MouseEvent& inEvent) override;
    void mouseDrag(const juce::MouseEvent& inEvent) override;
    void mouseUp(const juce::MouseEvent& inEvent) override;
    void mouseDoubleClick(const juce::MouseEvent& inEvent) override;
    bool hitTest(int inX, int inY) override;
    void resized() override;
    void inputAttemptWhenModal() override;
    void DrawComponent(juce::Graphics& ioGraphics) override;
    Properties WriteNameToProperties() override;
    bool ReadNameFromProperties(const Properties& inProperties) override;

    void textEditorTextChanged(juce::TextEditor& inEditor) override;
    void textEditorReturnKeyPressed(juce::TextEditor& inEditor) override;
    void textEditorEscapeKeyPressed(juce::TextEditor& inEditor) override;
    void textEditorFocusLost(juce::TextEditor& inEditor) override;

private:
    friend class TimerReset;

    // Who holds the host's edit gesture open; the gesture ends when the last holder lets go.
    enum GestureHolder : unsigned
    {
        kGesturePress = 1U << 0,
        kGestureSpringBack = 1U << 1,
        kGestureSet = 1U << 2
    };

    IParameterController* FirstController();
    std::uint32_t FirstControllerId() const;
    void BeginGesture(unsigned inHolder);
    // Begins the edit of every parameter that is about to receive a value and has not begun yet.
    void JoinGesture();
    void EndGesture(unsigned inHolder);
    void EndAllGestures();
    // A value set as a gesture of its own (a reset, a typed value).
    void SetAsOneGesture(float inValue);
    void CloseValueEditor();
    // What a text field shows: the item of a list parameter, else the value in the mapping's unit.
    std::string ShownText();
    // The normalized value of a typed text, read in the unit the field shows: for a list, the item with that
    // text (or that number); otherwise a number, alone or with the parameter's unit or a scaled form of it
    // ("5 kHz"). False for a text that names no value, text in another unit included.
    bool ValueOfTypedText(const std::string& inText, float& outNormalized);
    void DrawFilmstrip(juce::Graphics& ioGraphics, float inValue);
    void DrawCursor(juce::Graphics& ioGraphics, float inValue);
    void DrawBar(juce::Graphics& ioGraphics, float inValue);
    void DrawText(juce::Graphics& ioGraphics);
    // Draws the image again tinted with the MIDI-learn overlay and, under the mouse, the hover colour.
    void DrawTints(juce::Graphics& ioGraphics, const juce::Rectangle<int>& inTarget,
                   const juce::Rectangle<int>& inSource);

    int mNbImages = 0;
    float mNbSteps = -1.0f;
    float mGuiOldValueNormalized = 0.0f;
    juce::Image mImage;
    int mStyle = kRotaryKnob;
    bool mIsReversed = false;
    int mFaderCursorSize = 0;
    MappingTools::Mapping mMapping;
    float mFineOffset = 0.0f;
    bool mIsFineTune = false;
    TimerReset mTimerReset{this};
    bool mIsDragLocked = false;
    bool mJumpOnlyOutsideCursor = true;
    // The last press went to MIDI learn: the gesture moves and writes nothing.
    bool mPressTakenByMidiLearn = false;
    unsigned mGestureHolders = 0;
    std::vector<std::uint32_t> mGestureIds;
    DeclarativeUI::SignalDoubleDouble mValueScaledChanged;
    // Made on first use: most sliders never open it, and each text editor costs the build time and keeps
    // the framework polling the mouse.
    juce::TextEditor& ValueEditor();
    std::unique_ptr<juce::TextEditor> mValueEditor;
};
} // namespace Velmaro::JuceVelmaroLib
