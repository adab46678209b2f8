/*
 * Implements a preset toolbar that Create builds from XML, using the preset store of the
 * UIBuilder. After its children load, it finds its buttons by name, listens to them, and may
 * connect the Next and Previous buttons to its GetNext and GetPrevious slots. It also listens to
 * the store: OnPresetsChanged, OnCurrentPresetChanged and OnPresetModified refresh the button
 * texts and the PresetPopupMenu, and emit the load and name signals chosen by the preset's mode (0
 * gives the plain ones, any other value the Multi ones). Clicks run through ToolbarGuarded to
 * save, create, import, export or open a menu. A positive menu result loads a preset and a
 * negative one deletes after confirmation, while Previous and Next only move the menu selection
 * and leave the load to a one-shot timer. Saving goes through PrepareSave, an optional modal
 * dialog with a custom parts panel, and then the store.
 */
#include "jucevelmarolib/src/widgets/VelmaroToolbarPreset.h"

#include <exception>
#include <set>
#include <utility>

#include "jucevelmarolib/src/DeclarativeUI/UIBuilder.h"
#include "jucevelmarolib/src/Preset/PresetList.h"
#include "jucevelmarolib/src/Preset/widgets/PresetPopupMenu.h"
#include "jucevelmarolib/src/dialogs/ModalSteps.h"
#include "jucevelmarolib/src/dialogs/OkCancelDialog.h"
#include "jucevelmarolib/src/dialogs/VelmaroDialog.h"
#include "jucevelmarolib/src/widgets/Button.h"
#include "jucevelmarolib/src/widgets/ButtonControlled.h"
#include "log/CException.h"
#include "log/CLog.h"

namespace Velmaro::JuceVelmaroLib
{
namespace
{
using DeclarativeUI::SmartComponent;

// The log category of every message in this file, ToolbarGuarded included.
constexpr const char* kToolbarPresetCategory = "preset";
constexpr const char* kToolbarPresetSoundDesign = "Mode Sound Design active : special authorization to save in place";
constexpr const char* kToolbarPresetImportTitle = "Import Presets";
constexpr const char* kToolbarPresetSaveTitle = "Save Preset";
constexpr int kToolbarPresetRowHeight = 30;
// The field length used by the save dialog when there is no "Toolbar_Save_Dialog" child to copy it
// from.
constexpr int kToolbarPresetNameLength = 32;
// Item ids of Export's popup menu; a dismissed menu returns 0, which matches neither id.
constexpr int kToolbarPresetExportBank = 1;
constexpr int kToolbarPresetExportPreset = 2;
// Must equal the number of entries AllButtons lists, so that every loop over indices visits each
// button.
constexpr std::size_t kToolbarPresetButtonCount = 10;

// The store's part states of the current preset that are modified, by index.
std::vector<std::size_t> ToolbarModifiedParts(const IPresetManager& inStore, std::size_t inCount)
{
    // Example: with inCount 4 and parts 1 and 3 modified, the result is {1, 3}.
    std::vector<std::size_t> parts;
    for (std::size_t i = 0; i < inCount; ++i)
        if (inStore.IsPartModified(static_cast<int>(i)))
            parts.push_back(i);
    return parts;
}

std::vector<std::string> ToolbarSplit(const std::string& inText, char inSeparator)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    // Every separator splits, and empty pieces are kept: "a,,b" gives {"a", "", "b"}, "a," gives
    // {"a", ""}, and "" gives {""}.
    for (std::size_t at = inText.find(inSeparator); at != std::string::npos; at = inText.find(inSeparator, start))
    {
        parts.push_back(inText.substr(start, at - start));
        start = at + 1;
    }
    parts.push_back(inText.substr(start));
    return parts;
}

std::string ToolbarAttribute(const xml_tools::Node* inNode, const char* inName, bool& outPresent)
{
    const xml_tools::Attribute* attribute = inNode != nullptr ? inNode->first_attribute(inName) : nullptr;
    outPresent = attribute != nullptr;
    // The value is copied using value_size. outPresent tells an absent attribute apart from an
    // empty one.
    return outPresent ? std::string(attribute->value(), attribute->value_size()) : std::string();
}

bool ToolbarBool(const xml_tools::Node* inNode, const char* inName, const std::string& inTitle, bool inDefault)
{
    const xml_tools::Attribute* attribute = inNode != nullptr ? inNode->first_attribute(inName) : nullptr;
    // The value is parsed only when the attribute is present, and inTitle is passed on to
    // GetBoolAttribute. An absent attribute gives inDefault.
    return attribute != nullptr ? xml_tools::GetBoolAttribute(attribute, inTitle) : inDefault;
}

// Runs a step a click, a slot or the timer started: nothing it throws goes further than the log and a message
// over the toolbar's window.
template <typename Step>
void ToolbarGuarded(const juce::Component& inToolbar, const char* inMethod, const std::string& inTitle, Step&& inStep)
{
    // The text is kept so the message can be shown after the catch blocks have ended.
    std::string failure;
    try
    {
        inStep();
        return;
    }
    catch (const std::exception& e)
    {
        LOG_CATCH(kToolbarPresetCategory, inMethod, e);
        failure = e.what();
    }
    catch (...)
    {
        LOG_CATCH_UNKNOWN(kToolbarPresetCategory, inMethod);
        failure = "unknown error";
    }
    // An empty title means the failure is only logged.
    if (inTitle.empty())
        return;
    // The message box is itself guarded, so nothing escapes into the click handler or the timer
    // that called this.
    try
    {
        GetModalSteps().ShowMessage(inTitle, inTitle + " failed:\n" + failure, inToolbar.getTopLevelComponent());
    }
    catch (...)
    {
        LOG_CATCH_UNKNOWN(kToolbarPresetCategory, inMethod);
    }
}
} // namespace

