#include "jucevelmarolib/src/Preset/widgets/PresetLiveMapComponent.h"

#include "log/CException.h"

namespace Velmaro::JuceVelmaroLib
{
PresetLiveMapComponent* PresetLiveMapComponent::Create(const xml_tools::Node* /*inNode*/,
                                                       const std::string& /*inTitle*/,
                                                       DeclarativeUI::UIBuilder& /*inBuilder*/)
{
    throw CException("presetlivemap not available in this build", __FILE__, __LINE__);
}

} // namespace Velmaro::JuceVelmaroLib
