#pragma once

#include <memory>
#include <string>
#include <vector>

#include "basictools/xml_tools.h"
#include "jucevelmarolib/src/DeclarativeUI/Signals.h"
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

// The skin's "presetloader": one preset slot; a press opens the menu of the presets of its kind. Choosing a
// preset does not load it: the slot shows it and emits "ComponentChanged"; its owner decides what to load.
// Every press on an enabled slot first emits "PresetLoader_OpenPopup" with the slot's name.
class PresetLoaderComponent : public DeclarativeUI::SmartComponent
{
public:
    PresetLoaderComponent(const std::string& inName, IPresetManager* inStore, int inMode);
    ~PresetLoaderComponent() override;
    PresetLoaderComponent(const PresetLoaderComponent&) = delete;
    PresetLoaderComponent& operator=(const PresetLoaderComponent&) = delete;

    // Mode from the attribute "mode": "single" 0, "multi-linked" 1, "multi-embedded" 2, anything else 3 (all
    // kinds). Throws CException when the builder has no preset store.
    static PresetLoaderComponent* Create(const xml_tools::Node* inNode, const std::string& inTitle,
                                         DeclarativeUI::UIBuilder& inBuilder);

    // Shows the preset (name and modified mark) and makes it the menu's current one; emits nothing.
    void SetPreset(const PresetDataId& inId);
    // The presets the menu lists, then SetPreset.
    void SetPresets(const std::vector<PresetDataId>& inIds, const PresetDataId& inId);
    // The default identity, an empty text.
    void Reset();
    // The preset's name followed by the store's modified mark for it.
    void UpdateText();
    // The store's preset of that bank and name (the default identity when there is none) becomes the slot's;
    // emits "ComponentChanged".
    void SelectFromMenu(const std::string& inBank, const std::string& inName);

    const PresetDataId& GetPreset() const { return mPreset; }
    std::string GetBankName() const { return mPreset.mBankName; }
    std::string GetPresetName() const { return mPreset.mPresetName; }
    int GetMode() const { return mMode; }
    const PresetPopupMenu& GetMenu() const { return *mPresetsPopupMenu; }
    // The slot's menu, for its owners' next and previous buttons (which move its selection).
    PresetPopupMenu& GetPresetsPopupMenu() { return *mPresetsPopupMenu; }

    void mouseDown(const juce::MouseEvent& inEvent) override;
    void enablementChanged() override;

private:
    IPresetManager* mPresetManager;
    PresetDataId mPreset;
    std::unique_ptr<PresetPopupMenu> mPresetsPopupMenu;
    int mMode;
    DeclarativeUI::SignalString mOpenPopup;
};
} // namespace Velmaro::JuceVelmaroLib