VelmaroToolbarPreset::VelmaroToolbarPreset(const std::string& inName)
    : SmartComponent(inName),
      ISmartComponentListener(inName + "_Listener"),
      mPresetsPopupMenu(std::make_unique<PresetPopupMenu>(true))
{
    RegisterSignal("LoadPreset", DeclarativeUI::kSignalVoid, &mLoadPreset);
    RegisterSignal("LoadPresetMulti", DeclarativeUI::kSignalVoid, &mLoadPresetMulti);
    RegisterSignal("ChangeCurrentPresetName", DeclarativeUI::kSignalString, &mChangeCurrentPresetName);
    RegisterSignal("ChangeCurrentPresetMultiName", DeclarativeUI::kSignalString, &mChangeCurrentPresetMultiName);
    // These are the slots that ConnectControlled later connects the Next and Previous buttons to.
    RegisterSlot("GetNext", DeclarativeUI::kSignalDouble,
                 DeclarativeUI::SlotDouble([this](double inValue) { GetNext(inValue); }));
    RegisterSlot("GetPrevious", DeclarativeUI::kSignalDouble,
                 DeclarativeUI::SlotDouble([this](double inValue) { GetPrevious(inValue); }));
}

VelmaroToolbarPreset::VelmaroToolbarPreset(const std::string& inName, IPresetManager* inStore,
                                           const std::string& inExtension, std::vector<std::string> inImportExtensions,
                                           bool inAllBanksAndTypes, bool inEnableDelete)
    : VelmaroToolbarPreset(inName)
{
    mPresetManager = inStore;
    mExtension = inExtension;
    mImportExtensions = std::move(inImportExtensions);
    // Replaces the menu built by the delegated constructor, which always enables delete, with one
    // that follows inEnableDelete.
    mPresetsPopupMenu = std::make_unique<PresetPopupMenu>(inEnableDelete);
    mPresetsPopupMenu->SetAllBanksAndTypes(inAllBanksAndTypes);
    // The listener is registered only when a store is given; the destructor removes it under the
    // same condition.
    if (mPresetManager != nullptr)
        mPresetManager->AddListener(this);
}

VelmaroToolbarPreset::~VelmaroToolbarPreset()
{
    // The timer stops first, so a pending reload cannot fire into a toolbar that is being
    // destroyed.
    stopTimer();
    for (std::size_t i = 0; i < kToolbarPresetButtonCount; ++i)
        if (Button* button = AllButtons(i))
            button->RemoveListeners(this);
    // The store never calls a destroyed toolbar.
    if (mPresetManager != nullptr)
        mPresetManager->RemoveListener(this);
}

VelmaroToolbarPreset* VelmaroToolbarPreset::Create(const xml_tools::Node* inNode, const std::string& inTitle,
                                                   DeclarativeUI::UIBuilder& inBuilder)
{
    IPresetManager* store = inBuilder.GetPresetStore();
    if (store == nullptr)
        throw CException("toolbar_preset " + inTitle + " needs a preset store, and this editor has none", __FILE__,
                         __LINE__);
    bool hasExtension = false;
    const std::string extension = ToolbarAttribute(inNode, "extension", hasExtension);
    bool hasImport = false;
    const std::string import = ToolbarAttribute(inNode, "extension-import", hasImport);
    // Without "extension-import", the import list is the save extension alone: "vpr" gives
    // {"vpr"}, while "a,b" gives {"a", "b"}.
    std::vector<std::string> importExtensions = hasImport ? ToolbarSplit(import, ',') : std::vector{extension};
    // Default values: all-banks-types is off and enable-delete is on.
    const bool allBanksAndTypes = ToolbarBool(inNode, "all-banks-types", inTitle, false);
    const bool enableDelete = ToolbarBool(inNode, "enable-delete", inTitle, true);
    return new VelmaroToolbarPreset(inTitle, store, extension, std::move(importExtensions), allBanksAndTypes,
                                    enableDelete);
}

// ---- children

Button* VelmaroToolbarPreset::AllButtons(std::size_t inIndex) const
{
    // The order fixes the indices 0 to 9 used by the loops. Entries may be null, and callers test
    // each one.
    Button* const buttons[] = {mBankButton, mTypeButton,   mPresetButton, mExportButton,   mImportButton,
                               mSaveButton, mSaveAsButton, mNextButton,   mPreviousButton, mNewButton};
    return inIndex < std::size(buttons) ? buttons[inIndex] : nullptr;
}

