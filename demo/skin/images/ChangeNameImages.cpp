#include "demo/skin/images/SkinImages.h"

// The LED of the rows of the multi-save panel: the rows load these two paths themselves (on for the on and
// hover-on states, off for the others), so the paths must stay "bitmap/buttons/VoicesLEDOn.png" and
// "bitmap/buttons/VoicesLEDOff.png".
namespace Velmaro::DemoSkin
{
namespace
{
constexpr int kChangeNameLedSize = 16;

void PaintChangeNameLed(juce::Graphics& g, juce::Rectangle<float> area, bool inOn)
{
    const juce::Rectangle<float> led = area.reduced(2.0f);
    if (inOn)
    {
        // A soft glow around the lit lens.
        g.setColour(Palette::kAccent.withAlpha(0.35f));
        g.fillEllipse(area.reduced(0.5f));
        juce::ColourGradient lens(Palette::kAccent.brighter(0.8f), led.getCentreX() - 2.0f, led.getCentreY() - 2.0f,
                                  Palette::kAccent.darker(0.3f), led.getRight(), led.getBottom(), true);
        g.setGradientFill(lens);
    }
    else
    {
        juce::ColourGradient lens(Palette::kOutline.brighter(0.2f), led.getCentreX() - 2.0f, led.getCentreY() - 2.0f,
                                  Palette::kPanel, led.getRight(), led.getBottom(), true);
        g.setGradientFill(lens);
    }
    g.fillEllipse(led);
    g.setColour(Palette::kOutline.darker(0.4f));
    g.drawEllipse(led, 1.0f);
}

SkinImageList ChangeNameImages()
{
    return {
        {"bitmap/buttons/VoicesLEDOn.png", kChangeNameLedSize, kChangeNameLedSize,
         [](juce::Graphics& g, juce::Rectangle<float> area) { PaintChangeNameLed(g, area, true); }},
        {"bitmap/buttons/VoicesLEDOff.png", kChangeNameLedSize, kChangeNameLedSize,
         [](juce::Graphics& g, juce::Rectangle<float> area) { PaintChangeNameLed(g, area, false); }},
    };
}

const SkinImageGroup kChangeNameGroup(ChangeNameImages);
} // namespace
} // namespace Velmaro::DemoSkin
