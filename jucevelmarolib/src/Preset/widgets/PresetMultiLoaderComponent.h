#pragma once

#include <string>

#include "basictools/xml_tools.h"
#include "jucevelmarolib/src/DeclarativeUI/SmartComponent.h"

namespace Velmaro::JuceVelmaroLib::DeclarativeUI
{
class UIBuilder;
}

namespace Velmaro::JuceVelmaroLib
{
// The skin's "presetmultiloader" element.
class PresetMultiLoaderComponent : public DeclarativeUI::SmartComponent
{
public:
    explicit PresetMultiLoaderComponent(const std::string& inName) : SmartComponent(inName) {}

    // Throws CException for a bad attribute.
    static PresetMultiLoaderComponent* Create(const xml_tools::Node* inNode, const std::string& inTitle,
                                              DeclarativeUI::UIBuilder& inBuilder);
};
} // namespace Velmaro::JuceVelmaroLib
