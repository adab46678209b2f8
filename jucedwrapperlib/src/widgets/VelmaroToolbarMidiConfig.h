#pragma once

#include <memory>
#include <string>

#include <juce_gui_basics/juce_gui_basics.h>

#include "jucevelmarolib/src/DeclarativeUI/ISmartComponentListener.h"
#include "jucevelmarolib/src/DeclarativeUI/SmartComponent.h"
#include "wrapperlib/src/Params/OwnableGuiParamController.h"

namespace Velmaro::WrapperLib
{
class IMidiAssignmentManager;
class IParamManager;
}

namespace Velmaro::JuceVelmaroLib
{
class Button;
class ButtonControlled;
class OkCancelDialog;
class VelmaroDialog;
}

namespace Velmaro::JucedWrapperLib
{
// The toolbar's modal steps: the menu, the name dialogs, the file choosers and the error box. The default
// goes through the editor's shared modal steps (GetModalSteps); tests answer them instead.
class IMidiConfigModalSteps
{
public:
    virtual ~IMidiConfigModalSteps() = default;
    // The chosen item id, 0 when dismissed.
    virtual int ShowMenu(juce::PopupMenu& ioMenu, juce::Component* inTarget) = 0;
    // The index of the button that closed the dialog, 0 for Cancel or a closed window.
    virtual int RunDialog(JuceVelmaroLib::OkCancelDialog& ioDialog) = 0;
    // The full path of the chosen file; empty when cancelled.
    virtual std::string ChooseFileToOpen(const std::string& inTitle, const std::string& inPattern) = 0;
    // Asks before overwriting an existing file.
    virtual std::string ChooseFileToSave(const std::string& inTitle, const std::string& inPattern,
                                         const std::string& inFolder) = 0;
    virtual void ShowError(const std::string& inTitle, const std::string& inText) = 0;
};

// The skin's "toolbar_midiconfig": MIDI learn on/off and the menu of saved MIDI configurations (choose,
// copy, delete, import, export). Its children come from the skin: "Toolbar_MidiConfig_AssignOn" and the menu
// button "Toolbar_MidiConfig_MidiMenu". UI thread only.
class VelmaroToolbarMidiConfig : public JuceVelmaroLib::DeclarativeUI::SmartComponent,
                                 public JuceVelmaroLib::DeclarativeUI::ISmartComponentListener
{
public:
    enum MenuItem
    {
        kCopyConfig = 1,
        kDeleteConfig = 2,
        kImportConfig = 3,
        kExportConfig = 4,
        kFirstConfig = 5
    };

    VelmaroToolbarMidiConfig(const std::string& inName, WrapperLib::IParamManager* inParamManager,
                             WrapperLib::IMidiAssignmentManager& inMidiAssignMgr, const std::string& inExtension);
    ~VelmaroToolbarMidiConfig() override;
    VelmaroToolbarMidiConfig(const VelmaroToolbarMidiConfig&) = delete;
    VelmaroToolbarMidiConfig& operator=(const VelmaroToolbarMidiConfig&) = delete;

    void UpdateAfterChildrenLoading() override;
    void onSmartComponentClicked(JuceVelmaroLib::DeclarativeUI::SmartComponent* inComponent,
                                 const juce::MouseEvent& inEvent) override;

    // Shows the menu at the menu button and carries out the chosen entry; nothing without a menu button.
    void ShowMidiMenu();
    juce::PopupMenu BuildMidiMenu() const;
    void HandleMidiMenuResult(int inItemId);

    // The name dialogs' buttons; true closes the dialog.
    bool OnCopyConfigOk(JuceVelmaroLib::VelmaroDialog& ioDialog);
    bool CopyCurrentConfig(JuceVelmaroLib::VelmaroDialog& ioDialog);
    bool DeleteCurrentConfig(JuceVelmaroLib::VelmaroDialog& ioDialog);

    // "*.<extension>", or "*" without an extension.
    std::string GetFilePattern() const;
    const std::string& GetExtension() const { return mExtension; }
    void SetModalSteps(std::unique_ptr<IMidiConfigModalSteps> inSteps);

private:
    void OnAssignmentChanged(WrapperLib::uint32 inId, const WrapperLib::ParamValue& inValue);
    // Tells every listener of "ParamIdMidiAssignmentChanged" that any assignment may have changed.
    void AnnounceChange();
    void CopyConfig();
    void DeleteConfig();
    void ImportConfig();
    void ExportConfig();

    std::string mExtension;
    WrapperLib::IMidiAssignmentManager& mMidiAssignMgr;
    WrapperLib::IParamManager* mParamManager;
    JuceVelmaroLib::ButtonControlled* mAssignOnButton = nullptr;
    JuceVelmaroLib::Button* mMidiMenuButton = nullptr;
    std::unique_ptr<WrapperLib::OwnableGuiParamController<VelmaroToolbarMidiConfig>> mAssignmentChangedController;
    std::unique_ptr<IMidiConfigModalSteps> mModalSteps;
};
}