bool VelmaroToolbarPreset::IsMandatoryButtonsDefined() const
{
    // The New button is not required, and neither is the save dialog template.
    if (mBankButton != nullptr && mTypeButton != nullptr && mPresetButton != nullptr && mSaveButton != nullptr &&
        mSaveAsButton != nullptr && mImportButton != nullptr && mExportButton != nullptr && mNextButton != nullptr &&
        mPreviousButton != nullptr)
        return true;
    CLog::Log("internal", CLog::kError, "null ptr error ",
              LOG_WHERE("Velmaro::JuceVelmaroLib::VelmaroToolbarPreset::IsMandatoryButtonsDefined"));
    return false;
}

void VelmaroToolbarPreset::ConnectControlled(Button* inButton, const char* inWhich, const char* inSlot)
{
    // Connects the button's ParameterValueChanged signal to one of the slots registered in the
    // constructor. A failure throws out of UpdateAfterChildrenLoading.
    DeclarativeUI::SignalConnector connector(*inButton, *this);
    if (!connector.Connect("ParameterValueChanged", inSlot))
        throw CException(std::string("Cannot connect signal ParameterValueChanged from ButtonControlled ") + inWhich +
                             " to slot " + inSlot + " from VelmaroToolbarPreset",
                         "jucevelmarolib/src/widgets/VelmaroToolbarPreset", __LINE__);
}

void VelmaroToolbarPreset::UpdateAfterChildrenLoading()
{
    // A button seen before (a second call) stops hearing the toolbar until it is found again.
    for (std::size_t i = 0; i < kToolbarPresetButtonCount; ++i)
        if (Button* button = AllButtons(i))
            button->RemoveListeners(this);

    // A child of the right name but another type yields null through the dynamic_cast.
    const auto button = [this](const char* inName) { return dynamic_cast<Button*>(FindChild(inName)); };
    mBankButton = button("Toolbar_Preset_Bank");
    mTypeButton = button("Toolbar_Preset_Type");
    mPresetButton = button("Toolbar_Preset_Preset");
    mNewButton = button("Toolbar_Preset_New");
    mSaveButton = button("Toolbar_Preset_Save");
    mSaveAsButton = button("Toolbar_Preset_SaveAs");
    mImportButton = button("Toolbar_Preset_Import");
    mExportButton = button("Toolbar_Preset_Export");
    mPreviousButton = button("Toolbar_Preset_Previous");
    mNextButton = button("Toolbar_Preset_Next");
    mSaveDialog = dynamic_cast<VelmaroDialog*>(FindChild("Toolbar_Save_Dialog"));

    // When any mandatory button is missing, the toolbar returns before listening, so no button
    // reports clicks to it.
    if (!IsMandatoryButtonsDefined())
        return;

    // Both buttons must be ButtonControlled; plain ones reach GetNext and GetPrevious only through
    // onSmartComponentClicked.
    if (dynamic_cast<ButtonControlled*>(mNextButton) != nullptr &&
        dynamic_cast<ButtonControlled*>(mPreviousButton) != nullptr)
    {
        ConnectControlled(mNextButton, "Next", "GetNext");
        ConnectControlled(mPreviousButton, "Previous", "GetPrevious");
    }

    // Each button is added once, since the loop above removed any earlier registration.
    for (std::size_t i = 0; i < kToolbarPresetButtonCount; ++i)
        if (Button* listened = AllButtons(i))
            listened->AddListeners(this);

    // In sound-design mode, the Save button is marked with the text "SD" in a fixed colour.
    if (mPresetManager != nullptr && mPresetManager->IsSoundDesignMode())
    {
        mSaveButton->SetTextColour(juce::Colour(0xffff0000U));
        mSaveButton->SetText("SD");
        mSaveButton->repaint();
    }
}

void VelmaroToolbarPreset::onSmartComponentStateChanged(SmartComponent* inComponent)
{
    // A press switches a button's text colour to its state's: the sound-design mark stays red.
    if (inComponent != nullptr && inComponent == mSaveButton && mPresetManager != nullptr &&
        mPresetManager->IsSoundDesignMode())
        mSaveButton->SetTextColour(juce::Colour(0xffff0000U));
}

void VelmaroToolbarPreset::InitAfterAllGUILoaded()
{
    // A full refresh once the whole GUI exists: button texts, the menu, the load signal and the
    // name signal.
    OnPresetsChanged();
}

void VelmaroToolbarPreset::enablementChanged()
{
    // Logs an error on every call while a mandatory button is missing.
    if (!IsMandatoryButtonsDefined())
        return;
    for (std::size_t i = 0; i < kToolbarPresetButtonCount; ++i)
        if (Button* button = AllButtons(i))
            button->setEnabled(isEnabled());
    repaint();
}

// ---- the store's notifications

std::string VelmaroToolbarPreset::CurrentDisplayName(const PresetData& inCurrent) const
{
    return inCurrent.mId.mPresetName + mPresetManager->GetModifiedMark();
}

void VelmaroToolbarPreset::EmitLoad(const PresetData& inCurrent)
{
    if (inCurrent.mMode == 0)
        mLoadPreset();
    else
        mLoadPresetMulti();
}

