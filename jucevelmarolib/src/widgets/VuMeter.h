#pragma once

#include <cstdint>
#include <string>

#include <juce_gui_basics/juce_gui_basics.h>

#include "basictools/xml_tools.h"
#include "jucevelmarolib/src/DeclarativeUI/IViewControlled.h"
#include "jucevelmarolib/src/DeclarativeUI/SmartComponent.h"
#include "jucevelmarolib/src/DeclarativeUI/UIBuilderContext.h"

namespace Velmaro::JuceVelmaroLib
{
// A level meter: reveals its foreground image from the bottom up (vertical) or from the left (horizontal).
// By default it polls its parameter as a linear amplitude on a decibel scale, jumps to each new peak and
// falls back to zero in ten ticks; the timer sleeps while there is nothing to show and wakes on the next
// change of the parameter. In direct mode it shows the parameter's normalized value as it changes.
class VuMeter : public DeclarativeUI::SmartComponent, public DeclarativeUI::IViewControlled, public juce::Timer
{
public:
    static constexpr int kTimerIntervalMs = 40;
    static constexpr int kFallTicks = 10;

    // Throws CException without a generator.
    VuMeter(const std::string& inName, DeclarativeUI::IParameterControllerGenerator* inGenerator,
            std::uint32_t inParamId, const juce::Image& inForegroundImage, bool inVertical, bool inGoBackToZero);
    ~VuMeter() override;
    VuMeter(const VuMeter&) = delete;
    VuMeter& operator=(const VuMeter&) = delete;

    // The "vumeter" element. Throws CException for a bad or missing attribute.
    static VuMeter* Create(const xml_tools::Node* inNode, const std::string& inTitle,
                           const DeclarativeUI::UIBuilderContext& inContext);

    // A linear amplitude as a meter position 0..1: -120 dB to +6 dB on a cube-root scale.
    static float LinearToMeterPosition(float inValue);

    void UpdateView(std::uint32_t inParamId) override;
    void timerCallback() override;
    void DrawComponent(juce::Graphics& ioGraphics) override;
    void UpdateAfterChildrenLoading() override;
    void UpdateOnColorChanged() override;

    float GetLevel() const { return mLevel; }
    float GetFallStep() const { return mFallStep; }
    int GetFallCount() const { return mFallCount; }
    bool IsVertical() const { return mIsVertical; }
    bool GoesBackToZero() const { return mGoBackToZero; }
    const juce::Image& GetForegroundImage() const { return mForegroundImage; }

private:
    float ReadValue();
    // Whether the parameter's value shows above the meter's bottom; false, logged, without a controller.
    bool HasLevelToShow();
    // Opaque only over a background that hides what lies behind: a falling level must not leave pixels.
    void UpdateOpacity();

    bool mIsVertical = true;
    float mLevel = 0.0f;
    float mFallStep = 0.0f;
    int mFallCount = 0;
    bool mGoBackToZero = true;
    juce::Image mForegroundImage;
};
} // namespace Velmaro::JuceVelmaroLib
