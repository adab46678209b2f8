// The cards of the modulation and utility pages: a panel with a caption band, each at the size the skin gives
// it, so corners and lines stay crisp.
#include "demo/skin/images/SkinImages.h"

namespace Velmaro::DemoSkin
{
namespace
{
constexpr float kCardTitleHeight = 28.0f;
constexpr float kCardCorner = 8.0f;

void PaintCard(juce::Graphics& g, juce::Rectangle<float> area)
{
    const juce::Rectangle<float> body = area.reduced(0.5f);
    g.setColour(Palette::kPanel);
    g.fillRoundedRectangle(body, kCardCorner);
    juce::Path title;
    title.addRoundedRectangle(body.getX(), body.getY(), body.getWidth(), kCardTitleHeight, kCardCorner, kCardCorner,
                              true, true, false, false);
    g.setColour(Palette::kPanelTitle);
    g.fillPath(title);
    g.setColour(Palette::kAccent.withAlpha(0.6f));
    g.fillRect(body.getX() + kCardCorner, kCardTitleHeight - 1.0f, body.getWidth() - 2.0f * kCardCorner, 1.0f);
    g.setColour(Palette::kOutline);
    g.drawRoundedRectangle(body, kCardCorner, 1.0f);
}

SkinImageList PageImages()
{
    return {
        {"bitmap/page/modulation.png", 460, 270, PaintCard},
        {"bitmap/page/samples.png", 520, 250, PaintCard},
        {"bitmap/page/engine.png", 380, 250, PaintCard},
        {"bitmap/page/log.png", 920, 250, PaintCard},
    };
}

const SkinImageGroup kPageGroup(PageImages);
} // namespace
} // namespace Velmaro::DemoSkin
