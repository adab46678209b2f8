/*
 * Paints one parameter as a CPU-style meter: a percentage text on the left, and two gradient bars
 * drawn over the background image on the right. UpdateView converts the 0..1 value to a whole
 * percentage and repaints only when that number changes. DrawComponent draws the image, then the
 * bars scaled from the stored percentage, then the text.
 */
#include "jucevelmarolib/src/widgets/CpuMeter.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace Velmaro::JuceVelmaroLib
{
namespace
{
// The bars and the text column.
constexpr int kTextWidth = 28;
// The image starts just right of the 28-pixel text column.
constexpr int kImageX = 30;
constexpr int kLeftBarX = 32;
constexpr int kRightBarX = 37;
constexpr int kBarWidth = 5;
// Bars grow upward from this y.
constexpr int kBarBottom = 25;
constexpr int kBarHeight = 22;
constexpr float kGradientTop = 3.0f;
constexpr float kGradientBottom = 17.0f;
constexpr float kFontHeight = 10.0f;
} // namespace

CpuMeter::CpuMeter(const std::string& inTitle, DeclarativeUI::IParameterControllerGenerator* inGenerator,
                   std::uint32_t inParamId)
    : SmartComponent(inTitle),
      IViewControlled(inGenerator, inParamId, this),
      mLeftGradient(juce::Colour(0xffff7f27U), 0.0f, kGradientTop, juce::Colour(145, 224, 250), 0.0f, kGradientBottom,
                    false),
      mRightGradient(juce::Colour(0xffff0000U), 0.0f, kGradientTop, juce::Colour(19, 178, 230), 0.0f, kGradientBottom,
                     false)
{
    // The widget is the image's size, widened by the text column.
    setSize(GetBackgroundImage().getWidth() + kImageX, GetBackgroundImage().getHeight());
}

CpuMeter::~CpuMeter() = default;

void CpuMeter::UpdateView(std::uint32_t inParamId)
{
    // Non-finite values show 0; finite ones are kept in the int range before the truncation.
    double percentage = static_cast<double>(GetParamId(inParamId)->GetValue()) * 100.0;
    if (!std::isfinite(percentage))
        percentage = 0.0;
    const int shown =
        static_cast<int>(std::clamp(percentage, static_cast<double>(INT_MIN), static_cast<double>(INT_MAX)));
    // The processor reports its load several times a second: an unchanged figure paints nothing.
    if (shown == mPercentage)
        return;
    mPercentage = shown;
    repaint();
}

void CpuMeter::DrawComponent(juce::Graphics& ioGraphics)
{
    const juce::Image& background = GetBackgroundImage();
    // Skipped when there is no image or no room beside the text column.
    if (background.isValid() && getWidth() > kImageX && getHeight() > 0)
        ioGraphics.drawImage(background, kImageX, 0, getWidth() - kImageX, getHeight(), 0, 0, background.getWidth(),
                             background.getHeight());

    // Held to 0..100 so the bars never pass their height. For example, 50 % gives 50 × 22 / 100 =
    // 11, filling y 14..25.
    const int height = std::clamp(mPercentage, 0, 100) * kBarHeight / 100;
    ioGraphics.setGradientFill(mLeftGradient);
    ioGraphics.fillRect(kLeftBarX, kBarBottom - height, kBarWidth, height);
    ioGraphics.setGradientFill(mRightGradient);
    ioGraphics.fillRect(kRightBarX, kBarBottom - height, kBarWidth, height);

    ioGraphics.setColour(juce::Colours::white);
    ioGraphics.setFont(juce::Font(kFontHeight));
    // The text shows the unclamped percentage, so a value above 100 still reads as it is.
    ioGraphics.drawText(juce::String(mPercentage) + " %", 0, 0, kTextWidth, getHeight(),
                        juce::Justification::centredRight, false);
}
} // namespace Velmaro::JuceVelmaroLib