void VelmaroToolbarPreset::OnPresetsChanged()
{
    if (mPresetManager == nullptr)
        return;
    // Runs before the menu gets its list, and OnCurrentPresetChanged reads the menu's selection
    // after it, so the bank and type texts follow the new list.
    enablementChanged();
    const PresetData current = mPresetManager->GetCurrentPresetCopy();
    // The menu receives the ids that pass mKindFilter, plus the current id to mark.
    mPresetsPopupMenu->SetPresets(mPresetManager->mPresets.GetIds(mKindFilter), current.mId);
    OnCurrentPresetChanged();
    EmitLoad(current);
    NotifyCurrentPresetName();
}

void VelmaroToolbarPreset::OnCurrentPresetChanged()
{
    if (mPresetManager == nullptr)
        return;
    const PresetData current = mPresetManager->GetCurrentPresetCopy();
    const PresetMenuKey selection = mPresetsPopupMenu->GetSelection();
    if (mBankButton != nullptr)
    {
        // The menu's all-banks or all-types flag replaces the current preset's bank or type in the
        // button text.
        mBankButton->SetText(selection.mAllBanks ? "ALL BANKS" : current.mId.mBankName);
        mBankButton->repaint();
    }
    if (mTypeButton != nullptr)
    {
        mTypeButton->SetText(selection.mAllTypes ? "ALL TYPES" : current.mId.mType);
        mTypeButton->repaint();
    }
    if (mPresetButton != nullptr)
    {
        mPresetButton->SetText(CurrentDisplayName(current));
        mPresetButton->repaint();
    }
    mPresetsPopupMenu->SetCurrent(current.mId);
    // Re-enables the toolbar; when this changes the enabled state, JUCE calls enablementChanged,
    // which enables every button too.
    setEnabled(true);
    repaint();
}

void VelmaroToolbarPreset::OnPresetModified(const PresetDataId& inId)
{
    if (mPresetManager == nullptr)
        return;
    const PresetData current = mPresetManager->GetCurrentPresetCopy();
    // Only a change to the current preset updates the Preset button and emits the name signal; any
    // other change just repaints.
    if (inId == current.mId)
    {
        if (mPresetButton != nullptr)
            mPresetButton->SetText(inId.mPresetName + mPresetManager->GetModifiedMark());
        NotifyCurrentPresetName();
    }
    repaint();
}

void VelmaroToolbarPreset::NotifyCurrentPresetName()
{
    if (mPresetManager == nullptr)
        return;
    const PresetData current = mPresetManager->GetCurrentPresetCopy();
    const std::string name = CurrentDisplayName(current);
    if (current.mMode == 0)
        mChangeCurrentPresetName(name);
    else
        mChangeCurrentPresetMultiName(name);
}

// ---- clicks

void VelmaroToolbarPreset::onSmartComponentClicked(SmartComponent* inComponent, const juce::MouseEvent& /*inEvent*/)
{
    if (inComponent == nullptr || mPresetManager == nullptr)
        return;
    const char* const method = "Velmaro::JuceVelmaroLib::VelmaroToolbarPreset::onSmartComponentClicked";
    if (inComponent == mSaveButton || inComponent == mSaveAsButton)
    {
        const bool saveAs = inComponent == mSaveAsButton;
        // Save and Save As share Save; only the flag differs between them.
        ToolbarGuarded(*this, method, kToolbarPresetSaveTitle, [&] { Save(saveAs); });
    }
    else if (inComponent == mNewButton)
        ToolbarGuarded(*this, method, "New Preset", [&] { NewPreset(); });
    else if (inComponent == mImportButton)
        ToolbarGuarded(*this, method, kToolbarPresetImportTitle, [&] { Import(); });
    else if (inComponent == mExportButton)
        ToolbarGuarded(*this, method, "Export Presets", [&] { Export(); });
    else if (inComponent == mNextButton)
        GetNext(1.0);
    else if (inComponent == mPreviousButton)
        GetPrevious(1.0);
    else if (inComponent == mBankButton)
        ToolbarGuarded(*this, method, "Presets", [&] { ShowMenu(Menu::kBank); });
    else if (inComponent == mTypeButton)
        ToolbarGuarded(*this, method, "Presets", [&] { ShowMenu(Menu::kType); });
    else if (inComponent == mPresetButton)
        ToolbarGuarded(*this, method, "Presets", [&] { ShowMenu(Menu::kPreset); });
}

void VelmaroToolbarPreset::ShowMenu(Menu inMenu)
{
    int result = 0;
    switch (inMenu)
    {
    case Menu::kBank:
        result = mPresetsPopupMenu->ShowBankMenu(mBankButton);
        break;
    case Menu::kType:
        result = mPresetsPopupMenu->ShowTypeMenu(mTypeButton);
        break;
    case Menu::kPreset:
        result = mPresetsPopupMenu->ShowPresetMenu(mPresetButton);
        break;
    }
    // The menu's result means: positive, a preset was picked and the menu's selection now names
    // it; 0, the menu was dismissed; negative, a delete code for DeleteFromMenu.
    if (result > 0)
    {
        LoadSelectedPreset();
        return;
    }
    if (result == 0)
        return;

    OkCancelDialog dialog("Delete", "", [](VelmaroDialog&) { return true; });
    // The menu that asked is gone: over the editor, as the other dialogs of the toolbar.
    dialog.SetOwner(getTopLevelComponent());
    dialog.setSize(300, 90);
    dialog.SetDescription("Are you sure you want to delete presets ?\nThis operation can not be reverted.", 60);
    // RunDialog returns non-zero on confirmation; the dialog's validator accepts every answer.
    if (GetModalSteps().RunDialog(dialog) != 0)
        DeleteFromMenu(result);
    else
        CLog::LogInfo(kToolbarPresetCategory, "delete action canceled by the user");
}

