#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "basictools/xml_tools.h"

namespace juce
{
class Component;
}

namespace Velmaro::JuceVelmaroLib
{
class ParamTooltipManager;
class MultiModulationsCache;
} // namespace Velmaro::JuceVelmaroLib

namespace Velmaro::JuceVelmaroLib::DeclarativeUI
{
class IParameterControllerGenerator;

// Name → value tables of a skin build, ordered by byte-wise comparison of the names.
using NumericConstants = std::map<std::string, double>;
using StringConstants = std::map<std::string, std::string>;
// Style name → the XML node that holds the style's attributes.
using StyleTable = std::map<std::string, const xml_tools::Node*>;
// (component name, parameter text, internal) → parameter id; 0xFFFFFFFF for none.
using ParameterIdResolver = std::function<std::uint32_t(const std::string&, const std::string&, bool)>;

// What the skin builder hands to every widget factory and attribute reader.
struct UIBuilderContext
{
    // Also holds the layout constants PW, PH, PXB, PXE, PYB, PYE and FILL.
    NumericConstants mNumericConstants;
    StringConstants mStringConstants;
    // Empty until a constants node names a skin; image paths use it.
    std::string mCurrentSkin;
    juce::Component* mRootComponent = nullptr;
    MultiModulationsCache* mMultiModulationsCache = nullptr;
    ParamTooltipManager* mParamTooltipManager = nullptr;
    // Only valid while the skin document lives: cleared at the end of the build.
    StyleTable mStyles;
    IParameterControllerGenerator* mGenerator = nullptr;
    ParameterIdResolver mResolveParameterId;
    bool mStrict = false;
};
} // namespace Velmaro::JuceVelmaroLib::DeclarativeUI
