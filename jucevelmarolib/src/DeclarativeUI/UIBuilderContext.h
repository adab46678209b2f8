#pragma once

#include <map>
#include <string>

#include "basictools/xml_tools.h"

namespace Velmaro::JuceVelmaroLib::DeclarativeUI
{
// Name → value tables of a skin build, ordered by byte-wise comparison of the names.
using NumericConstants = std::map<std::string, double>;
using StringConstants = std::map<std::string, std::string>;
// Style name → the XML node that holds the style's attributes.
using StyleTable = std::map<std::string, const xml_tools::Node*>;

// What the skin builder hands to every widget factory and attribute reader.
struct UIBuilderContext
{
    // Also holds the layout constants PW, PH, PXB, PXE, PYB, PYE and FILL.
    NumericConstants mNumericConstants;
    StringConstants mStringConstants;
    // Empty until a constants node names a skin; image paths use it.
    std::string mCurrentSkin;
    StyleTable mStyles;
};
} // namespace Velmaro::JuceVelmaroLib::DeclarativeUI
