#include <cmath>

#include "demo/skin/images/SkinImages.h"

namespace Velmaro::DemoSkin
{
namespace
{
// Sizes the skin's constants give the same pieces.
constexpr int kLogoSize = 40;
constexpr int kAboutWidth = 360;
constexpr int kAboutHeight = 240;
constexpr float kAboutTitleHeight = 64.0f;
constexpr float kAboutFirstRow = 80.0f;
constexpr float kAboutRowHeight = 28.0f;
constexpr int kAboutRows = 4;
constexpr float kAboutCorner = 10.0f;

// The angle of a point seen from a centre, as the framework's arcs measure it: clockwise from 12 o'clock.
float AngleOf(juce::Point<float> inCentre, juce::Point<float> inPoint)
{
    return std::atan2(inPoint.x - inCentre.x, inCentre.y - inPoint.y);
}

// The part of a disc that a second, overlapping disc does not cover: the disc's far arc between the two
// crossing points, back along the second disc's near arc. One outline, so its edge is smoothed only once.
juce::Path Crescent(juce::Point<float> inCentre, float inRadius, juce::Point<float> inBiteCentre, float inBiteRadius)
{
    const float distance = inCentre.getDistanceFrom(inBiteCentre);
    const float along = (inRadius * inRadius - inBiteRadius * inBiteRadius + distance * distance) / (2.0f * distance);
    const float half = std::acos(juce::jlimit(-1.0f, 1.0f, along / inRadius));
    const float towardBite = AngleOf(inCentre, inBiteCentre);
    const float pi = juce::MathConstants<float>::pi;

    // Crossing points, on either side of the line between the centres.
    auto onDisc = [&](float inAngle) {
        return inCentre + juce::Point<float>(inRadius * std::sin(inAngle), -inRadius * std::cos(inAngle));
    };
    const juce::Point<float> first = onDisc(towardBite + half);
    const juce::Point<float> second = onDisc(towardBite - half);

    // The bite's near arc faces the disc's centre; both ends are taken within half a turn of that side.
    const float facing = towardBite + pi;
    auto near = [&](float inAngle) { return facing + std::remainder(inAngle - facing, 2.0f * pi); };

    juce::Path path;
    path.addCentredArc(inCentre.x, inCentre.y, inRadius, inRadius, 0.0f, towardBite + half,
                       towardBite - half + 2.0f * pi, true);
    path.addCentredArc(inBiteCentre.x, inBiteCentre.y, inBiteRadius, inBiteRadius, 0.0f,
                       near(AngleOf(inBiteCentre, second)), near(AngleOf(inBiteCentre, first)), false);
    path.closeSubPath();
    return path;
}

// A rounded tile with a crescent: a lit disc with a shadow biting into it.
void PaintLogoInto(juce::Graphics& g, juce::Rectangle<float> inArea, juce::Colour inTile)
{
    const juce::Rectangle<float> tile = inArea.reduced(0.5f);
    const float corner = tile.getWidth() * 0.22f;
    g.setGradientFill(juce::ColourGradient(inTile.brighter(0.25f), tile.getX(), tile.getY(), inTile.darker(0.6f),
                                           tile.getRight(), tile.getBottom(), false));
    g.fillRoundedRectangle(tile, corner);

    const float radius = tile.getWidth() * 0.3f;
    const juce::Point<float> centre = tile.getCentre();
    const juce::Point<float> bite = centre + juce::Point<float>(radius * 0.62f, -radius * 0.3f);
    g.setColour(Palette::kText);
    g.fillPath(Crescent(centre, radius, bite, radius * 0.86f));

    g.setColour(juce::Colours::white.withAlpha(0.25f));
    g.drawRoundedRectangle(tile, corner, 1.0f);
}

void PaintLogo(juce::Graphics& g, juce::Rectangle<float> area)
{
    PaintLogoInto(g, area, Palette::kAccent);
}

void PaintLogoHover(juce::Graphics& g, juce::Rectangle<float> area)
{
    PaintLogoInto(g, area, Palette::kAccent.brighter(0.35f));
}

// The about panel: a title band with the logo, one faint rule under each version row.
void PaintAboutPanel(juce::Graphics& g, juce::Rectangle<float> area)
{
    const juce::Rectangle<float> body = area.reduced(0.5f);
    g.setGradientFill(juce::ColourGradient(Palette::kPanel, 0.0f, kAboutTitleHeight, Palette::kBackgroundBottom, 0.0f,
                                           body.getBottom(), false));
    g.fillRoundedRectangle(body, kAboutCorner);

    juce::Path title;
    title.addRoundedRectangle(body.getX(), body.getY(), body.getWidth(), kAboutTitleHeight, kAboutCorner, kAboutCorner,
                              true, true, false, false);
    g.setGradientFill(juce::ColourGradient(Palette::kPanelTitle.brighter(0.15f), 0.0f, 0.0f, Palette::kPanelTitle, 0.0f,
                                           kAboutTitleHeight, false));
    g.fillPath(title);
    g.setColour(Palette::kAccent);
    g.fillRect(body.getX(), kAboutTitleHeight - 2.0f, body.getWidth(), 2.0f);

    PaintLogoInto(g, {20.0f, 12.0f, static_cast<float>(kLogoSize), static_cast<float>(kLogoSize)}, Palette::kAccent);

    g.setColour(Palette::kOutline.withAlpha(0.6f));
    for (int row = 1; row <= kAboutRows; ++row)
        g.fillRect(24.0f, kAboutFirstRow + static_cast<float>(row) * kAboutRowHeight - 1.0f, body.getWidth() - 48.0f,
                   1.0f);

    g.setColour(Palette::kOutline.brighter(0.2f));
    g.drawRoundedRectangle(body, kAboutCorner, 1.0f);
}
} // namespace

namespace
{
SkinImageList AboutImages()
{
    return {
        {"bitmap/about/logo.png", kLogoSize, kLogoSize, PaintLogo},
        {"bitmap/about/logo_hover.png", kLogoSize, kLogoSize, PaintLogoHover},
        {"bitmap/about/panel.png", kAboutWidth, kAboutHeight, PaintAboutPanel},
    };
}

const SkinImageGroup kGroup(AboutImages);
} // namespace
} // namespace Velmaro::DemoSkin
