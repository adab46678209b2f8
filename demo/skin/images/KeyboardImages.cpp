// The key bitmaps of the band's keyboard: the keyboard's own generator draws all 128 notes into a scratch
// folder, and the skin keeps the shown range, notes 48 to 72, under bitmap/keyboard/ with their file names.
// The generator's white keys are plain white: each gets a dividing line on its right edge and a shade at its
// foot, so neighbouring white keys read apart.

#include <filesystem>
#include <memory>
#include <string>

#include "demo/skin/images/SkinImages.h"
#include "jucevelmarolib/src/widgets/Keyboard.h"

namespace Velmaro::DemoSkin
{
namespace
{
constexpr int kFirstNote = 48;
constexpr int kLastNote = 72;
constexpr int kKeyHeight = 96;
constexpr int kBlackDepth = 58;
constexpr int kWhiteWidth = 40;
constexpr int kBlackWidth = 24;
const juce::Colour kKeyDivider{0xff7d848eu};
const juce::Colour kKeyFootShade{0x30000000u};
constexpr int kKeyFootHeight = 6;

// The generated picture, with the divider and the foot shade over a white key. A white key's picture is
// transparent where the black keys lie over it; the divider stays off those parts.
void PaintKey(juce::Graphics& g, const juce::Image& inImage)
{
    g.drawImageAt(inImage, 0, 0);
    if (inImage.getWidth() != kWhiteWidth)
        return;
    const int width = inImage.getWidth();
    const int height = inImage.getHeight();
    g.setColour(kKeyFootShade);
    g.fillRect(0, height - kKeyFootHeight, width, kKeyFootHeight);
    g.setColour(kKeyDivider);
    for (int y = 0; y < height; ++y)
        if (inImage.getPixelAt(width - 1, y).getAlpha() != 0)
            g.fillRect(width - 1, y, 1, 1);
}

// The key zone's handles, as tall as the range selector (which stretches them to its height): a marker over
// the keys and a line down their side, the low one right of the zone's edge, the high one left of it.
constexpr int kHandleWidth = 10;
constexpr int kHandleHeight = 114;
constexpr float kHandleMarker = 12.0f;

void PaintHandle(juce::Graphics& g, juce::Rectangle<float> inArea, bool inLow)
{
    const float edge = inLow ? inArea.getX() : inArea.getRight();
    const float towards = inLow ? 1.0f : -1.0f;
    juce::Path marker;
    marker.addTriangle(edge, 0.0f, edge + towards * inArea.getWidth(), 0.0f, edge, kHandleMarker);
    g.setColour(Palette::kAccent);
    g.fillPath(marker);
    g.fillRect(inLow ? edge : edge - 2.0f, 0.0f, 2.0f, inArea.getHeight());
}

// A note's number from a generated file name "key_<kind>_<note>_bounds_...".
int NoteOf(const std::string& inName)
{
    const std::size_t first = inName.find('_', 4);
    return first == std::string::npos ? -1 : std::atoi(inName.c_str() + first + 1);
}

SkinImageList KeyboardImages()
{
    const juce::File scratch = juce::File::createTempFile("lumbra_keys");
    if (!scratch.createDirectory())
        return {};
    const std::string folder = scratch.getFullPathName().toStdString();
    JuceVelmaroLib::Keyboard::GenerateKeyBitmaps(folder, kKeyHeight, kBlackDepth, kWhiteWidth, kBlackWidth);

    SkinImageList list;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
    {
        const std::string name = entry.path().filename().string();
        const int note = NoteOf(name);
        if (note < kFirstNote || note > kLastNote)
            continue;
        const juce::Image image = juce::ImageFileFormat::loadFrom(juce::File(entry.path().string()));
        if (!image.isValid())
            continue;
        list.push_back({"bitmap/keyboard/" + name, image.getWidth(), image.getHeight(),
                        [image](juce::Graphics& g, juce::Rectangle<float>) { PaintKey(g, image); }});
    }
    scratch.deleteRecursively();
    list.push_back({"bitmap/keyzone/low.png", kHandleWidth, kHandleHeight,
                    [](juce::Graphics& g, juce::Rectangle<float> inArea) { PaintHandle(g, inArea, true); }});
    list.push_back({"bitmap/keyzone/high.png", kHandleWidth, kHandleHeight,
                    [](juce::Graphics& g, juce::Rectangle<float> inArea) { PaintHandle(g, inArea, false); }});
    return list;
}

const SkinImageGroup kGroup(KeyboardImages);
} // namespace
} // namespace Velmaro::DemoSkin