bool VelmaroToolbarPreset::DeleteFromMenu(int inCode)
{
    if (mPresetManager == nullptr)
        return false;
    const PresetData current = mPresetManager->GetCurrentPresetCopy();
    const PresetDataId& id = current.mId;
    // The store refuses an empty bank: "all banks" is every user bank, one after the other.
    const std::set<std::string> userBanks = GetBankNames(mPresetManager->mPresets.GetAllIds(), true);
    switch (inCode)
    {
    // The codes are: -1 the current bank, -2 every bank in userBanks, -3 the current type in the
    // current bank, -4 that type in every bank, -5 the current preset.
    case -1:
        CLog::LogNotice(kToolbarPresetCategory, " Delete Bank ", id.mBankName);
        mPresetManager->DeleteBank(id.mBankName);
        return true;
    case -2:
        CLog::LogNotice(kToolbarPresetCategory, " Delete All Banks");
        for (const std::string& bank : userBanks)
            mPresetManager->DeleteBank(bank);
        return true;
    case -3:
        CLog::LogNotice(kToolbarPresetCategory, " Delete Type ", id.mType, " in bank ", id.mBankName);
        mPresetManager->DeleteType(id.mBankName, id.mType);
        return true;
    case -4:
        CLog::LogNotice(kToolbarPresetCategory, " Delete Type ", id.mType, " in All Banks");
        for (const std::string& bank : userBanks)
            mPresetManager->DeleteType(bank, id.mType);
        return true;
    case -5:
    {
        CLog::LogNotice(kToolbarPresetCategory, " Delete Preset ", id.ToString());
        // For a mode-0 preset, FindMultisUsing fills users with the text listing the presets that
        // use it, and a second confirmation is asked before deleting.
        if (current.mMode == 0)
        {
            std::string users;
            const std::set<PresetDataId> multis = mPresetManager->mPresets.FindMultisUsing(id.mPresetName, users);
            if (!multis.empty())
            {
                OkCancelDialog dialog("Deleting on other presets",
                                      "You will delete the preset " + id.mPresetName +
                                          " which is used in the following presets : \n" + users +
                                          "\nThis operation can not be reverted.",
                                      [](VelmaroDialog&) { return true; });
                dialog.SetOwner(getTopLevelComponent());
                if (GetModalSteps().RunDialog(dialog) == 0)
                {
                    CLog::LogInfo(kToolbarPresetCategory, "delete action canceled by the user for preset ",
                                  id.ToString());
                    return false;
                }
            }
        }
        // Reached directly for any other mode, or when no preset uses this one.
        mPresetManager->DeletePreset(id.mBankName, id.mPresetName);
        return true;
    }
    default:
        // An unknown code is only logged and deletes nothing.
        CLog::LogNotice(kToolbarPresetCategory, " Error Unknown type");
        return false;
    }
}

// ---- previous and next

void VelmaroToolbarPreset::GetNext(double inValue)
{
    // A slot value of 0 or less does nothing; a click passes 1.0.
    if (inValue <= 0.0 || mPresetManager == nullptr)
        return;
    CLog::LogNotice(kToolbarPresetCategory, "Load Next Preset - val:", inValue);
    // GetNextPreset moves the menu's selection; null means there is nothing to move to, so no
    // reload is scheduled.
    if (mPresetsPopupMenu->GetNextPreset() != nullptr)
        PreviousNextReloadTimer();
}

void VelmaroToolbarPreset::GetPrevious(double inValue)
{
    if (inValue <= 0.0 || mPresetManager == nullptr)
        return;
    CLog::LogNotice(kToolbarPresetCategory, "Load Previous Preset - val:", inValue);
    if (mPresetsPopupMenu->GetPreviousPreset() != nullptr)
        PreviousNextReloadTimer();
}

void VelmaroToolbarPreset::PreviousNextReloadTimer()
{
    const PresetMenuKey& selection = mPresetsPopupMenu->GetSelection();
    CLog::LogNotice(kToolbarPresetCategory, "PreviousNextReloadTimer mPresetsPopupMenu::Selected : ", selection.mBank,
                    ",", selection.mPresetName);
    if (mPresetButton != nullptr)
    {
        // The picked name, without the modified mark, shows at once, before the delayed load.
        mPresetButton->SetText(selection.mPresetName);
        mPresetButton->repaint();
    }
    // Each press restarts the wait, so several quick presses load only the last preset,
    // kReloadDelayMs after the final press.
    stopTimer();
    startTimer(kReloadDelayMs);
}

void VelmaroToolbarPreset::timerCallback()
{
    // One shot, stopped first so that nothing the load does leaves it running.
    stopTimer();
    ToolbarGuarded(*this, "Velmaro::JuceVelmaroLib::VelmaroToolbarPreset::timerCallback", "Presets",
                   [this] { LoadSelectedPreset(); });
}

