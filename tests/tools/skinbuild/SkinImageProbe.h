// Probes of rendered skin pictures shared by the skin tool's tests.
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <string>

namespace lumbra_test
{
// Light grey to white: text, which none of the demo's frame pictures has.
inline bool IsLight(juce::Colour inColour)
{
    return inColour.getRed() > 0xc0 && inColour.getGreen() > 0xc0 && inColour.getBlue() > 0xc0;
}

// The light pixels of a region.
inline int LightPixels(const juce::Image& inImage, juce::Rectangle<int> inArea)
{
    int count = 0;
    for (int y = inArea.getY(); y < inArea.getBottom(); ++y)
        for (int x = inArea.getX(); x < inArea.getRight(); ++x)
            count += IsLight(inImage.getPixelAt(x, y)) ? 1 : 0;
    return count;
}

inline juce::Image LoadPng(const std::string& inPath)
{
    return juce::ImageFileFormat::loadFrom(juce::File(juce::String::fromUTF8(inPath.c_str())));
}
} // namespace lumbra_test
