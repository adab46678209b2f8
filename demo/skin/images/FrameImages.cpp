/*
 * Paints the window's frame pieces: the background, the header, a panel, the band above the footer
 * and the footer. Each painter draws only into the area it is handed, and FrameImages pairs it
 * with a path and a size. kGroup adds FrameImages to the shared group list when this file's
 * statics are built, and MakeSkinImages later calls it. The pieces take their colours from the
 * shared Palette, and the panel and the band share kCorner so their outlines match.
 */
#include "demo/skin/images/SkinImages.h"

namespace Velmaro::DemoSkin
{
namespace
{
// Sizes the skin's constants give the same pieces; an image of another size would be scaled.
constexpr int kWindowWidth = 960;
constexpr int kWindowHeight = 640;
constexpr int kHeaderHeight = 56;
constexpr int kFooterHeight = 40;
constexpr int kPanelWidth = 218;
constexpr int kPanelHeight = 374;
constexpr int kBandWidth = 920;
constexpr int kBandHeight = 130;
constexpr int kPanelTitleHeight = 28;
// Used by both PaintPanel and PaintBand, and for the panel's title band, so every rounded frame
// here has the same curve.
constexpr float kCorner = 8.0f;

void PaintBackground(juce::Graphics& g, juce::Rectangle<float> area)
{
    g.setGradientFill(juce::ColourGradient(Palette::kBackgroundTop, 0.0f, 0.0f, Palette::kBackgroundBottom, 0.0f,
                                           area.getBottom(), false));
    g.fillRect(area);
    // A faint dot grid gives the flat areas some texture.
    g.setColour(juce::Colours::white.withAlpha(0.035f));
    constexpr int kStep = 16;
    // The dots start half a step in. On the 960 by 640 background that gives columns 8 to 952 and
    // rows 8 to 632, so 60 by 40 dots.
    for (int y = kStep / 2; y < static_cast<int>(area.getBottom()); y += kStep)
        for (int x = kStep / 2; x < static_cast<int>(area.getRight()); x += kStep)
            g.fillRect(x, y, 1, 1);
}

void PaintHeader(juce::Graphics& g, juce::Rectangle<float> area)
{
    g.setGradientFill(juce::ColourGradient(Palette::kPanelTitle.brighter(0.1f), 0.0f, 0.0f, Palette::kPanel, 0.0f,
                                           area.getBottom(), false));
    g.fillRect(area);
    g.setColour(Palette::kAccent);
    // area is a copy, so removeFromBottom only picks the last 2 pixels for the accent line; on the
    // 56-pixel header that is rows 54 to 56.
    g.fillRect(area.removeFromBottom(2.0f));
}

void PaintPanel(juce::Graphics& g, juce::Rectangle<float> area)
{
    // The half-pixel inset centres the 1-pixel outline on whole pixels, so it stays inside the
    // image and crisp.
    const juce::Rectangle<float> body = area.reduced(0.5f);
    g.setColour(Palette::kPanel);
    g.fillRoundedRectangle(body, kCorner);

    juce::Path title;
    // Only the two top corners are rounded, so the band meets the panel body with a straight lower
    // edge.
    title.addRoundedRectangle(body.getX(), body.getY(), body.getWidth(), static_cast<float>(kPanelTitleHeight), kCorner,
                              kCorner, true, true, false, false);
    g.setColour(Palette::kPanelTitle);
    g.fillPath(title);
    g.setColour(Palette::kAccent.withAlpha(0.6f));
    // The rule is inset by the corner radius at each end, so it stays on the straight part of the
    // band. For the 218-wide panel it is 201 pixels long, on row 27.
    g.fillRect(body.getX() + kCorner, static_cast<float>(kPanelTitleHeight) - 1.0f, body.getWidth() - 2.0f * kCorner,
               1.0f);

    g.setColour(Palette::kOutline);
    g.drawRoundedRectangle(body, kCorner, 1.0f);
}

// The band above the footer: a plain well, framed like the panels.
void PaintBand(juce::Graphics& g, juce::Rectangle<float> area)
{
    const juce::Rectangle<float> body = area.reduced(0.5f);
    g.setColour(Palette::kPanel.darker(0.2f));
    g.fillRoundedRectangle(body, kCorner);
    g.setColour(Palette::kOutline);
    g.drawRoundedRectangle(body, kCorner, 1.0f);
}

void PaintFooter(juce::Graphics& g, juce::Rectangle<float> area)
{
    g.setColour(Palette::kBackgroundBottom.darker(0.3f));
    g.fillRect(area);
    g.setColour(Palette::kOutline);
    g.fillRect(area.removeFromTop(1.0f));
}
} // namespace

namespace
{
SkinImageList FrameImages()
{
    return {
        {"bitmap/frame/background.png", kWindowWidth, kWindowHeight, PaintBackground},
        {"bitmap/frame/header.png", kWindowWidth, kHeaderHeight, PaintHeader},
        {"bitmap/frame/panel.png", kPanelWidth, kPanelHeight, PaintPanel},
        {"bitmap/frame/band.png", kBandWidth, kBandHeight, PaintBand},
        {"bitmap/frame/footer.png", kWindowWidth, kFooterHeight, PaintFooter},
    };
}

// Each file's kGroup sits in its own unnamed namespace, so the same name here does not clash with
// the other groups.
const SkinImageGroup kGroup(FrameImages);
} // namespace
} // namespace Velmaro::DemoSkin