void VelmaroToolbarPreset::LoadSelectedPreset()
{
    if (mPresetManager == nullptr)
        return;
    const PresetMenuKey selection = mPresetsPopupMenu->GetSelection();
    PresetData record;
    // When the selection no longer names a record, nothing is loaded and the buttons are left as
    // they are.
    if (!mPresetManager->mPresets.Find(selection.mBank, selection.mPresetName, record))
        return;
    if (!mPresetManager->Load(record))
    {
        // The buttons and the menu go back to what is loaded.
        CLog::LogError(kToolbarPresetCategory, "could not load preset ", record.GetIdString());
        OnCurrentPresetChanged();
        return;
    }
    // The copy is taken after the load, so the signal follows the mode of the preset just loaded.
    EmitLoad(mPresetManager->GetCurrentPresetCopy());
    NotifyCurrentPresetName();
}

// ---- saving

PresetData VelmaroToolbarPreset::PrepareSave(const PresetDataId& inId, bool inSaveAs)
{
    // An empty record tells Save to stop, because Save checks for empty names.
    if (mPresetManager == nullptr)
        return {};
    // Save As always shows the dialog; the checks below can also force it for a plain Save.
    bool showDialog = inSaveAs;
    const bool soundDesign = mPresetManager->IsSoundDesignMode();
    // A factory preset can be saved in place only in sound-design mode.
    if (inId.mIsFactory)
    {
        if (soundDesign)
            CLog::LogNotice(kToolbarPresetCategory, kToolbarPresetSoundDesign);
        else
        {
            CLog::LogNotice(kToolbarPresetCategory, "can t save factory preset, use save as instead");
            showDialog = true;
        }
    }
    if (inId.mPresetName.empty() || inId.mBankName.empty() || inId.mType.empty())
    {
        CLog::LogNotice(kToolbarPresetCategory,
                        "can t save preset with no name or bank or type, use save as instead p b t ", inId.ToString());
        showDialog = true;
    }

    PresetData record;
    // A missing record is only logged, not treated as a failure.
    if (!mPresetManager->mPresets.Find(inId.mBankName, inId.mPresetName, record))
        CLog::LogNotice(kToolbarPresetCategory, "Preset not found ", inId.ToString());

    // Outside sound-design mode, a mode-1 preset with any modified part cannot be saved in place,
    // so the dialog is shown instead.
    if (record.mMode == 1)
    {
        if (soundDesign)
            CLog::LogNotice(kToolbarPresetCategory, kToolbarPresetSoundDesign);
        else if (!ToolbarModifiedParts(*mPresetManager, mPresetManager->GetPartStates().size()).empty())
        {
            CLog::LogNotice(kToolbarPresetCategory,
                            "one of the children is modified in a MultiLinked preset, can t save the multi that way ",
                            inId.ToString());
            showDialog = true;
        }
    }

    // Cancelling the dialog, or its refusal, returns an empty record.
    if (showDialog && !ShowSaveDialog(record, false))
        return {};
    return record;
}

bool VelmaroToolbarPreset::SaveParts(PresetData& ioRecord)
{
    // Without a custom panel, there are no parts to write.
    if (mSaveCustomComponent == nullptr)
        return true;
    if (!mPresetManager->IsSoundDesignMode())
        return !mSaveCustomComponentShown || mSaveCustomComponent->SaveParts(ioRecord);
    // Sound-design mode: every modified part is written in place under its own identity.
    for (const std::size_t i : ToolbarModifiedParts(*mPresetManager, ioRecord.mParts.size()))
    {
        const PresetDataId& part = ioRecord.mParts[i];
        PresetData single = mPresetManager->GetPartPresetData(part, static_cast<uint32_t>(i));
        single.mId = part;
        if (!mPresetManager->SavePreset(single))
        {
            CLog::LogError(kToolbarPresetCategory, "could not save the part ", part.ToString());
            return false;
        }
    }
    return true;
}

void VelmaroToolbarPreset::Save(bool inSaveAs)
{
    const PresetData current = mPresetManager->GetCurrentPresetCopy();
    mSaveCustomComponentShown = false;
    PresetData record = PrepareSave(current.mId, inSaveAs);
    // The parts always come from the current preset, whatever the found record held.
    record.mParts = current.mParts;
    // An empty name or bank means PrepareSave or the dialog stopped the save; nothing is saved and
    // nothing is reported.
    if (record.mId.mPresetName.empty() || record.mId.mBankName.empty())
        return;

    const bool partsSaved = SaveParts(record);
    // Cleared so that the next save does not see this dialog's panel state.
    mSaveCustomComponentShown = false;
    if (!partsSaved || !mPresetManager->SaveCurrentAsPreset(record))
    {
        // The modified mark stays: nothing tells the user the sound is stored when it is not. The list is told
        // of whatever parts were written.
        CLog::LogError(kToolbarPresetCategory, "could not save preset ... ", record.mId.ToString());
        mPresetManager->NotifyListeners();
        ReportFailure(kToolbarPresetSaveTitle, "The preset " + record.mId.mPresetName + " could not be saved.");
        return;
    }
    // A successful save ends with the store's RefreshPresets.
    mPresetManager->RefreshPresets();
}

