/*
 * Paints the three states of a round close button, which differ only in their disc and cross
 * colours, and registers them as one group.
 */
#include "demo/skin/images/SkinImages.h"

namespace Velmaro::DemoSkin
{
namespace
{
constexpr int kCrossSize = 20;

// A round button with a cross; the three states differ in colour only.
std::function<void(juce::Graphics&, juce::Rectangle<float>)> Cross(juce::Colour inFill, juce::Colour inMark)
{
    // The colours are captured by value, so each painter keeps working after Cross returns.
    return [inFill, inMark](juce::Graphics& g, juce::Rectangle<float> area) {
        const juce::Rectangle<float> disc = area.reduced(1.0f);
        g.setColour(inFill);
        g.fillEllipse(disc);
        // The cross is inset 30 percent of the disc on each side. On the 20-pixel button the disc
        // is 18 wide and the cross 7.2.
        const juce::Rectangle<float> mark = disc.reduced(disc.getWidth() * 0.3f);
        g.setColour(inMark);
        g.drawLine(mark.getX(), mark.getY(), mark.getRight(), mark.getBottom(), 2.0f);
        g.drawLine(mark.getRight(), mark.getY(), mark.getX(), mark.getBottom(), 2.0f);
    };
}
} // namespace

namespace
{
SkinImageList PredefinedImages()
{
    return {
        {"bitmap/predefined/CrossBtn_Inactive.png", kCrossSize, kCrossSize,
         Cross(Palette::kOutline, Palette::kTextDim)},
        {"bitmap/predefined/CrossBtn_Hover.png", kCrossSize, kCrossSize,
         Cross(juce::Colour(0xffd9534fu), Palette::kText)},
        {"bitmap/predefined/CrossBtn_Pressed.png", kCrossSize, kCrossSize,
         Cross(juce::Colour(0xff9e2f2bu), Palette::kText)},
    };
}

const SkinImageGroup kGroup(PredefinedImages);
} // namespace
} // namespace Velmaro::DemoSkin
