#include "jucevelmarolib/src/widgets/VelmaroToolbarPreset.h"

#include "log/CException.h"

namespace Velmaro::JuceVelmaroLib
{
VelmaroToolbarPreset* VelmaroToolbarPreset::Create(const xml_tools::Node* /*inNode*/, const std::string& /*inTitle*/,
                                                   DeclarativeUI::UIBuilder& /*inBuilder*/)
{
    throw CException("toolbar_preset not available in this build", __FILE__, __LINE__);
}

PresetData VelmaroToolbarPreset::PrepareSave(const PresetDataId& /*inId*/, bool /*inSaveAs*/)
{
    return {};
}
} // namespace Velmaro::JuceVelmaroLib
