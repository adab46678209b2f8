#include "jucevelmarolib/src/Preset/widgets/PresetMultiLoaderComponent.h"

#include "log/CException.h"

namespace Velmaro::JuceVelmaroLib
{
PresetMultiLoaderComponent* PresetMultiLoaderComponent::Create(const xml_tools::Node* /*inNode*/,
                                                               const std::string& /*inTitle*/,
                                                               DeclarativeUI::UIBuilder& /*inBuilder*/)
{
    throw CException("presetmultiloader not available in this build", __FILE__, __LINE__);
}

} // namespace Velmaro::JuceVelmaroLib
