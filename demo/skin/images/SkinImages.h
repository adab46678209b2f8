#pragma once

// The pictures of the demo skin, drawn at build time: each entry names its file (relative to the resources
// folder), its size and how to paint it. Each group of widgets keeps its own list in its own source and
// registers it there with one SkinImageGroup object, so a new group changes no other file; MakeSkinImages
// writes them all.

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <string>
#include <vector>

namespace Velmaro::DemoSkin
{
struct SkinImage
{
    std::string mPath;
    int mWidth = 0;
    int mHeight = 0;
    // Paints onto a transparent image of the entry's size.
    std::function<void(juce::Graphics&, juce::Rectangle<float>)> mPaint;
};

using SkinImageList = std::vector<SkinImage>;

using SkinImageGroupList = SkinImageList (*)();

// The registered groups, in no particular order.
std::vector<SkinImageGroupList>& SkinImageGroups();

// Registers a group when its source's statics are made.
struct SkinImageGroup
{
    explicit SkinImageGroup(SkinImageGroupList inList) { SkinImageGroups().push_back(inList); }
};

// Colours shared by every group, so the pieces match.
namespace Palette
{
inline const juce::Colour kBackgroundTop{0xff23272fu};
inline const juce::Colour kBackgroundBottom{0xff14171cu};
inline const juce::Colour kPanel{0xff1d2128u};
inline const juce::Colour kPanelTitle{0xff2a3039u};
inline const juce::Colour kOutline{0xff3a424du};
inline const juce::Colour kAccent{0xff3cc8b4u};
inline const juce::Colour kText{0xffe8ebf0u};
inline const juce::Colour kTextDim{0xff9aa3afu};
} // namespace Palette
} // namespace Velmaro::DemoSkin
