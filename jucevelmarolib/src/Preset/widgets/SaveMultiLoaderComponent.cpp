/*
 * Builds and runs the save panel for a grouped multi preset. On show, each multi-loader group
 * whose part was modified gets a name row, and every other group keeps an empty slot, so the rows
 * follow group order. Each row's state signal comes back through the constructor's slot to
 * OnChangeNameStateChanged, which refreshes that row's comment, warns when an LED is switched off,
 * and recomputes the OK button from all rows. SaveParts checks the active rows again, then saves
 * each row's part once and re-points the record's parts at it. resized stacks the rows and makes
 * the panel and its dialog fit them.
 */
#include "jucevelmarolib/src/Preset/widgets/SaveMultiLoaderComponent.h"

#include <exception>

#include "jucevelmarolib/src/Preset/widgets/PresetMultiLoaderComponent.h"
#include "jucevelmarolib/src/dialogs/ModalSteps.h"
#include "jucevelmarolib/src/dialogs/OkCancelDialog.h"
#include "log/CLog.h"
#include "wrapperlib/src/VST3/PresetStore/IPresetManager.h"

namespace Velmaro::JuceVelmaroLib
{
namespace
{
constexpr const char* kSavePanelAlreadyExists = "This file already exist, provide another name !";
// A dialog's name length when the panel is not in one yet.
constexpr int kSavePanelDefaultLength = 128;
} // namespace

SaveMultiLoaderComponent::SaveMultiLoaderComponent(const std::string& inName, PresetMultiLoaderComponent* inMultiLoader,
                                                   IPresetManager* inStore)
    : ISaveCustomComponent(inName), mMultiLoader(inMultiLoader), mStore(inStore)
{
    // The slot receives the row component's name, and OnChangeNameStateChanged finds the row by
    // comparing it with getName.
    RegisterSlot(ChangeNameComponent::kStateChangedSignal, DeclarativeUI::kSignalString,
                 DeclarativeUI::SlotString([this](const std::string& inRowName) {
                     // Runs inside a text editor's or a button's callback.
                     try
                     {
                         OnChangeNameStateChanged(inRowName);
                     }
                     catch (const std::exception& e)
                     {
                         // The exception is logged and not rethrown, so it never leaves the text
                         // editor's or button's callback.
                         CLog::Log("gui", CLog::kError, "SaveMultiLoaderComponent : row ", inRowName, " : ", e.what());
                     }
                 }));
}

SaveMultiLoaderComponent::~SaveMultiLoaderComponent() = default;

int SaveMultiLoaderComponent::GetMaxLength() const
{
    return GetDialog() != nullptr ? GetDialog()->GetEditLength() : kSavePanelDefaultLength;
}

std::vector<ChangeNameComponent*> SaveMultiLoaderComponent::GetRows() const
{
    std::vector<ChangeNameComponent*> rows;
    for (const SaveRow& row : mRows)
        rows.push_back(row.mComponent.get());
    return rows;
}

void SaveMultiLoaderComponent::OnShowInDialog()
{
    // Rows from an earlier showing are dropped first; without a multi-loader or a store the panel
    // stays empty and the OK button is left as it was.
    mRows.clear();
    if (mMultiLoader == nullptr || mStore == nullptr)
        return;
    for (const MultiLoaderVoice& entry : mMultiLoader->GetGroupList())
    {
        SaveRow row;
        row.mId = entry.mPresetId;
        // A group of -1, or an unmodified part, still gets a SaveRow with a null component, so
        // mRows stays aligned with the group list; every later loop skips null components.
        if (entry.mGroup != -1 && mStore->IsPartModified(entry.mVoiceIndex))
        {
            const std::string& name = entry.mPresetId.mPresetName;
            // For group 0 the component is named "Save_0" and the title says "group 1"; the
            // proposed new name comes from MakeUniqueName on the current name.
            row.mComponent = std::make_unique<ChangeNameComponent>(
                "Save_" + std::to_string(entry.mGroup), name, mStore->mPresets.MakeUniqueName(name),
                "Save Preset " + name + " on group " + std::to_string(entry.mGroup + 1) + " as...", GetMaxLength());
            // Connected after construction: the row's own first announcements are not examined.
            DeclarativeUI::SignalConnector(*row.mComponent, *this)
                .Connect(ChangeNameComponent::kStateChangedSignal, ChangeNameComponent::kStateChangedSignal);
            // A proposal can still be refused (a character the rules do not allow): say why OK is off.
            row.mComponent->SetComment(CheckRow(*row.mComponent));
            addAndMakeVisible(row.mComponent.get());
        }
        mRows.push_back(std::move(row));
    }
    resized();
    UpdateOkButton();
}

std::string SaveMultiLoaderComponent::CheckRow(const ChangeNameComponent& inRow) const
{
    std::string message;
    // The naming rules are checked before the store lookup, so a name that is both malformed and
    // taken reports the rule's message.
    if (!OkCancelDialog::CheckName(inRow.GetNewName(), GetMaxLength(), message))
        return message;
    if (mStore != nullptr && mStore->mPresets.ContainsName(inRow.GetNewName()))
        return kSavePanelAlreadyExists;
    return {};
}

void SaveMultiLoaderComponent::UpdateOkButton()
{
    OkCancelDialog* dialog = GetDialog();
    if (dialog == nullptr)
        return;
    // Every row counts, not only the one that changed: a valid edit in one row must not let another row's
    // refused or taken name through.
    bool enabled = true;
    for (const SaveRow& row : mRows)
        if (row.mComponent != nullptr && row.mComponent->IsActivated() && !CheckRow(*row.mComponent).empty())
            enabled = false;
    dialog->SetOkButtonEnabled(enabled);
}

void SaveMultiLoaderComponent::OnChangeNameStateChanged(const std::string& inRowName)
{
    for (std::size_t i = 0; i < mRows.size(); ++i)
    {
        ChangeNameComponent* row = mRows[i].mComponent.get();
        // Rows are told apart only by their component name, "Save_" followed by the group number.
        if (row == nullptr || row->getName().toStdString() != inRowName)
            continue;
        const bool on = row->IsActivated();
        const bool wasOn = mRows[i].mLedOn;
        // The state is recorded before any dialog runs, so the next notice for this row compares
        // against the new state.
        mRows[i].mLedOn = on;
        CLog::Log("gui", CLog::kNotice, "Change on component ", inRowName, " , State : ", on ? 1 : 0);
        if (on)
        {
            row->SetComment(CheckRow(*row));
            continue;
        }
        // Only the switch from on to off warns: the editor's late notice of the old name it took back must
        // not open a second warning.
        if (!wasOn)
            continue;
        std::string users;
        if (mStore != nullptr)
            mStore->mPresets.FindMultisUsing(row->GetOldName(), users);
        OkCancelDialog warning("Overwriting on other presets",
                               "By unselecting this,\nYou will overwrite the preset " + row->GetOldName() +
                                   " which is used in the following presets : \n" + users +
                                   "\nThis operation can not be reverted.",
                               [](VelmaroDialog&) { return true; });
        // Only a result of 1 keeps the LED off; any other result clears the comment and switches
        // the LED back on.
        if (GetModalSteps().RunDialog(warning) == 1)
        {
            row->SetComment("WARNING : Save will overwrite preset " + row->GetOldName());
        }
        else
        {
            CLog::Log("preset", CLog::kInfo, "save action canceled by the user to not overwrite another preset ",
                      row->GetOldName());
            row->SetComment(std::string());
            // Announces the row again, which examines it with its LED on.
            row->Activate();
        }
    }
    UpdateOkButton();
    resized();
}

bool SaveMultiLoaderComponent::SaveParts(PresetData& ioRecord)
{
    if (mStore == nullptr)
        return false;
    // The dialog's own checks do not see the rows: nothing is written while one holds a refused name.
    for (const SaveRow& row : mRows)
    {
        if (row.mComponent == nullptr || !row.mComponent->IsActivated())
            continue;
        const std::string reason = CheckRow(*row.mComponent);
        if (!reason.empty())
        {
            CLog::Log("preset", CLog::kError, "multi save refused, ", row.mComponent->getName().toStdString(), " : ",
                      reason);
            return false;
        }
    }

    // Part values are read from the store's current preset at the part's index, not from the
    // record.
    const PresetDataId current = mStore->GetCurrentPresetCopy().mId;
    for (const SaveRow& row : mRows)
    {
        if (row.mComponent == nullptr)
            continue;
        const std::string oldName = row.mComponent->GetOldName();
        const std::string newName = row.mComponent->GetNewName();
        bool saved = false;
        PresetDataId savedId;
        // With parts "Pad", "Bass", "Pad" and a row changing "Pad" to "Pad 2", part 0's values are
        // saved once as "Pad 2" in the record's bank, parts 0 and 2 then point at it, and part 1
        // is left alone.
        for (std::size_t i = 0; i < ioRecord.mParts.size(); ++i)
        {
            if (ioRecord.mParts[i].mPresetName != oldName)
                continue;
            if (!saved)
            {
                PresetData data;
                try
                {
                    data = mStore->GetPartPresetData(current, static_cast<uint32_t>(i));
                }
                catch (const std::exception& e)
                {
                    CLog::Log("preset", CLog::kError, "multi save : no values for part ", i, " : ", e.what());
                    // Returning here leaves earlier rows' saves in place, and the record keeps the
                    // parts it had already re-pointed.
                    return false;
                }
                data.mId.mBankName = ioRecord.mId.mBankName;
                data.mId.mPresetName = newName;
                if (!mStore->SavePreset(data))
                {
                    // The record keeps pointing at what exists.
                    CLog::Log("preset", CLog::kError, "multi save : could not save part ", i, " as ",
                              data.mId.ToString());
                    return false;
                }
                saved = true;
                savedId = data.mId;
                // Outside sound design mode, the id written into the record is marked as a user
                // preset whatever the loaded data said.
                if (!mStore->IsSoundDesignMode())
                    savedId.mIsFactory = false;
            }
            ioRecord.mParts[i] = savedId;
        }
    }
    return true;
}

void SaveMultiLoaderComponent::resized()
{
    // setSize below calls resized again when the height changes, and this flag makes that nested
    // call return at once.
    if (mLayingOut)
        return;
    mLayingOut = true;
    int y = 0;
    for (const SaveRow& row : mRows)
    {
        if (row.mComponent == nullptr)
            continue;
        // Rows of 2 and 1 text rows are placed at y = 0 and y = 2·kRowHeight, and the panel
        // becomes 3·kRowHeight high.
        const int height = row.mComponent->GetNbRows() * ChangeNameComponent::kRowHeight;
        row.mComponent->setBounds(0, y, getWidth(), height);
        y += height;
    }
    setSize(getWidth(), y);
    mLayingOut = false;
    // The dialog lays itself out again around the panel's new height.
    if (GetDialog() != nullptr)
        GetDialog()->resized();
}
} // namespace Velmaro::JuceVelmaroLib
