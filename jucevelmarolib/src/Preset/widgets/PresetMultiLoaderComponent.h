#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "basictools/xml_tools.h"
#include "jucevelmarolib/src/DeclarativeUI/ISmartComponentListener.h"
#include "jucevelmarolib/src/DeclarativeUI/Signals.h"
#include "jucevelmarolib/src/DeclarativeUI/SmartComponent.h"
#include "jucevelmarolib/src/widgets/VelmaroToolbarPreset.h"
#include "wrapperlib/src/VST3/PresetStore/IPresetManager.h"
#include "wrapperlib/src/VST3/Presets/PresetData.h"

namespace Velmaro::JuceVelmaroLib::DeclarativeUI
{
class UIBuilder;
}

namespace Velmaro::JuceVelmaroLib
{
class Button;
class PresetLoaderComponent;
class SaveMultiLoaderComponent;

// One row of the multi-loader: the preset slot of one part of the instrument, its buttons and its group.
struct MultiLoaderVoice
{
    // Also the part's index in the instrument and in the multi preset; -1 for a free group entry.
    int32_t mVoiceIndex = -1;
    Button* mNextButton = nullptr;
    Button* mPreviousButton = nullptr;
    Button* mSaveButton = nullptr;
    Button* mSingleButton = nullptr;
    PresetLoaderComponent* mLoader = nullptr;
    PresetDataId mPresetId;
    DeclarativeUI::SmartComponent* mGroupComponent = nullptr;
    // Voices playing the same preset share a group; -1 for none.
    int32_t mGroup = -1;
};

// The skin's "presetmultiloader": edits the current multi preset, one row per part. Voices that play the same
// preset form a group; every change is written back into the store's current multi preset, which becomes
// modified. Owns the multi-save panel the preset toolbar shows in its Save As dialog. UI thread only.
class PresetMultiLoaderComponent : public DeclarativeUI::SmartComponent,
                                   public DeclarativeUI::ISmartComponentListener,
                                   public IPresetManager::IListener
{
public:
    static constexpr const char* kToolbarName = "ToolbarPreset";
    // Most voices a skin may ask for.
    static constexpr int kMaxVoices = 128;

    explicit PresetMultiLoaderComponent(const std::string& inName);
    // The store and the toolbar are not owned; either may be null.
    PresetMultiLoaderComponent(const std::string& inName, IPresetManager* inStore, int inVoiceCount,
                               VelmaroToolbarPreset* inToolbar);
    ~PresetMultiLoaderComponent() override;
    PresetMultiLoaderComponent(const PresetMultiLoaderComponent&) = delete;
    PresetMultiLoaderComponent& operator=(const PresetMultiLoaderComponent&) = delete;

    // Throws CException for a bad attribute or without a preset store.
    static PresetMultiLoaderComponent* Create(const xml_tools::Node* inNode, const std::string& inTitle,
                                              DeclarativeUI::UIBuilder& inBuilder);

    // Finds the rows among the descendants. Throws CException for a row without its preset slot.
    void UpdateAfterChildrenLoading() override;
    void InitAfterAllGUILoaded() override;
    void onSmartComponentClicked(DeclarativeUI::SmartComponent* inComponent, const juce::MouseEvent& inEvent) override;
    void OnPresetsChanged() override;
    void OnCurrentPresetChanged() override;
    void OnPresetModified(const PresetDataId& inId) override;

    // One entry per voice position: entry g is a copy of the first voice of group g, a free entry when no
    // voice has that group.
    std::vector<MultiLoaderVoice> GetGroupList() const;
    const std::vector<MultiLoaderVoice>& GetVoices() const { return mVoices; }
    int GetCurrentGroup() const { return mCurrentGroup; }
    IPresetManager* GetPresetManager() const { return mStore; }
    SaveMultiLoaderComponent* GetSavePanel() const { return mSavePanel.get(); }

    // Shows the current preset in the rows and groups them again.
    void RefreshVoices();
    void RecomputeGroups();
    void SendStateChanged();
    // The slot of that name took a preset: every voice of its group follows.
    void OnVoicePresetChanged(const std::string& inLoaderName);
    // Writes the voices' presets into the store's current multi preset, marked modified.
    void CommitVoicePresets();
    void ShowGroupMenu(std::size_t inVoice);
    void SaveVoicePreset(std::size_t inVoice);
    void SelectNextGroup();
    void SelectPreviousGroup();

private:
    int CurrentKind() const;
    void SelectGroup(bool inForward);
    void ClickVoice(DeclarativeUI::SmartComponent* inComponent);

    IPresetManager* mStore = nullptr;
    juce::Component::SafePointer<VelmaroToolbarPreset> mToolbar;
    std::vector<MultiLoaderVoice> mVoices;
    int mVoiceCount = 0;
    int mCurrentGroup = -1;
    std::unique_ptr<SaveMultiLoaderComponent> mSavePanel;
    DeclarativeUI::SignalIntInt mChildrenStateChanged;
    DeclarativeUI::SignalString mGroupPresetNameChanged;
    DeclarativeUI::SignalString mGroupIdChanged;
};
} // namespace Velmaro::JuceVelmaroLib
