/*
 * Runs the toolbar's MIDI configuration menu. Once the skin has loaded the children, it finds the
 * menu button, listens for its clicks and binds a controller to the internal "MIDI assignment
 * changed" parameter. A click builds a popup menu from the assignment manager's configurations,
 * shows it through mModalSteps, and passes the chosen id on to copy, delete, import, export or a
 * switch to a named configuration. Each step that changes configurations ends in AnnounceChange,
 * which writes to that parameter. Every menu, dialog, file chooser and error box goes through
 * mModalSteps, which SetModalSteps can replace so that tests answer them.
 */
#include "jucedwrapperlib/src/widgets/VelmaroToolbarMidiConfig.h"

#include <exception>
#include <vector>

#include "jucevelmarolib/src/dialogs/ModalSteps.h"
#include "jucevelmarolib/src/dialogs/OkCancelDialog.h"
#include "jucevelmarolib/src/widgets/Button.h"
#include "jucevelmarolib/src/widgets/ButtonControlled.h"
#include "log/CLog.h"
#include "wrapperlib/src/Params/InternalParamIds.h"
#include "wrapperlib/src/VST3/Midi/IMidiAssignmentManager.h"

namespace Velmaro::JucedWrapperLib
{
using JuceVelmaroLib::OkCancelDialog;
using JuceVelmaroLib::VelmaroDialog;

namespace
{
constexpr const char* kGui = "gui";
constexpr const char* kAssignOnName = "Toolbar_MidiConfig_AssignOn";
constexpr const char* kMenuButtonName = "Toolbar_MidiConfig_MidiMenu";
constexpr const char* kConfigRow = "midiconfig";
constexpr const char* kCopyTitle = "Copy Current Config... ";
constexpr const char* kDeleteTitle = "Delete Current Config";
constexpr const char* kImportTitle = "Import MIDI Configuration File ";
constexpr const char* kExportTitle = "Export MIDI Configuration";
// Caps the name in the copy dialog, both as the dialog's edit length and as the text editor's
// length.
constexpr int kNameLength = 32;

juce::String Utf8(const std::string& inText)
{
    // Names are read as UTF-8, so a configuration name with non-ASCII characters keeps them in the
    // menu.
    return juce::String::fromUTF8(inText.c_str());
}

// The editor's shared modal steps: the desktop ones, or those a test or the probe tool installed.
class SharedModalSteps : public IMidiConfigModalSteps
{
public:
    explicit SharedModalSteps(const juce::Component& inToolbar) : mToolbar(inToolbar) {}

    // Each method looks up the shared steps at the moment it is called, so steps installed after
    // this object was made still answer.
    int ShowMenu(juce::PopupMenu& ioMenu, juce::Component* inTarget) override
    {
        return JuceVelmaroLib::GetModalSteps().ShowMenu(ioMenu, inTarget);
    }

    int RunDialog(OkCancelDialog& ioDialog) override { return JuceVelmaroLib::GetModalSteps().RunDialog(ioDialog); }

    std::string ChooseFileToOpen(const std::string& inTitle, const std::string& inPattern) override
    {
        return JuceVelmaroLib::GetModalSteps().ChooseFileToOpen(inTitle, inPattern);
    }

    std::string ChooseFileToSave(const std::string& inTitle, const std::string& inPattern,
                                 const std::string& inFolder) override
    {
        return JuceVelmaroLib::GetModalSteps().ChooseFileToSave(inTitle, inPattern, inFolder);
    }

