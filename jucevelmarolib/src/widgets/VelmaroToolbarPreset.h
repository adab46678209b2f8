#pragma once

#include <memory>
#include <string>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "basictools/xml_tools.h"
#include "jucevelmarolib/src/DeclarativeUI/ISmartComponentListener.h"
#include "jucevelmarolib/src/DeclarativeUI/Signals.h"
#include "jucevelmarolib/src/DeclarativeUI/SmartComponent.h"
#include "jucevelmarolib/src/Preset/widgets/ISaveCustomComponent.h"
#include "wrapperlib/src/VST3/PresetStore/IPresetManager.h"
#include "wrapperlib/src/VST3/Presets/PresetData.h"

namespace Velmaro::JuceVelmaroLib::DeclarativeUI
{
class UIBuilder;
}

namespace Velmaro::JuceVelmaroLib
{
class Button;
class OkCancelDialog;
class PresetPopupMenu;
class VelmaroDialog;

// The skin's "toolbar_preset" element: the editor's preset bar. Its children come from the skin: the bank,
// type and preset buttons (each opens its menu), New (optional), Save, Save As, Import, Export, Previous and
// Next, and the optional "Toolbar_Save_Dialog" template that shapes the Save As dialog. It follows the preset
// store as one of its listeners. Every menu, dialog and file chooser goes through the modal steps; nothing a
// click starts throws out of it. UI thread only.
class VelmaroToolbarPreset : public DeclarativeUI::SmartComponent,
                             public DeclarativeUI::ISmartComponentListener,
                             public IPresetManager::IListener,
                             public juce::Timer
{
public:
    // Previous and next load the preset this long after the last step.
    static constexpr int kReloadDelayMs = 150;

    // Without a store: shows nothing and does nothing (a stand-in that only keeps a save panel).
    explicit VelmaroToolbarPreset(const std::string& inName);
    // inImportExtensions: what the import chooser offers, in order. Registers with the store at once.
    VelmaroToolbarPreset(const std::string& inName, IPresetManager* inStore, const std::string& inExtension,
                         std::vector<std::string> inImportExtensions, bool inAllBanksAndTypes, bool inEnableDelete);
    ~VelmaroToolbarPreset() override;
    VelmaroToolbarPreset(const VelmaroToolbarPreset&) = delete;
    VelmaroToolbarPreset& operator=(const VelmaroToolbarPreset&) = delete;

    // Throws CException for a bad attribute or when the builder has no preset store.
    static VelmaroToolbarPreset* Create(const xml_tools::Node* inNode, const std::string& inTitle,
                                        DeclarativeUI::UIBuilder& inBuilder);

    // Finds the buttons and the dialog template, listens to the buttons, and marks Save in sound-design mode.
    // Throws CException when controlled Previous/Next buttons cannot be connected.
    void UpdateAfterChildrenLoading() override;
    // Shows the store's state once the whole skin exists.
    void InitAfterAllGUILoaded() override;
    void enablementChanged() override;

    void OnPresetsChanged() override;
    void OnCurrentPresetChanged() override;
    void OnPresetModified(const PresetDataId& inId) override;

    void onSmartComponentClicked(DeclarativeUI::SmartComponent* inComponent, const juce::MouseEvent& inEvent) override;
    void onSmartComponentStateChanged(DeclarativeUI::SmartComponent* inComponent) override;

    // Loads the preset the last previous/next step selected.
    void timerCallback() override;

    // The panel shown in the Save As dialog of a multi preset; not owned.
    void SetSaveCustomComponent(ISaveCustomComponent* inComponent) { mSaveCustomComponent = inComponent; }
    ISaveCustomComponent* GetSaveCustomComponent() const { return mSaveCustomComponent.getComponent(); }
    // The record to save for that preset: the stored one, or what the Save As dialog chose (shown with the
    // flag, and whenever saving in place is not allowed); an empty record when nothing is to be saved.
    PresetData PrepareSave(const PresetDataId& inId, bool inSaveAs);
    // Runs the save dialog on the record; true when it now names a preset that may be written.
    bool ShowSaveDialog(PresetData& ioRecord, bool inIsNew);
    // Carries out a delete entry of the menus (-1 ... -5); false when refused or unknown.
    bool DeleteFromMenu(int inCode);
    void LoadSelectedPreset();
    void NotifyCurrentPresetName();
    // Step to the next / previous preset of the menu when the value is above 0.
    void GetNext(double inValue);
    void GetPrevious(double inValue);

    // Logged each time it is false.
    bool IsMandatoryButtonsDefined() const;
    // "*.x;*.y;" from the import extensions, "*" for none.
    std::string GetImportPattern() const;
    // "*.<extension>", "*" without one.
    std::string GetExportPattern() const;
    const PresetPopupMenu& GetPopupMenu() const { return *mPresetsPopupMenu; }

private:
    enum class Menu
    {
        kBank,
        kType,
        kPreset
    };

    void Save(bool inSaveAs);
    // Writes the modified parts (sound-design mode) or hands the record to the save panel; false on a failure.
    bool SaveParts(PresetData& ioRecord);
    void NewPreset();
    void Import();
    void Export();
    void ShowMenu(Menu inMenu);
    void FillSaveDialog(OkCancelDialog& ioDialog, bool inIsNew, const PresetData& inRecord);
    void ReadSaveDialog(VelmaroDialog& ioDialog, PresetData& ioRecord) const;
    void PreviousNextReloadTimer();
    // The current preset's display name: its name and the modified mark.
    std::string CurrentDisplayName(const PresetData& inCurrent) const;
    void EmitLoad(const PresetData& inCurrent);
    // Logs and shows a short message.
    void ReportFailure(const std::string& inTitle, const std::string& inText) const;
    Button* AllButtons(std::size_t inIndex) const;
    void ConnectControlled(Button* inButton, const char* inWhich, const char* inSlot);

    IPresetManager* mPresetManager = nullptr;
    Button* mBankButton = nullptr;
    Button* mTypeButton = nullptr;
    Button* mPresetButton = nullptr;
    Button* mNewButton = nullptr;
    Button* mSaveButton = nullptr;
    Button* mSaveAsButton = nullptr;
    Button* mImportButton = nullptr;
    Button* mExportButton = nullptr;
    Button* mNextButton = nullptr;
    Button* mPreviousButton = nullptr;
    std::string mExtension;
    std::vector<std::string> mImportExtensions;
    std::unique_ptr<PresetPopupMenu> mPresetsPopupMenu;
    int mKindFilter = 3;
    // Forgotten when its owner deletes it first.
    juce::Component::SafePointer<ISaveCustomComponent> mSaveCustomComponent;
    // Whether the last save dialog showed the save panel (it then writes the parts once the user confirmed).
    bool mSaveCustomComponentShown = false;
    VelmaroDialog* mSaveDialog = nullptr;
    DeclarativeUI::SignalVoid mLoadPreset;
    DeclarativeUI::SignalVoid mLoadPresetMulti;
    DeclarativeUI::SignalString mChangeCurrentPresetName;
    DeclarativeUI::SignalString mChangeCurrentPresetMultiName;
};
} // namespace Velmaro::JuceVelmaroLib
