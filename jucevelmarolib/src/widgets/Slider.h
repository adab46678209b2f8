#pragma once

#include <cstdint>
#include <string>

#include <juce_gui_basics/juce_gui_basics.h>

#include "basictools/xml_tools.h"
#include "jucevelmarolib/src/DeclarativeUI/IViewControlled.h"
#include "jucevelmarolib/src/DeclarativeUI/Signals.h"
#include "jucevelmarolib/src/DeclarativeUI/SmartComponent.h"
#include "jucevelmarolib/src/DeclarativeUI/UIBuilderContext.h"
#include "mappingtools/Mapping.h"

namespace Velmaro::JuceVelmaroLib
{
// Edits one continuous or list parameter: a knob dragged vertically, or a fader or bar that also jumps to a
// press. Shows the value through its own copy of the parameter's mapping.
class Slider : public DeclarativeUI::SmartComponent, public DeclarativeUI::IViewControlled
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

    // Binds the parameter (the generator creates its controller). Throws CException without a generator.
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
    std::string FormatValue(float inPlain, bool inFine) const;
    int GetFrameHeight() const;

    const MappingTools::Mapping& GetMapping() const { return mMapping; }
    void SetMapping(const MappingTools::Mapping& inMapping) { mMapping = inMapping; }
    // A fine precision of -1 takes the precision.
    void SetMappingPrecision(int inPrecision, int inFinePrecision);
    int GetStyle() const { return mStyle; }
    bool IsReversed() const { return mIsReversed; }
    void SetFaderCursorSize(int inSize) { mFaderCursorSize = inSize; }
    bool IsDragLocked() const { return mIsDragLocked; }
    void SetDragLocked(bool inLocked) { mIsDragLocked = inLocked; }
    bool GetJumpOnlyOutsideCursor() const { return mJumpOnlyOutsideCursor; }
    void SetJumpOnlyOutsideCursor(bool inJump) { mJumpOnlyOutsideCursor = inJump; }

    void mouseDown(const juce::MouseEvent& inEvent) override;
    void mouseDrag(const juce::MouseEvent& inEvent) override;
    void mouseUp(const juce::MouseEvent& inEvent) override;
    bool hitTest(int inX, int inY) override;
    void DrawComponent(juce::Graphics& ioGraphics) override;
    Properties WriteNameToProperties() override;
    bool ReadNameFromProperties(const Properties& inProperties) override;

private:
    IParameterController* FirstController();

    int mNbImages = 0;
    float mNbSteps = -1.0f;
    float mGuiOldValueNormalized = 0.0f;
    juce::Image mImage;
    int mStyle = kRotaryKnob;
    bool mIsReversed = false;
    int mFaderCursorSize = 0;
    MappingTools::Mapping mMapping;
    bool mIsDragLocked = false;
    bool mJumpOnlyOutsideCursor = true;
    bool mEditing = false;
    DeclarativeUI::SignalDoubleDouble mValueScaledChanged;
};
} // namespace Velmaro::JuceVelmaroLib
