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
// The skin's "presetloader" element.
class PresetLoaderComponent : public DeclarativeUI::SmartComponent
{
public:
    explicit PresetLoaderComponent(const std::string& inName) : SmartComponent(inName) {}

    // Throws CException for a bad attribute.
    static PresetLoaderComponent* Create(const xml_tools::Node* inNode, const std::string& inTitle,
                                         DeclarativeUI::UIBuilder& inBuilder);

    std::string GetBankName() const;
    std::string GetPresetName() const;
};
} // namespace Velmaro::JuceVelmaroLib