void VelmaroToolbarPreset::NewPreset()
{
    if (mNewButton == nullptr)
        return;
    // The new preset starts from a copy of the current one, so its bank, type and mode are
    // proposed in the dialog; only the name is replaced.
    PresetData record = mPresetManager->GetCurrentPresetCopy();
    record.mId.mPresetName = "New Preset";
    if (!ShowSaveDialog(record, true))
        return;
    // The store writes the default sound under the chosen identity and makes it current.
    if (!mPresetManager->NewPreset(record))
    {
        mPresetManager->NotifyListeners();
        ReportFailure("New Preset", "The preset " + record.mId.mPresetName + " could not be created.");
        return;
    }
    mPresetManager->RefreshPresets();
}

bool VelmaroToolbarPreset::ShowSaveDialog(PresetData& ioRecord, bool inIsNew)
{
    if (mPresetManager == nullptr)
        return false;
    // Cleared here because FillSaveDialog sets it again only when it adds the panel.
    mSaveCustomComponentShown = false;
    OkCancelDialog dialog(inIsNew ? "New Preset..." : "Save Preset As...", "", [](VelmaroDialog&) { return true; });
    // Over the middle of the editor, not of the screen.
    dialog.SetOwner(getTopLevelComponent());
    // With a "Toolbar_Save_Dialog" template, its size, padding and field length are copied, and
    // resized lays the dialog out again.
    if (mSaveDialog != nullptr)
    {
        dialog.setSize(mSaveDialog->getWidth(), mSaveDialog->getHeight());
        dialog.SetPaddingW(mSaveDialog->GetPaddingW());
        dialog.SetDescription("Please choose a bank, a type and a name for the preset", 30);
        dialog.SetEditLength(mSaveDialog->GetEditLength());
        dialog.resized();
    }
    else
    {
        dialog.setSize(500, 200);
    }
    FillSaveDialog(dialog, inIsNew, ioRecord);

    int answer = 0;
    {
        // The panel hears of the dialog only while it exists.
        struct PanelDialogScope
        {
            ISaveCustomComponent* mPanel;
            ~PanelDialogScope()
            {
                if (mPanel != nullptr)
                    mPanel->SetDialog(nullptr);
            }
        } scope{mSaveCustomComponentShown ? mSaveCustomComponent.getComponent() : nullptr};
        answer = GetModalSteps().RunDialog(dialog);
        // Results are collected while the dialog still exists, before ReadSaveDialog reads them.
        if (answer != 0)
            dialog.CollectResults();
    }
    if (answer == 0)
    {
        mSaveCustomComponentShown = false;
        return false;
    }
    ReadSaveDialog(dialog, ioRecord);

    const std::string current = mPresetManager->GetCurrentPresetCopy().mId.ToString();
    // Contains is checked before the factory test, so a confirmed overwrite returns true without
    // reaching it.
    if (mPresetManager->Contains(ioRecord))
    {
        OkCancelDialog overwrite("Overwrite existing file ?", "", [](VelmaroDialog&) { return true; });
        // Over the editor, where the save dialog was: the button that closed that dialog left with its window.
        overwrite.SetOwner(getTopLevelComponent());
        overwrite.setSize(400, 90);
        overwrite.SetDescription("The preset you chose already exists.\nAre you sure you want to overwrite it ?\nThis "
                                 "operation can not be reverted.",
                                 60);
        if (GetModalSteps().RunDialog(overwrite) != 0)
            return true;
        CLog::LogInfo(kToolbarPresetCategory, "save action canceled by the user to not overwrite another preset ",
                      current);
        mSaveCustomComponentShown = false;
        return false;
    }
    // A factory identity is refused whatever the user answers; the message only informs.
    if (mPresetManager->mPresets.IsFactory(ioRecord.mId))
    {
        OkCancelDialog refusal("Existing Factory file", "", [](VelmaroDialog&) { return true; });
        refusal.SetOwner(getTopLevelComponent());
        refusal.setSize(400, 90);
        refusal.SetDescription("The preset you chose is already a factory preset.\nYou cannot use this bank/name.", 50);
        GetModalSteps().RunDialog(refusal);
        mSaveCustomComponentShown = false;
        return false;
    }
    return true;
}

