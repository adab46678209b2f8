#include "jucevelmarolib/src/Preset/widgets/PresetLoaderComponent.h"

#include "jucevelmarolib/src/Preset/widgets/PresetPopupMenu.h"
#include "log/CException.h"

namespace Velmaro::JuceVelmaroLib
{
PresetLoaderComponent::PresetLoaderComponent(const std::string& inName, IPresetManager* inStore, int inMode)
    : SmartComponent(inName),
      mPresetManager(inStore),
      mPresetsPopupMenu(std::make_unique<PresetPopupMenu>(false)),
      mMode(inMode)
{
}

PresetLoaderComponent::~PresetLoaderComponent() = default;

PresetLoaderComponent* PresetLoaderComponent::Create(const xml_tools::Node* /*inNode*/, const std::string& /*inTitle*/,
                                                     DeclarativeUI::UIBuilder& /*inBuilder*/)
{
    throw CException("presetloader not available in this build", __FILE__, __LINE__);
}

void PresetLoaderComponent::SetPreset(const PresetDataId& inId)
{
    mPreset = inId;
}

void PresetLoaderComponent::SetPresets(const std::vector<PresetDataId>& /*inIds*/, const PresetDataId& inId)
{
    SetPreset(inId);
}

void PresetLoaderComponent::Reset()
{
    mPreset = PresetDataId();
}

void PresetLoaderComponent::UpdateText() {}

void PresetLoaderComponent::SelectFromMenu(const std::string& /*inBank*/, const std::string& /*inName*/) {}
} // namespace Velmaro::JuceVelmaroLib
