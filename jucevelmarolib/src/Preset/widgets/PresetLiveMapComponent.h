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
// The skin's "presetlivemap" element.
class PresetLiveMapComponent : public DeclarativeUI::SmartComponent
{
public:
    explicit PresetLiveMapComponent(const std::string& inName) : SmartComponent(inName) {}

    // Throws CException for a bad attribute.
    static PresetLiveMapComponent* Create(const xml_tools::Node* inNode, const std::string& inTitle,
                                          DeclarativeUI::UIBuilder& inBuilder);
};
} // namespace Velmaro::JuceVelmaroLib