    // Over the editor, as the toolbar's dialogs: the chooser that led here is gone.
    void ShowError(const std::string& inTitle, const std::string& inText) override
    {
        JuceVelmaroLib::GetModalSteps().ShowMessage(inTitle, inText, mToolbar.getTopLevelComponent());
    }

private:
    // The toolbar owns this object through mModalSteps and hands in itself, so the referenced
    // component exists for as long as this object does.
    const juce::Component& mToolbar;
};
}

VelmaroToolbarMidiConfig::VelmaroToolbarMidiConfig(const std::string& inName, WrapperLib::IParamManager* inParamManager,
                                                   WrapperLib::IMidiAssignmentManager& inMidiAssignMgr,
                                                   const std::string& inExtension)
    : SmartComponent(inName),
      ISmartComponentListener(inName + "_Listener"),
      mExtension(inExtension),
      mMidiAssignMgr(inMidiAssignMgr),
      mParamManager(inParamManager),
      mModalSteps(std::make_unique<SharedModalSteps>(*this))
{
}

VelmaroToolbarMidiConfig::~VelmaroToolbarMidiConfig()
{
    // The controller was given this object as its callback target, so it is released before the
    // rest of the toolbar goes.
    mAssignmentChangedController.reset();
    if (mMidiMenuButton != nullptr)
        mMidiMenuButton->RemoveListeners(this);
}

void VelmaroToolbarMidiConfig::SetModalSteps(std::unique_ptr<IMidiConfigModalSteps> inSteps)
{
    // A null argument is ignored, so mModalSteps is never null; the menu and dialog code
    // dereference it without a check.
    if (inSteps != nullptr)
        mModalSteps = std::move(inSteps);
}

void VelmaroToolbarMidiConfig::UpdateAfterChildrenLoading()
{
    // dynamic_cast yields null when the skin has no such child or it is of another type; with no
    // menu button, clicks and ShowMidiMenu do nothing.
    mAssignOnButton = dynamic_cast<JuceVelmaroLib::ButtonControlled*>(FindChild(kAssignOnName));
    // This may run again after a reload, so the old button stops calling this object before the
    // pointer is replaced.
    if (mMidiMenuButton != nullptr)
        mMidiMenuButton->RemoveListeners(this);
    mMidiMenuButton = dynamic_cast<JuceVelmaroLib::Button*>(FindChild(kMenuButtonName));
    if (mMidiMenuButton != nullptr)
        mMidiMenuButton->AddListeners(this);
    // A new controller replaces any earlier one on each call, so repeated loads leave exactly one
    // binding.
    mAssignmentChangedController = std::make_unique<WrapperLib::OwnableGuiParamController<VelmaroToolbarMidiConfig>>(
        mParamManager, WrapperLib::InternalParamIds::kParamIdMidiAssignmentChanged, this, this,
        &VelmaroToolbarMidiConfig::OnAssignmentChanged);
    mAssignmentChangedController->ReadCurrentValue();
}

// The toolbar only writes this parameter, so incoming values need no handling.
void VelmaroToolbarMidiConfig::OnAssignmentChanged(WrapperLib::uint32 /*inId*/,
                                                   const WrapperLib::ParamValue& /*inValue*/)
{
}

void VelmaroToolbarMidiConfig::onSmartComponentClicked(JuceVelmaroLib::DeclarativeUI::SmartComponent* inComponent,
                                                       const juce::MouseEvent& /*inEvent*/)
{
    // Only the menu button is handled; a click from any other child is logged as a failed check.
    if (inComponent != nullptr && inComponent == mMidiMenuButton)
    {
        ShowMidiMenu();
        return;
    }
    CLog::Check(false, "false", __LINE__, __FILE__, kGui, "No widgets contains the event");
}

juce::PopupMenu VelmaroToolbarMidiConfig::BuildMidiMenu() const
{
    // With no saved configuration, Delete and Export are shown disabled.
    const bool any = mMidiAssignMgr.GetMidiConfigNb() > 0;
    juce::PopupMenu menu;
    menu.addSectionHeader("MIDI Controller Configs");
    menu.addItem(kCopyConfig, kCopyTitle);
    menu.addItem(kDeleteConfig, kDeleteTitle, any);
    menu.addSeparator();
    menu.addItem(kImportConfig, "Import Config");
    menu.addItem(kExportConfig, "Export Current Config", any);
    menu.addSeparator();
    const std::vector<std::string> names = mMidiAssignMgr.GetMidiConfigNames();
    const std::string current = mMidiAssignMgr.GetCurrentMidiConfigName();
    // Configuration i gets id kFirstConfig + i. With names {"A", "B"} and "B" current, the items
    // get ids 5 and 6, and 6 is ticked.
    for (std::size_t i = 0; i < names.size(); ++i)
        menu.addItem(kFirstConfig + static_cast<int>(i), Utf8(names[i]), true, names[i] == current);
    return menu;
}

void VelmaroToolbarMidiConfig::ShowMidiMenu()
{
    if (mMidiMenuButton == nullptr)
        return;
    // Exceptions from building the menu or from any handler it leads to (copy, import, and so on)
    // are logged here and do not leave the click handler.
    try
    {
        juce::PopupMenu menu = BuildMidiMenu();
        HandleMidiMenuResult(mModalSteps->ShowMenu(menu, mMidiMenuButton));
    }
    catch (const std::exception& e)
    {
        LOG_CATCH(kGui, "Velmaro::JucedWrapperLib::VelmaroToolbarMidiConfig::ShowMidiMenu", e);
    }
    catch (...)
    {
        LOG_CATCH_UNKNOWN(kGui, "Velmaro::JucedWrapperLib::VelmaroToolbarMidiConfig::ShowMidiMenu");
    }
}

void VelmaroToolbarMidiConfig::HandleMidiMenuResult(int inItemId)
{
    switch (inItemId)
    {
    case kCopyConfig:
        CopyConfig();
        return;
    case kDeleteConfig:
        DeleteConfig();
        return;
    case kImportConfig:
        ImportConfig();
        return;
    case kExportConfig:
        ExportConfig();
        return;
    default:
        break;
    }
    // A dismissed menu gives 0, which falls below kFirstConfig and does nothing.
    if (inItemId < kFirstConfig)
        return;
    // The list is read again: the menu's modal loop may have let it change.
    const std::vector<std::string> names = mMidiAssignMgr.GetMidiConfigNames();
    // For example, id 6 gives index 1; if the list shrank to one entry while the menu was open,
    // the index is out of range and nothing changes.
    const auto index = static_cast<std::size_t>(inItemId - kFirstConfig);
    if (index >= names.size())
        return;
    mMidiAssignMgr.SetCurrentMidiConfig(names[index]);
    AnnounceChange();
}

void VelmaroToolbarMidiConfig::CopyConfig()
{
    const std::string message = "Please choose a new name \nfor this MIDI configuration";
    // The OK callback's result decides closing: false keeps the dialog open so the name can be
    // changed.
    OkCancelDialog dialog(kCopyTitle, message, [this](VelmaroDialog& ioDialog) { return OnCopyConfigOk(ioDialog); });
    // The menu that asked is gone: over the editor, as the other dialogs.
    dialog.SetOwner(getTopLevelComponent());
    dialog.setSize(300, 130);
    dialog.SetDescription(message, 50);
    dialog.SetPaddingW(20);
    dialog.SetEditLength(kNameLength);
    // The field starts with the current configuration's name, and its validator accepts anything;
    // name checks happen only in OnCopyConfigOk.
    dialog.AddTextEditor(kConfigRow, "", mMidiAssignMgr.GetCurrentMidiConfigName(), 25, kNameLength,
                         [](VelmaroDialog&) { return true; });
    mModalSteps->RunDialog(dialog);
}

void VelmaroToolbarMidiConfig::DeleteConfig()
{
    const int32_t count = mMidiAssignMgr.GetMidiConfigNb();
    // The menu disables Delete when there are no configurations, so a count of 0 is only logged
    // here, and the dialog still runs.
    CLog::Check(count > 0, "mMidiAssignMgr.GetMidiConfigNb() > 0", __LINE__, __FILE__, kGui, LOG_NAMED(count));
    const std::string message = "Are you sure you want to delete this config?";
    OkCancelDialog dialog(kDeleteTitle, message,
                          [this](VelmaroDialog& ioDialog) { return DeleteCurrentConfig(ioDialog); });
    dialog.SetOwner(getTopLevelComponent());
    dialog.setSize(300, 80);
    dialog.SetDescription(message, 25);
    dialog.SetPaddingW(20);
    mModalSteps->RunDialog(dialog);
}

void VelmaroToolbarMidiConfig::ImportConfig()
{
    const std::string path = mModalSteps->ChooseFileToOpen(kImportTitle, GetFilePattern());
    if (path.empty())
        return;
    // The change count is taken first so that a failed load that still touched the store can be
    // told apart from one that changed nothing.
    const uint64_t changesBefore = mMidiAssignMgr.GetChangeCount();
    const bool loaded = mMidiAssignMgr.LoadMIDIConfigs(path);
    // A file that failed half-way may still have replaced configurations: the labels follow either way.
    if (loaded || mMidiAssignMgr.GetChangeCount() != changesBefore)
        AnnounceChange();
    if (!loaded)
    {
        CLog::Log(kGui, CLog::kError, "MIDI configuration import failed : ", path);
        mModalSteps->ShowError(kImportTitle, "The MIDI configuration file could not be read:\n" + path);
    }
}

void VelmaroToolbarMidiConfig::ExportConfig()
{
    // The save chooser opens in the user's home directory.
    const std::string home =
        juce::File::getSpecialLocation(juce::File::userHomeDirectory).getFullPathName().toStdString();
    const std::string path = mModalSteps->ChooseFileToSave(kExportTitle, GetFilePattern(), home);
    if (path.empty())
        return;
    // The store replaces the file only once the new one is written: a failed export keeps the old file.
    if (!mMidiAssignMgr.SaveMIDIConfigs(path, mMidiAssignMgr.GetCurrentMidiConfigName()))
    {
        CLog::Log(kGui, CLog::kError, "MIDI configuration export failed : ", path);
        mModalSteps->ShowError(kExportTitle, "The MIDI configuration could not be written to:\n" + path);
    }
}

bool VelmaroToolbarMidiConfig::OnCopyConfigOk(VelmaroDialog& ioDialog)
{
    const std::string name = ioDialog.GetAttribute(kConfigRow);
    // A free name is copied at once. A taken name shows a warning and adds an Overwrite button
    // that copies over it, and returning false keeps the dialog open.
    if (!mMidiAssignMgr.HasMidiConfig(name))
        return CopyCurrentConfig(ioDialog);
    ioDialog.ShowErrorMessage("This config name is already in use. Click OK to overwrite.", false);
    ioDialog.AddButton("Overwrite", [this](VelmaroDialog& ioOwner) { return CopyCurrentConfig(ioOwner); });
    return false;
}

bool VelmaroToolbarMidiConfig::CopyCurrentConfig(VelmaroDialog& ioDialog)
{
    // The name is read again here, so Overwrite uses whatever the field holds when it is pressed.
    const std::string name = ioDialog.GetAttribute(kConfigRow);
    WrapperLib::MidiAssignmentConfig copy = mMidiAssignMgr.GetCurrentMidiConfig();
    copy.SetName(name);
    // A refused name (logged by the store) must not make the current configuration an unknown one.
    if (!mMidiAssignMgr.SetMidiConfig(name, copy))
    {
        ioDialog.ShowErrorMessage("This config name cannot be used. Please choose another one.", false);
        return false;
    }
    // The copy becomes current only after the store accepted it.
    mMidiAssignMgr.SetCurrentMidiConfig(name);
    AnnounceChange();
    return true;
}

bool VelmaroToolbarMidiConfig::DeleteCurrentConfig(VelmaroDialog& /*ioDialog*/)
{
    // Whatever configuration is current when OK is pressed is deleted; which one is current
    // afterwards is left to the store.
    mMidiAssignMgr.DeleteMidiConfig(mMidiAssignMgr.GetCurrentMidiConfigName());
    AnnounceChange();
    return true;
}

std::string VelmaroToolbarMidiConfig::GetFilePattern() const
{
    // For example, "cfg" gives "*.cfg" and an empty extension gives "*".
    return mExtension.empty() ? std::string("*") : "*." + mExtension;
}

void VelmaroToolbarMidiConfig::AnnounceChange()
{
    // Before UpdateAfterChildrenLoading there is no controller, so no change is announced.
    if (mAssignmentChangedController == nullptr)
        return;
    WrapperLib::ParamValue all;
    // The value -1, held in `all`, is the one this toolbar sends for a change that may touch every
    // assignment.
    all.SetFloat(-1.0f);
    mAssignmentChangedController->SetParamValue(all);
}
}
