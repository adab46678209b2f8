/*
 * Holds the table of named colours that the constructor fills. GetColour reads the table.
 * SetColour only overwrites names already in it, so a skin can change values but never add names.
 * ParseColour turns a skin attribute's text into a colour: first the two transparent names, then
 * the framework's colour names, then hexadecimal text.
 */
#include "jucevelmarolib/src/KColour.h"

#include <cstdint>

#include "log/CException.h"
#include "log/CLog.h"
#include "platform/StdErrors.h"

namespace Velmaro::JuceVelmaroLib
{
namespace
{
// Source positions of the thrown errors, part of their texts.
constexpr int kLineSetColour = 62;
constexpr int kLineParseColourEmpty = 82;
}

KColour::KColour()
{
    // Values are 0xAARRGGBB. "sc-hover" has alpha 0, so it is fully transparent, and "window-bg"
    // has alpha 0xe6, so it is partly translucent.
    mColours["combobox-text"] = juce::Colour(0xffffffffu);
    mColours["combobox-bg"] = juce::Colour(0xff050505u);
    mColours["popupmenu-bg"] = juce::Colour(0xff2a2f39u);
    mColours["label-passive"] = juce::Colour(0xff7aacdeu);
    mColours["label-active-blue"] = juce::Colour(0xffbfdfffu);
    mColours["label-active-orange"] = juce::Colour(0xffff9900u);
    mColours["bg-darkblue"] = juce::Colour(0xff0f1d2au);
    mColours["skorn-darkgrey"] = juce::Colour(0xff1a1a1au);
    mColours["skorn-grey"] = juce::Colour(0xffd1d1d1u);
    mColours["skorn-blue"] = juce::Colour(0xff008ff7u);
    mColours["sc-default-text"] = juce::Colour(0xff000000u);
    mColours["sc-hover"] = juce::Colour(0x00ffffffu);
    mColours["window-bg"] = juce::Colour(0xe6808080u);
    mColours["window-title-text"] = juce::Colour(0xff000000u);
    mColours["window-title-text-inactive"] = juce::Colour(0xff000000u);
    mColours["window-title-bg"] = juce::Colour(0x01005700u);
}

juce::Colour KColour::GetColour(const std::string& inName) const
{
    const auto found = mColours.find(inName);
    if (found != mColours.end())
        return found->second;
    CLog::LogError("gui", "Colour ", inName, " not found.");
    // A missing name does not stop drawing: the colour comes out red and the error goes to the
    // log.
    return juce::Colours::red;
}

void KColour::SetColour(const std::string& inName, juce::Colour inColour)
{
    const auto found = mColours.find(inName);
    // An unknown name throws before the table is touched.
    if (found == mColours.end())
        throw CException("Colour " + inName + " not defined.", "Velmaro::JuceVelmaroLib::KColour::SetColour",
                         kLineSetColour);
    found->second = inColour;
}

juce::Colour KColour::ParseColour(const xml_tools::Attribute* inAttribute)
{
    if (inAttribute == nullptr)
        throw CException("Attribute color empty - should be tested before calling function", __FILE__,
                         kLineParseColourEmpty);
    const std::string value(inAttribute->value(), inAttribute->value_size());

    // The framework's names, with the two transparent colours it no longer lists. It answers white for a name
    // it does not know, so white itself only counts when spelt exactly.
    const juce::String text = juce::String::fromUTF8(value.data(), static_cast<int>(value.size()));
    // The trimmed, lower-cased key is used only for the two transparent names. The framework's
    // name lookup gets the raw text.
    const juce::String key = text.trim().toLowerCase();
    if (key == "transparentblack")
        return juce::Colours::transparentBlack;
    if (key == "transparentwhite")
        return juce::Colours::transparentWhite;
    const juce::Colour named = juce::Colours::findColourForName(text, juce::Colours::white);
    // Only the exact text "white" is taken as white here. Any other text that resolves to white,
    // or that no name matches, goes on to the hexadecimal reading.
    if (named != juce::Colours::white || value == "white")
        return named;

    // The whole 32 bits include alpha, so "ff0000ff" is opaque blue. "ff0000" gives 0x00ff0000,
    // which is red with alpha 0 and so invisible.
    return juce::Colour(static_cast<juce::uint32>(Platform::Stoul(value, nullptr, 16)));
}
}
