#pragma once

#include <memory>
#include <string>
#include <vector>

#include "basictools/xml_tools.h"
#include "jucevelmarolib/src/DeclarativeUI/SmartComponent.h"
#include "wrapperlib/src/VST3/Presets/PresetData.h"

namespace Velmaro::JuceVelmaroLib::DeclarativeUI
{
class UIBuilder;
}

namespace Velmaro::JuceVelmaroLib
{
class IPresetManager;
class PresetPopupMenu;

// The skin's "presetloader": one preset slot; a press opens the menu of the presets of its kind.
class PresetLoaderComponent : public DeclarativeUI::SmartComponent
{
public:
    PresetLoaderComponent(const std::string& inName, IPresetManager* inStore, int inMode);
    ~PresetLoaderComponent() override;
    PresetLoaderComponent(const PresetLoaderComponent&) = delete;
    PresetLoaderComponent& operator=(const PresetLoaderComponent&) = delete;

    // Throws CException for a bad attribute.
    static PresetLoaderComponent* Create(const xml_tools::Node* inNode, const std::string& inTitle,
                                         DeclarativeUI::UIBuilder& inBuilder);

    void SetPreset(const PresetDataId& inId);
    void SetPresets(const std::vector<PresetDataId>& inIds, const PresetDataId& inId);
    void Reset();
    void UpdateText();
    void SelectFromMenu(const std::string& inBank, const std::string& inName);

    const PresetDataId& GetPreset() const { return mPreset; }
    std::string GetBankName() const { return mPreset.mBankName; }
    std::string GetPresetName() const { return mPreset.mPresetName; }
    int GetMode() const { return mMode; }
    // The slot's menu, for its owners' next and previous buttons.
    PresetPopupMenu& GetPresetsPopupMenu() const { return *mPresetsPopupMenu; }

private:
    IPresetManager* mPresetManager;
    PresetDataId mPreset;
    std::unique_ptr<PresetPopupMenu> mPresetsPopupMenu;
    int mMode;
};
} // namespace Velmaro::JuceVelmaroLib
