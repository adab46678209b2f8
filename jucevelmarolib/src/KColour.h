#pragma once

#include <map>
#include <string>

#include <juce_graphics/juce_graphics.h>

#include "basictools/xml_tools.h"
#include "log/CSingleton.h"

namespace Velmaro::JuceVelmaroLib
{
// The editor look's named colours, and the parser of the colour values skin attributes carry. The table
// starts with a fixed set of names; a skin may change their values, never add names. UI thread only.
class KColour : public CSingleton<KColour>
{
public:
    // The named colour; an unknown name is logged and gives red.
    juce::Colour GetColour(const std::string& inName) const;

    // Replaces the colour of a known name; an unknown name throws CException and changes nothing.
    void SetColour(const std::string& inName, juce::Colour inColour);

    // A skin colour value: one of the framework's colour names (any case, blanks around it ignored), or
    // 0xAARRGGBB as hexadecimal text (the standard unsigned-conversion errors for no digits or more than
    // 32 bits). A missing attribute throws CException.
    static juce::Colour ParseColour(const xml_tools::Attribute* inAttribute);

protected:
    KColour();
    ~KColour() override = default;

private:
    friend class CSingleton<KColour>;

    std::map<std::string, juce::Colour> mColours;
};
}