void VelmaroToolbarPreset::FillSaveDialog(OkCancelDialog& ioDialog, bool inIsNew, const PresetData& inRecord)
{
    const std::vector<PresetDataId> ids = mPresetManager->mPresets.GetAllIds();
    // Sets, so the combo boxes get sorted lists with no duplicates.
    const std::set<std::string> bankSet = GetBankNames(ids, true);
    const std::set<std::string> typeSet = GetTypeNames(ids, true);
    const std::vector<std::string> banks(bankSet.begin(), bankSet.end());
    const std::vector<std::string> types(typeSet.begin(), typeSet.end());

    int rowHeight = kToolbarPresetRowHeight;
    int maxLength = kToolbarPresetNameLength;
    if (mSaveDialog != nullptr)
    {
        // A template without "comp-h" keeps the usual row height: a row needs some.
        const int templateHeight = static_cast<int>(mSaveDialog->GetCompHeight());
        rowHeight = templateHeight > 0 ? templateHeight : kToolbarPresetRowHeight;
        maxLength = mSaveDialog->GetEditLength();
    }
    // For a new preset, the unique name is based on "New Preset"; otherwise it is based on the
    // record's own name.
    const std::string name = mPresetManager->mPresets.MakeUniqueName(inIsNew ? "New Preset" : inRecord.mId.mPresetName);
    // For a factory preset, "Default" is proposed instead of its bank.
    const std::string bank = inRecord.mId.mIsFactory ? "Default" : inRecord.mId.mBankName;

    ioDialog.AddComboBox("bank", "Bank:", banks, bank, rowHeight, maxLength);
    ioDialog.AddComboBox("type", "Type:", types, inRecord.mId.mType, rowHeight, maxLength);
    ioDialog.AddTextEditor("preset", "Name:", name, rowHeight, maxLength, [](VelmaroDialog&) { return true; });

    // The custom panel is shown only for mode-1 records. The flag set below then drives both the
    // dialog scope in ShowSaveDialog and SaveParts.
    if (inRecord.mMode == 1 && mSaveCustomComponent != nullptr)
    {
        mSaveCustomComponent->SetDialog(&ioDialog);
        mSaveCustomComponent->OnShowInDialog();
        ioDialog.AddCustomComponent(mSaveCustomComponent, [] {});
        mSaveCustomComponentShown = true;
    }
}

void VelmaroToolbarPreset::ReadSaveDialog(VelmaroDialog& ioDialog, PresetData& ioRecord) const
{
    // The keys match the ones given in FillSaveDialog.
    ioRecord.mId.mPresetName = ioDialog.GetAttribute("preset");
    ioRecord.mId.mBankName = ioDialog.GetAttribute("bank");
    ioRecord.mId.mType = ioDialog.GetAttribute("type");
    CLog::LogNotice(kToolbarPresetCategory, "set in combobox of save as dialog p b t ", ioRecord.mId.mPresetName,
                    ioRecord.mId.mBankName, ioRecord.mId.mType);
}

// ---- import and export

std::string VelmaroToolbarPreset::GetImportPattern() const
{
    // Example: {"vpr", "fxp"} gives "*.vpr;*.fxp;", and an empty list gives "*".
    std::string pattern;
    for (const std::string& extension : mImportExtensions)
        pattern += "*." + extension + ";";
    return pattern.empty() ? std::string("*") : pattern;
}

std::string VelmaroToolbarPreset::GetExportPattern() const
{
    // Example: "vpr" gives "*.vpr".
    return mExtension.empty() ? std::string("*") : "*." + mExtension;
}

void VelmaroToolbarPreset::ReportFailure(const std::string& inTitle, const std::string& inText) const
{
    CLog::LogError(kToolbarPresetCategory, inTitle, " : ", inText);
    // Over the editor, as the toolbar's dialogs: the chooser or menu that led here is gone.
    GetModalSteps().ShowMessage(inTitle, inText, getTopLevelComponent());
}

void VelmaroToolbarPreset::Import()
{
    const std::string path = GetModalSteps().ChooseFileToOpen(kToolbarPresetImportTitle, GetImportPattern());
    if (path.empty())
        return;
    // An empty result means nothing was imported; the failure is reported and the listeners are
    // not notified.
    if (mPresetManager->ImportPresets(path).empty())
    {
        ReportFailure(kToolbarPresetImportTitle, "No preset could be imported from " + path);
        return;
    }
    // Every listener sees the new presets, this toolbar among them.
    mPresetManager->NotifyListeners();
}

void VelmaroToolbarPreset::Export()
{
    const PresetData current = mPresetManager->GetCurrentPresetCopy();
    const PresetDataId& id = current.mId;
    juce::PopupMenu menu;
    // Without a bank every preset of the origin would match: only a named bank is offered.
    menu.addItem(kToolbarPresetExportBank, "Current Bank", !id.mBankName.empty());
    menu.addItem(kToolbarPresetExportPreset, "Current Preset", !id.mPresetName.empty());
    const int choice = GetModalSteps().ShowMenu(menu, mExportButton);
    // Item 1 exports the bank and item 2 the preset; any other result, such as 0 for a dismissed
    // menu, does nothing.
    if (choice != kToolbarPresetExportBank && choice != kToolbarPresetExportPreset)
        return;

    // The origin folder name followed by the bank name; it is used only in the chooser's title.
    const std::string origin = std::string(PresetData::GetOriginFolderName(id.mIsFactory)) + "/" + id.mBankName;
    const bool bank = choice == kToolbarPresetExportBank;
    const std::string title = bank ? "Export Bank " + origin : "Export Preset " + origin + "/" + id.mPresetName;
    const std::string path = GetModalSteps().ChooseFileToSave(title, GetExportPattern(), std::string());
    if (path.empty())
        return;
    // A bank export passes the current preset's origin flags and bank to FilterPresets; a preset
    // export writes only the current copy.
    const std::vector<PresetData> records =
        bank ? FilterPresets(mPresetManager->mPresets.GetRecords(), id.mIsFactory, !id.mIsFactory, id.mBankName, "")
             : std::vector<PresetData>{current};
    // A failure is reported over the editor; a success shows nothing.
    if (!mPresetManager->ExportPresets(path, records))
        ReportFailure(title, "The presets could not be exported to " + path);
}
} // namespace Velmaro::JuceVelmaroLib
