#include "jucevelmarolib/src/Preset/widgets/PresetLoaderComponent.h"

#include "log/CException.h"

namespace Velmaro::JuceVelmaroLib
{
PresetLoaderComponent* PresetLoaderComponent::Create(const xml_tools::Node* /*inNode*/, const std::string& /*inTitle*/,
                                                     DeclarativeUI::UIBuilder& /*inBuilder*/)
{
    throw CException("presetloader not available in this build", __FILE__, __LINE__);
}

std::string PresetLoaderComponent::GetBankName() const
{
    return {};
}

std::string PresetLoaderComponent::GetPresetName() const
{
    return {};
}
} // namespace Velmaro::JuceVelmaroLib
