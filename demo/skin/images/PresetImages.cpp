#include "demo/skin/images/SkinImages.h"

namespace Velmaro::DemoSkin
{
namespace
{
// Sizes the presets sub-file gives the same pieces (the pictures are stretched to each widget).
constexpr int kToolWidth = 56;
constexpr int kToolHeight = 24;
constexpr int kNameWidth = 160;
constexpr int kRowWidth = 260;
constexpr int kRowHeight = 26;
constexpr int kPanelWidth = 600;
constexpr int kPanelHeight = 372;
// The window's title bar, as the window draws it over the picture.
constexpr float kPanelTitleHeight = 26.0f;

using Painter = std::function<void(juce::Graphics&, juce::Rectangle<float>)>;

// The toolbar's buttons: flatter than the push buttons, lit in the accent colour while held.
Painter ToolFace(bool inOn, bool inHover)
{
    return [inOn, inHover](juce::Graphics& g, juce::Rectangle<float> area) {
        const juce::Rectangle<float> body = area.reduced(0.5f);
        juce::Colour fill = inOn ? Palette::kAccent.darker(0.5f) : Palette::kPanel;
        if (inHover)
            fill = fill.brighter(0.2f);
        g.setColour(fill);
        g.fillRoundedRectangle(body, 3.0f);
        g.setColour(inOn ? Palette::kAccent : Palette::kOutline);
        g.drawRoundedRectangle(body, 3.0f, 1.0f);
    };
}

// The preset name and the preset slots: a dark well with an accent mark at its left end.
Painter NameWell(bool inOn, bool inHover)
{
    return [inOn, inHover](juce::Graphics& g, juce::Rectangle<float> area) {
        const juce::Rectangle<float> body = area.reduced(0.5f);
        g.setColour(inHover ? Palette::kBackgroundBottom.brighter(0.1f) : Palette::kBackgroundBottom);
        g.fillRoundedRectangle(body, 3.0f);
        g.setColour(inOn ? Palette::kAccent : Palette::kAccent.withAlpha(0.6f));
        g.fillRect(body.getX() + 3.0f, body.getY() + 4.0f, 3.0f, body.getHeight() - 8.0f);
        g.setColour(Palette::kOutline);
        g.drawRoundedRectangle(body, 3.0f, 1.0f);
    };
}

// A row of the live map: the current row is outlined and tinted in the accent colour.
Painter RowFace(bool inOn, bool inHover)
{
    return [inOn, inHover](juce::Graphics& g, juce::Rectangle<float> area) {
        const juce::Rectangle<float> body = area.reduced(0.5f);
        juce::Colour fill = inOn ? Palette::kAccent.withAlpha(0.22f).overlaidWith(Palette::kPanel.withAlpha(0.4f))
                                 : Palette::kPanelTitle;
        if (inHover)
            fill = fill.brighter(0.15f);
        g.setColour(fill);
        g.fillRoundedRectangle(body, 4.0f);
        g.setColour(inOn ? Palette::kAccent : Palette::kOutline);
        g.drawRoundedRectangle(body, 4.0f, inOn ? 1.5f : 1.0f);
    };
}

// The presets window: a sheet under the window's title bar, with a faint band behind each section caption.
void PaintPresetPanel(juce::Graphics& g, juce::Rectangle<float> area)
{
    const juce::Rectangle<float> body = area.reduced(0.5f);
    g.setColour(Palette::kPanel);
    g.fillRoundedRectangle(body, 8.0f);
    g.setColour(Palette::kPanelTitle);
    g.fillRect(body.getX(), body.getY(), body.getWidth(), kPanelTitleHeight);
    g.setColour(Palette::kAccent);
    g.fillRect(body.getX(), kPanelTitleHeight - 2.0f, body.getWidth(), 2.0f);
    g.setColour(Palette::kOutline.brighter(0.2f));
    g.drawRoundedRectangle(body, 8.0f, 1.0f);
}

SkinImageList PresetImages()
{
    SkinImageList images;
    const struct
    {
        const char* suffix;
        bool on;
        bool hover;
    } states[] = {{"Off", false, false}, {"On", true, false}, {"HoverOff", false, true}, {"HoverOn", true, true}};
    for (const auto& state : states)
    {
        const std::string suffix = std::string(state.suffix) + ".png";
        images.push_back({"bitmap/preset/tool" + suffix, kToolWidth, kToolHeight, ToolFace(state.on, state.hover)});
        images.push_back({"bitmap/preset/name" + suffix, kNameWidth, kToolHeight, NameWell(state.on, state.hover)});
        images.push_back({"bitmap/preset/row" + suffix, kRowWidth, kRowHeight, RowFace(state.on, state.hover)});
    }
    images.push_back({"bitmap/preset/slot.png", kNameWidth, kToolHeight, NameWell(false, false)});
    images.push_back({"bitmap/preset/panel.png", kPanelWidth, kPanelHeight, PaintPresetPanel});
    return images;
}

const SkinImageGroup kGroup(PresetImages);
} // namespace
} // namespace Velmaro::DemoSkin
