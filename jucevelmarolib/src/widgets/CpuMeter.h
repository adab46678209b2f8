#pragma once

#include <cstdint>
#include <string>

#include <juce_gui_basics/juce_gui_basics.h>

#include "jucevelmarolib/src/DeclarativeUI/IViewControlled.h"
#include "jucevelmarolib/src/DeclarativeUI/SmartComponent.h"

namespace Velmaro::JuceVelmaroLib
{
// Shows one parameter as a percentage: two gradient bars (22 pixels for 100 %) beside the background image,
// and the value as "N %" on the left.
class CpuMeter : public DeclarativeUI::SmartComponent, public DeclarativeUI::IViewControlled
{
public:
    // Throws CException without a generator.
    CpuMeter(const std::string& inTitle, DeclarativeUI::IParameterControllerGenerator* inGenerator,
             std::uint32_t inParamId);
    ~CpuMeter() override;
    CpuMeter(const CpuMeter&) = delete;
    CpuMeter& operator=(const CpuMeter&) = delete;

    void UpdateView(std::uint32_t inParamId) override;
    void DrawComponent(juce::Graphics& ioGraphics) override;

    int GetPercentage() const { return mPercentage; }

private:
    int mPercentage = 0;
    juce::ColourGradient mLeftGradient;
    juce::ColourGradient mRightGradient;
};
} // namespace Velmaro::JuceVelmaroLib
