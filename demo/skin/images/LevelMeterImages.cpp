#include "demo/skin/images/SkinImages.h"

namespace Velmaro::DemoSkin
{
namespace
{
// The skin's LEVEL_W and LEVEL_H: the meter shows the image unscaled from its top-left corner.
constexpr int kLevelWidth = 14;
constexpr int kLevelHeight = 100;
constexpr int kSegmentPitch = 4;

// The lit meter: segments from green at the bottom through yellow to red at the top. The meter reveals its
// rows from the bottom up, so the top segments light only near full scale.
void PaintLevel(juce::Graphics& g, juce::Rectangle<float> area)
{
    juce::ColourGradient scale(juce::Colour(0xffe5484du), 0.0f, area.getY(), juce::Colour(0xff46c96bu), 0.0f,
                               area.getBottom(), false);
    scale.addColour(0.3, juce::Colour(0xffe8c547u));
    scale.addColour(0.45, Palette::kAccent);
    g.setGradientFill(scale);
    for (int y = 0; y < kLevelHeight; y += kSegmentPitch)
        g.fillRect(1.0f, static_cast<float>(y) + 1.0f, area.getWidth() - 2.0f,
                   static_cast<float>(kSegmentPitch) - 1.0f);
}

SkinImageList LevelMeterImages()
{
    return {
        {"bitmap/meter/level.png", kLevelWidth, kLevelHeight, PaintLevel},
    };
}

const SkinImageGroup kGroup(LevelMeterImages);
} // namespace
} // namespace Velmaro::DemoSkin
