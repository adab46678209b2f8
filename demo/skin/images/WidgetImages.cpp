#include <algorithm>
#include <cmath>

#include "demo/skin/images/SkinImages.h"

namespace Velmaro::DemoSkin
{
namespace
{
// Sizes the skin's constants give the same pieces.
constexpr int kKnobSize = 48;
constexpr int kSmallKnobSize = 32;
// Frames per knob strip; the count is also the number after the last "_" of the file name.
constexpr int kKnobFrames = 64;
constexpr int kFaderWidth = 24;
constexpr int kFaderHeight = 160;
constexpr int kShortFaderHeight = 120;
constexpr int kCursorHeight = 12;
constexpr int kButtonWidth = 72;
constexpr int kButtonHeight = 24;
constexpr int kHelpWidth = 420;
constexpr int kHelpHeight = 300;
constexpr int kSettingsWidth = 360;
constexpr int kSettingsHeight = 220;

// The knob's travel: from 7:30 clockwise to 4:30.
constexpr float kStartAngle = -0.75f * juce::MathConstants<float>::pi;
constexpr float kEndAngle = 0.75f * juce::MathConstants<float>::pi;

// How a knob strip draws its value: from the start of the travel in the accent colour; from the middle in the
// accent colour (a bipolar control, centred at rest); or dim from the middle (a secondary control: at rest in
// the middle it shows no arc and reads as off).
enum class KnobLook
{
    kLit,
    kLitFromCentre,
    kDimFromCentre
};

// One frame of a knob: a dark cap, the travel as a faint arc, the value as an arc and a pointer.
void PaintKnobFrame(juce::Graphics& g, juce::Rectangle<float> inFrame, float inValue, KnobLook inLook)
{
    const bool dim = inLook == KnobLook::kDimFromCentre;
    const juce::Rectangle<float> ring = inFrame.reduced(inFrame.getWidth() * 0.08f);
    const float radius = ring.getWidth() * 0.5f;
    const float thickness = std::max(2.0f, radius * 0.16f);
    const juce::Point<float> centre = ring.getCentre();
    const float angle = kStartAngle + inValue * (kEndAngle - kStartAngle);

    juce::Path travel;
    travel.addCentredArc(centre.x, centre.y, radius - thickness * 0.5f, radius - thickness * 0.5f, 0.0f, kStartAngle,
                         kEndAngle, true);
    g.setColour(Palette::kOutline);
    g.strokePath(travel, juce::PathStrokeType(thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    const float from = inLook == KnobLook::kLit ? kStartAngle : 0.0f;
    if (std::abs(angle - from) > 0.01f)
    {
        juce::Path lit;
        lit.addCentredArc(centre.x, centre.y, radius - thickness * 0.5f, radius - thickness * 0.5f, 0.0f,
                          std::min(from, angle), std::max(from, angle), true);
        g.setColour(dim ? Palette::kTextDim.withAlpha(0.6f) : Palette::kAccent);
        g.strokePath(lit, juce::PathStrokeType(thickness, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    const juce::Rectangle<float> cap = ring.reduced(thickness * 1.6f);
    g.setGradientFill(juce::ColourGradient(Palette::kPanelTitle.brighter(0.3f), cap.getX(), cap.getY(),
                                           Palette::kBackgroundBottom, cap.getRight(), cap.getBottom(), false));
    g.fillEllipse(cap);
    const float inner = cap.getWidth() * 0.5f;
    const juce::Point<float> tip = centre + juce::Point<float>(std::sin(angle), -std::cos(angle)) * (inner - 2.0f);
    const juce::Point<float> base = centre + juce::Point<float>(std::sin(angle), -std::cos(angle)) * (inner * 0.35f);
    g.setColour(dim ? Palette::kTextDim : Palette::kText);
    g.drawLine({base, tip}, std::max(1.5f, inner * 0.15f));
}

// A strip of frames stacked from top to bottom, the first at the lowest value.
std::function<void(juce::Graphics&, juce::Rectangle<float>)> KnobStrip(int inSize, KnobLook inLook = KnobLook::kLit)
{
    return [inSize, inLook](juce::Graphics& g, juce::Rectangle<float> /*area*/) {
        const float side = static_cast<float>(inSize);
        for (int frame = 0; frame < kKnobFrames; ++frame)
            PaintKnobFrame(g, {0.0f, side * static_cast<float>(frame), side, side},
                           static_cast<float>(frame) / static_cast<float>(kKnobFrames - 1), inLook);
    };
}

// A vertical slot with tick marks; the cursor moves over it.
void PaintFaderTrack(juce::Graphics& g, juce::Rectangle<float> area)
{
    const float middle = area.getCentreX();
    g.setColour(Palette::kOutline.withAlpha(0.7f));
    for (int tick = 0; tick <= 10; ++tick)
    {
        const float y = static_cast<float>(kCursorHeight) * 0.5f +
                        (area.getHeight() - static_cast<float>(kCursorHeight)) * static_cast<float>(tick) / 10.0f;
        const float half = tick % 5 == 0 ? 10.0f : 6.0f;
        g.fillRect(middle - half, y, 2.0f * half, 1.0f);
    }
    const juce::Rectangle<float> slot(middle - 2.0f, 2.0f, 4.0f, area.getHeight() - 4.0f);
    g.setColour(Palette::kBackgroundBottom.darker(0.5f));
    g.fillRoundedRectangle(slot, 2.0f);
    g.setColour(Palette::kOutline);
    g.drawRoundedRectangle(slot, 2.0f, 1.0f);
}

void PaintFaderCursor(juce::Graphics& g, juce::Rectangle<float> area)
{
    const juce::Rectangle<float> body = area.reduced(0.5f, 1.0f);
    g.setGradientFill(
        juce::ColourGradient(Palette::kText, 0.0f, body.getY(), Palette::kTextDim, 0.0f, body.getBottom(), false));
    g.fillRoundedRectangle(body, 3.0f);
    g.setColour(Palette::kAccent);
    g.fillRect(body.getX() + 3.0f, body.getCentreY() - 1.0f, body.getWidth() - 6.0f, 2.0f);
}

// Push buttons: off is a dark outline, on is lit; hovering brightens either.
std::function<void(juce::Graphics&, juce::Rectangle<float>)> ButtonFace(bool inOn, bool inHover)
{
    return [inOn, inHover](juce::Graphics& g, juce::Rectangle<float> area) {
        const juce::Rectangle<float> body = area.reduced(0.5f);
        juce::Colour fill = inOn ? Palette::kAccent.darker(0.35f) : Palette::kPanelTitle;
        if (inHover)
            fill = fill.brighter(0.25f);
        g.setColour(fill);
        g.fillRoundedRectangle(body, 5.0f);
        g.setColour(inOn ? Palette::kAccent : Palette::kOutline.brighter(0.2f));
        g.drawRoundedRectangle(body, 5.0f, 1.0f);
    };
}

// A floating sheet with a title band, for the help panel and the settings window.
std::function<void(juce::Graphics&, juce::Rectangle<float>)> Sheet(float inTitleHeight)
{
    return [inTitleHeight](juce::Graphics& g, juce::Rectangle<float> area) {
        const juce::Rectangle<float> body = area.reduced(0.5f);
        g.setColour(Palette::kPanel);
        g.fillRoundedRectangle(body, 8.0f);
        juce::Path title;
        title.addRoundedRectangle(body.getX(), body.getY(), body.getWidth(), inTitleHeight, 8.0f, 8.0f, true, true,
                                  false, false);
        g.setColour(Palette::kPanelTitle);
        g.fillPath(title);
        g.setColour(Palette::kAccent);
        g.fillRect(body.getX(), inTitleHeight - 2.0f, body.getWidth(), 2.0f);
        g.setColour(Palette::kOutline.brighter(0.2f));
        g.drawRoundedRectangle(body, 8.0f, 1.0f);
    };
}

SkinImageList WidgetImages()
{
    return {
        {"bitmap/knob/knob_64.png", kKnobSize, kKnobSize * kKnobFrames, KnobStrip(kKnobSize)},
        {"bitmap/knob/small_64.png", kSmallKnobSize, kSmallKnobSize * kKnobFrames, KnobStrip(kSmallKnobSize)},
        {"bitmap/knob/bipolar_64.png", kKnobSize, kKnobSize * kKnobFrames,
         KnobStrip(kKnobSize, KnobLook::kLitFromCentre)},
        {"bitmap/knob/small_bipolar_64.png", kSmallKnobSize, kSmallKnobSize * kKnobFrames,
         KnobStrip(kSmallKnobSize, KnobLook::kLitFromCentre)},
        {"bitmap/knob/fine_64.png", kSmallKnobSize, kSmallKnobSize * kKnobFrames,
         KnobStrip(kSmallKnobSize, KnobLook::kDimFromCentre)},
        {"bitmap/fader/track.png", kFaderWidth, kFaderHeight, PaintFaderTrack},
        {"bitmap/fader/short_track.png", kFaderWidth, kShortFaderHeight, PaintFaderTrack},
        {"bitmap/fader/cursor.png", kFaderWidth, kCursorHeight, PaintFaderCursor},
        {"bitmap/button/pushOff.png", kButtonWidth, kButtonHeight, ButtonFace(false, false)},
        {"bitmap/button/pushOn.png", kButtonWidth, kButtonHeight, ButtonFace(true, false)},
        {"bitmap/button/pushHoverOff.png", kButtonWidth, kButtonHeight, ButtonFace(false, true)},
        {"bitmap/button/pushHoverOn.png", kButtonWidth, kButtonHeight, ButtonFace(true, true)},
        {"bitmap/help/panel.png", kHelpWidth, kHelpHeight, Sheet(40.0f)},
        {"bitmap/settings/panel.png", kSettingsWidth, kSettingsHeight, Sheet(26.0f)},
    };
}

const SkinImageGroup kGroup(WidgetImages);
} // namespace
} // namespace Velmaro::DemoSkin
