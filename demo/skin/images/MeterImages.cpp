#include "demo/skin/images/SkinImages.h"

namespace Velmaro::DemoSkin
{
namespace
{
// The meter draws its two bars over this picture from 2 to 12 across and from 3 to 25 down (22 pixels
// for 100 %), so the well holds them with a pixel to spare.
constexpr int kWellWidth = 14;
constexpr int kWellHeight = 28;
constexpr float kBarTop = 3.0f;
constexpr float kBarSpan = 22.0f;

void PaintCpuWell(juce::Graphics& g, juce::Rectangle<float> area)
{
    const juce::Rectangle<float> well = area.reduced(0.5f, 1.5f);
    g.setColour(Palette::kBackgroundBottom.darker(0.5f));
    g.fillRoundedRectangle(well, 3.0f);
    // Quarter marks behind the bars.
    g.setColour(Palette::kOutline.withAlpha(0.7f));
    for (int quarter = 1; quarter < 4; ++quarter)
        g.fillRect(2.0f, kBarTop + kBarSpan * static_cast<float>(quarter) / 4.0f, 10.0f, 1.0f);
    g.setColour(Palette::kOutline);
    g.drawRoundedRectangle(well, 3.0f, 1.0f);
}
} // namespace

namespace
{
SkinImageList MeterImages()
{
    return {
        {"bitmap/meter/cpu_well.png", kWellWidth, kWellHeight, PaintCpuWell},
    };
}

const SkinImageGroup kGroup(MeterImages);
} // namespace
} // namespace Velmaro::DemoSkin
