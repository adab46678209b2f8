/*
 * Builds the rows of a multi-preset editor from named descendants, keeps each row's preset slot
 * showing one part of the store's current multi preset, and writes the user's changes back into
 * it. Store notifications and the init hook call RefreshVoices, which reads the current preset,
 * fills every slot, regroups the rows and emits the group state. A slot's ComponentChanged arrives
 * in the presetchanged slot; the new preset is then loaded into every row of that slot's group and
 * committed with CommitVoicePresets. Row buttons step a slot's menu, reassign a row's group or
 * save its part, and the EditPreviousGroup and EditNextGroup slots move mCurrentGroup.
 * UpdateAfterChildrenLoading must run first, since until then there are no rows.
 */
#include "jucevelmarolib/src/Preset/widgets/PresetMultiLoaderComponent.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>

#include "jucevelmarolib/src/DeclarativeUI/UIBuilder.h"
#include "jucevelmarolib/src/DeclarativeUI/UIBuilderUtils.h"
#include "jucevelmarolib/src/Preset/widgets/PresetLoaderComponent.h"
#include "jucevelmarolib/src/Preset/widgets/PresetPopupMenu.h"
#include "jucevelmarolib/src/Preset/widgets/SaveMultiLoaderComponent.h"
#include "jucevelmarolib/src/dialogs/ModalSteps.h"
#include "jucevelmarolib/src/widgets/Button.h"
#include "log/CException.h"
#include "log/CLog.h"

namespace Velmaro::JuceVelmaroLib
{
namespace
{
constexpr const char* kMultiLoaderGui = "gui";
// Name under which the constructor registers the slot and UpdateAfterChildrenLoading connects each
// row slot's ComponentChanged; both must use this same string.
constexpr const char* kMultiLoaderPresetChangedSlot = "presetchanged";

// Entry points run from clicks, slots and store notifications: nothing they throw may leave them.
template <typename Call>
void MultiLoaderGuard(const char* inWhat, Call&& inCall)
{
    // A std exception is logged with its message and any other thrown object without one; either
    // way it is swallowed and the caller carries on as if the call had returned.
    try
    {
        inCall();
    }
    catch (const std::exception& e)
    {
        CLog::Log(kMultiLoaderGui, CLog::kError, "PresetMultiLoaderComponent : ", inWhat, " failed : ", e.what());
    }
    catch (...)
    {
        CLog::Log(kMultiLoaderGui, CLog::kError, "PresetMultiLoaderComponent : ", inWhat, " failed");
    }
}

Button* MultiLoaderFindButton(const DeclarativeUI::SmartComponent& inOwner, const std::string& inName)
{
    // Searches all descendants; null when no child has that name or the one found is not a Button.
    return dynamic_cast<Button*>(inOwner.FindChild(inName, true));
}

// What the multi-loader listens to in a row.
std::array<DeclarativeUI::SmartComponent*, 5> MultiLoaderListened(const MultiLoaderVoice& inVoice)
{
    // These five are exactly the components UpdateAfterChildrenLoading adds this listener to and
    // the destructor removes it from; both skip null members.
    return {inVoice.mSingleButton, inVoice.mPreviousButton, inVoice.mNextButton, inVoice.mSaveButton,
            inVoice.mGroupComponent};
}

void MultiLoaderShow(DeclarativeUI::SmartComponent* inComponent, bool inShown)
{
    // OpenOrClose takes 1 to show and 0 to hide; a row lacking that component is left alone.
    if (inComponent != nullptr)
        inComponent->OpenOrClose(inShown ? 1 : 0);
}
} // namespace

// Builds a component with no store, no rows and no toolbar: signals and slots are registered, but
// every method that needs the store returns at once.
PresetMultiLoaderComponent::PresetMultiLoaderComponent(const std::string& inName)
    : PresetMultiLoaderComponent(inName, nullptr, 0, nullptr)
{
}

PresetMultiLoaderComponent::PresetMultiLoaderComponent(const std::string& inName, IPresetManager* inStore,
                                                       int inVoiceCount, VelmaroToolbarPreset* inToolbar)
    : SmartComponent(inName),
      ISmartComponentListener(inName + "_Listener"),
      mStore(inStore),
      mToolbar(inToolbar),
      mVoiceCount(inVoiceCount)
{
    // Emitted once per row by SendStateChanged as (row index, 1 for active or 0 for inactive).
    RegisterSignal("Children_State_Changed", DeclarativeUI::kSignalIntInt, &mChildrenStateChanged);
    // Carries the current group's preset name followed by the store's modified mark for it.
    RegisterSignal("CurrentGroupChanged_PresetName", DeclarativeUI::kSignalString, &mGroupPresetNameChanged);
    // Carries the current group as a 1-based number in text, so group 0 is sent as "1".
    RegisterSignal("CurrentGroupChanged_Id", DeclarativeUI::kSignalString, &mGroupIdChanged);
    // Paired with RemoveListener in the destructor; without a store no notifications arrive and
    // the rows are never filled.
    if (mStore != nullptr)
        mStore->AddListener(this);
    // Each slot body runs inside MultiLoaderGuard, so a throw while handling an emitted signal is
    // logged instead of going back to the emitter.
    RegisterSlot(kMultiLoaderPresetChangedSlot, DeclarativeUI::kSignalString,
                 DeclarativeUI::SlotString([this](const std::string& inLoaderName) {
                     MultiLoaderGuard("presetchanged", [&] { OnVoicePresetChanged(inLoaderName); });
                 }));
    RegisterSlot("EditPreviousGroup", DeclarativeUI::kSignalString,
                 DeclarativeUI::SlotString([this](const std::string&) {
                     MultiLoaderGuard("EditPreviousGroup", [this] { SelectPreviousGroup(); });
                 }));
    RegisterSlot("EditNextGroup", DeclarativeUI::kSignalString, DeclarativeUI::SlotString([this](const std::string&) {
                     MultiLoaderGuard("EditNextGroup", [this] { SelectNextGroup(); });
                 }));
    // The panel gets this component and the same, possibly null, store; the destructor detaches it
    // from the toolbar before freeing it.
    mSavePanel = std::make_unique<SaveMultiLoaderComponent>(inName + "_SMLC", this, mStore);
}

// Teardown order: unhook the save panel from the toolbar, stop listening to every row's components
// and to the store, then free the panel. mToolbar is a SafePointer, so a toolbar already deleted
// reads as null and is skipped.
PresetMultiLoaderComponent::~PresetMultiLoaderComponent()
{
    // The toolbar must not keep a panel that goes with us.
    if (mToolbar != nullptr && mToolbar->GetSaveCustomComponent() == mSavePanel.get())
        mToolbar->SetSaveCustomComponent(nullptr);
    mToolbar = nullptr;
    for (MultiLoaderVoice& voice : mVoices)
    {
        for (DeclarativeUI::SmartComponent* component : MultiLoaderListened(voice))
        {
            if (component != nullptr)
                component->RemoveListeners(this);
        }
    }
    if (mStore != nullptr)
        mStore->RemoveListener(this);
    mSavePanel.reset();
}

PresetMultiLoaderComponent* PresetMultiLoaderComponent::Create(const xml_tools::Node* inNode,
                                                               const std::string& inTitle,
                                                               DeclarativeUI::UIBuilder& inBuilder)
{
    // Unlike the plain constructor, a component built from the skin always has a store.
    IPresetManager* store = inBuilder.GetPresetStore();
    if (store == nullptr)
        throw CException("presetmultiloader " + inTitle + " needs a preset store", __FILE__, __LINE__);
    const xml_tools::Attribute* count = inNode->first_attribute("nb-child");
    xml_tools::GetRequiredAttribute(count, __FILE__, __LINE__, "nb-child");
    const double value = DeclarativeUI::EvaluateExpression(DeclarativeUI::AttributeText(count),
                                                           inBuilder.GetContext().mNumericConstants);
    // Example: nb-child "N*2" with a numeric constant N of 3 gives 6 rows. The test accepts
    // anything below 129, so 128.7 passes and the cast below truncates it to 128; negative,
    // infinite or NaN results throw.
    if (!std::isfinite(value) || value < 0.0 || value >= kMaxVoices + 1.0)
        throw CException("presetmultiloader " + inTitle + " : nb-child must be 0 to " + std::to_string(kMaxVoices),
                         __FILE__, __LINE__);

    VelmaroToolbarPreset* toolbar = nullptr;
    // The toolbar is looked up by name anywhere under the builder's root; when the root is not a
    // SmartComponent or holds no such child, the component gets no toolbar and its Save buttons
    // only log.
    if (auto* root = dynamic_cast<DeclarativeUI::SmartComponent*>(inBuilder.GetRootComponent()))
        toolbar = dynamic_cast<VelmaroToolbarPreset*>(root->FindChild(kToolbarName, true));

    // Held in a unique_ptr until returned so it is freed if anything before the release throws;
    // the caller then owns the raw pointer.
    auto component = std::make_unique<PresetMultiLoaderComponent>(inTitle, store, static_cast<int>(value), toolbar);
    // Only its presence counts.
    if (inNode->first_attribute("connect-on-toolbar-for-save") != nullptr && toolbar != nullptr)
        toolbar->SetSaveCustomComponent(component->GetSavePanel());
    return component.release();
}

void PresetMultiLoaderComponent::UpdateAfterChildrenLoading()
{
    // Runs once: as soon as one row has been pushed, a later call returns here, even when the
    // earlier call threw part-way.
    if (!mVoices.empty())
        return;
    for (int i = 0; i < mVoiceCount; ++i)
    {
        // Children are named with 1-based numbers: row 0 uses the suffix "1".
        const std::string n = std::to_string(i + 1);
        MultiLoaderVoice voice;
        voice.mVoiceIndex = i;
        voice.mSingleButton = MultiLoaderFindButton(*this, "PresetMultiLoader_Button_Single" + n);
        voice.mPreviousButton = MultiLoaderFindButton(*this, "PresetMultiLoader_Button_previous" + n);
        voice.mNextButton = MultiLoaderFindButton(*this, "PresetMultiLoader_Button_next" + n);
        voice.mSaveButton = MultiLoaderFindButton(*this, "PresetMultiLoader_Button_save" + n);
        voice.mGroupComponent = FindChild("PresetMultiLoader_SC_Group" + n, true);
        // Every button found and the group component report their clicks to
        // onSmartComponentClicked, which ClickVoice dispatches.
        for (DeclarativeUI::SmartComponent* component : MultiLoaderListened(voice))
        {
            if (component != nullptr)
                component->AddListeners(this);
        }
        voice.mLoader = dynamic_cast<PresetLoaderComponent*>(FindChild("PresetMultiLoader_Preset_Single" + n, true));
        // Pushed before the checks, so the destructor leaves the buttons of a row that failed.
        mVoices.push_back(voice);
        if (voice.mLoader == nullptr)
            throw CException("The PresetLoaderComponent has not been defined - PresetMultiLoader_Preset_Single" + n,
                             __FILE__, __LINE__);
        // Connecting routes the slot's ComponentChanged to the presetchanged slot, whose string
        // argument OnVoicePresetChanged matches against each loader's component name.
        if (!DeclarativeUI::SignalConnector(*voice.mLoader, *this)
                 .Connect("ComponentChanged", kMultiLoaderPresetChangedSlot))
            throw CException("Cannot connect signal ComponentChanged from PresetLoaderComponent to slot "
                             "presetchanged from PresetMultiLoaderComponent",
                             __FILE__, __LINE__);
    }
}

void PresetMultiLoaderComponent::InitAfterAllGUILoaded()
{
    // First fill of the rows from the store's current preset, guarded like every other refresh.
    MultiLoaderGuard("refresh", [this] { RefreshVoices(); });
}

void PresetMultiLoaderComponent::OnPresetsChanged()
{
    CLog::Log(kMultiLoaderGui, CLog::kNotice, "PresetMultiLoaderComponent : the preset manager has changed ");
    MultiLoaderGuard("refresh", [this] { RefreshVoices(); });
}

void PresetMultiLoaderComponent::OnCurrentPresetChanged()
{
    MultiLoaderGuard("refresh", [this] { RefreshVoices(); });
}

void PresetMultiLoaderComponent::OnPresetModified(const PresetDataId& inId)
{
    if (mStore == nullptr)
        return;
    MultiLoaderGuard("modified mark", [&] {
        // Only rows showing the modified preset (same bank and name) redraw their text; if such a
        // row is in the current group, the group's name text is sent again with the new mark.
        for (const MultiLoaderVoice& voice : mVoices)
        {
            if (voice.mPresetId.mBankName != inId.mBankName || voice.mPresetId.mPresetName != inId.mPresetName)
                continue;
            voice.mLoader->UpdateText();
            if (voice.mGroup == mCurrentGroup)
                mGroupPresetNameChanged(voice.mPresetId.mPresetName + mStore->GetModifiedMarkFor(voice.mPresetId));
        }
    });
}

int PresetMultiLoaderComponent::CurrentKind() const
{
    // 0 without a store, which puts every row in group 0 and makes only row 0 active.
    return mStore != nullptr ? mStore->GetCurrentPresetCopy().mMode : 0;
}

void PresetMultiLoaderComponent::RefreshVoices()
{
    if (mStore == nullptr)
        return;
    const PresetData current = mStore->GetCurrentPresetCopy();
    CLog::Log(kMultiLoaderGui, CLog::kNotice, "PresetMultiLoaderComponent : the current preset has changed ",
              current.mId.ToString());
    // Every slot lists the same ids, those the store's list gives for 0.
    const std::vector<PresetDataId> singles = mStore->mPresets.GetIds(0);
    const std::size_t count = current.mParts.size();
    for (MultiLoaderVoice& voice : mVoices)
    {
        const auto index = static_cast<std::size_t>(voice.mVoiceIndex);
        // Example: a current preset with two parts and four rows sets rows 0 and 1 to parts 0 and
        // 1, and rows 2 and 3 to the current preset's own id.
        voice.mPresetId = index < count ? current.mParts[index] : current.mId;
        voice.mLoader->SetPresets(singles, voice.mPresetId);
        // With no parts (count 0) every slot is disabled and its buttons and group component
        // hidden; this is the only place in this component where they are enabled or shown again.
        voice.mLoader->setEnabled(count != 0);
        MultiLoaderShow(voice.mNextButton, count != 0);
        MultiLoaderShow(voice.mPreviousButton, count != 0);
        MultiLoaderShow(voice.mSaveButton, count != 0);
        MultiLoaderShow(voice.mGroupComponent, count != 0);
    }
    // Groups are recomputed before the state is sent because SendStateChanged reads mGroup and
    // mCurrentGroup.
    RecomputeGroups();
    SendStateChanged();
}

void PresetMultiLoaderComponent::RecomputeGroups()
{
    mCurrentGroup = -1;
    // Kind 0 puts every row in group 0, kind 2 gives each row its own group equal to its index,
    // and any other kind groups rows by preset name.
    const int kind = CurrentKind();
    std::vector<std::string> names;
    for (MultiLoaderVoice& voice : mVoices)
    {
        if (kind == 0)
        {
            voice.mGroup = 0;
        }
        else if (kind == 2)
        {
            voice.mGroup = voice.mVoiceIndex;
        }
        else
        {
            // Only the name counts: the same name in two banks is one group.
            const auto found = std::find(names.begin(), names.end(), voice.mPresetId.mPresetName);
            // Example: names A, B, A, C give groups 0, 1, 0, 2; a name seen before gets its first
            // index, a new name the next free one.
            voice.mGroup = static_cast<int32_t>(found - names.begin());
            if (found == names.end())
                names.push_back(voice.mPresetId.mPresetName);
        }
        // The label shows the group 1-based: group 0 reads "1".
        if (voice.mGroupComponent != nullptr)
            voice.mGroupComponent->SetText(std::to_string(voice.mGroup + 1));
    }
    // The first row's group is 0 under all three rules, so mCurrentGroup becomes 0 when there are
    // rows and stays -1 otherwise.
    if (!mVoices.empty())
        mCurrentGroup = mVoices.front().mGroup;
}

void PresetMultiLoaderComponent::SendStateChanged()
{
    CLog::Log(kMultiLoaderGui, CLog::kNotice, "PresetMultiLoaderComponent : send single state changed ");
    const int kind = CurrentKind();
    for (const MultiLoaderVoice& voice : mVoices)
    {
        // Kind 0 reports only row 0 as active; other kinds report every row of the current group.
        // Each row gets exactly one emission.
        const bool active = kind != 0 ? voice.mGroup == mCurrentGroup : voice.mVoiceIndex == 0;
        mChildrenStateChanged(voice.mVoiceIndex, active ? 1 : 0);
    }
    // Name and number come from the first row of the current group only; when no row has that
    // group (mCurrentGroup -1) neither is sent.
    for (const MultiLoaderVoice& voice : mVoices)
    {
        if (voice.mGroup != mCurrentGroup)
            continue;
        const std::string mark = mStore != nullptr ? mStore->GetModifiedMarkFor(voice.mPresetId) : std::string();
        mGroupPresetNameChanged(voice.mPresetId.mPresetName + mark);
        mGroupIdChanged(std::to_string(voice.mGroup + 1));
        return;
    }
}

void PresetMultiLoaderComponent::OnVoicePresetChanged(const std::string& inLoaderName)
{
    if (mStore == nullptr)
        return;
    // Rows are found by their loader's component name; a name matching no row is ignored.
    const auto changed = std::find_if(mVoices.begin(), mVoices.end(), [&](const MultiLoaderVoice& inVoice) {
        return inVoice.mLoader->getName().toStdString() == inLoaderName;
    });
    if (changed == mVoices.end())
        return;
    // Read before the loop; the loop changes no groups, so every row in the slot's group at the
    // time of the change follows.
    const int32_t group = changed->mGroup;

    PresetDataId id;
    // The slot's bank and name are resolved against the store's list to get the full id that is
    // loaded and written into the parts.
    if (!mStore->mPresets.FindId(changed->mLoader->GetBankName(), changed->mLoader->GetPresetName(), id))
    {
        // Writing the empty id would cut the multi preset's link to its part: the voice keeps its preset.
        CLog::Log(kMultiLoaderGui, CLog::kError, "Preset not existing : ",
                  PresetDataId(changed->mLoader->GetPresetName(), changed->mLoader->GetBankName()).ToString());
        changed->mLoader->SetPreset(changed->mPresetId);
        return;
    }
    for (MultiLoaderVoice& voice : mVoices)
    {
        if (voice.mGroup != group)
            continue;
        // Each row of the group loads the preset into its own part; a failed load is logged but
        // the row still takes the id, so the commit below records it.
        if (!mStore->LoadInPart(id, static_cast<uint32_t>(voice.mVoiceIndex)))
            CLog::Log(kMultiLoaderGui, CLog::kError, "PresetMultiLoaderComponent : could not load ", id.ToString(),
                      " in part ", voice.mVoiceIndex);
        voice.mLoader->SetPreset(id);
        voice.mPresetId = id;
    }
    // The store's multi preset is written once after the loop rather than once per row.
    CommitVoicePresets();
    SendStateChanged();
}

void PresetMultiLoaderComponent::CommitVoicePresets()
{
    if (mStore == nullptr)
        return;
    PresetData current = mStore->GetCurrentPresetCopy();
    // Only the first min(rows, parts) entries change: with 4 rows and 2 parts, parts 0 and 1 are
    // written and rows 2 and 3 are not; parts beyond the last row keep their ids.
    for (std::size_t i = 0; i < mVoices.size() && i < current.mParts.size(); ++i)
        current.mParts[i] = mVoices[i].mPresetId;
    mStore->UpdateCurrentMulti(current, true);
}

void PresetMultiLoaderComponent::onSmartComponentClicked(DeclarativeUI::SmartComponent* inComponent,
                                                         const juce::MouseEvent& /*inEvent*/)
{
    MultiLoaderGuard("click", [&] { ClickVoice(inComponent); });
}

void PresetMultiLoaderComponent::ClickVoice(DeclarativeUI::SmartComponent* inComponent)
{
    // Each row's components are compared with the clicked one; a single, group, previous or next
    // button match ends the search.
    for (std::size_t i = 0; i < mVoices.size(); ++i)
    {
        const MultiLoaderVoice& voice = mVoices[i];
        // The single button switches itself.
        if (inComponent == voice.mSingleButton)
            return;
        if (inComponent == voice.mGroupComponent)
        {
            ShowGroupMenu(i);
            return;
        }
        if (inComponent == voice.mPreviousButton || inComponent == voice.mNextButton)
        {
            PresetPopupMenu& menu = voice.mLoader->GetPresetsPopupMenu();
            // Stepping moves the menu's selection; the answer is null at either end of its
            // navigation list or when the selection is not in it, and then nothing changes.
            const PresetDataId* id = inComponent == voice.mNextButton ? menu.GetNextPreset() : menu.GetPreviousPreset();
            if (id == nullptr)
                return;
            // Copied first: SetPreset rebuilds the menu's navigation, which can replace the entry
            // the pointer refers to.
            const PresetDataId chosen = *id;
            voice.mLoader->SetPreset(chosen);
            // Goes through the same path as a menu choice, so the whole group follows and the
            // multi preset is committed.
            OnVoicePresetChanged(voice.mLoader->getName().toStdString());
            return;
        }
        if (inComponent == voice.mSaveButton)
            SaveVoicePreset(i);
    }
}

std::vector<MultiLoaderVoice> PresetMultiLoaderComponent::GetGroupList() const
{
    // Default entries have mVoiceIndex -1 and mGroup -1, which marks them free.
    std::vector<MultiLoaderVoice> groups(mVoices.size());
    for (const MultiLoaderVoice& voice : mVoices)
    {
        // Groups are at most rows-1 here, since RecomputeGroups and ShowGroupMenu only assign
        // values below the row count; the test skips -1.
        if (voice.mGroup < 0 || static_cast<std::size_t>(voice.mGroup) >= groups.size())
            continue;
        MultiLoaderVoice& entry = groups[static_cast<std::size_t>(voice.mGroup)];
        // Example: groups 0, 1, 0, 2 over four rows give entries copied from rows 0, 1 and 3, and
        // one free entry at 3.
        if (entry.mVoiceIndex == -1)
            entry = voice;
    }
    return groups;
}

void PresetMultiLoaderComponent::ShowGroupMenu(std::size_t inVoice)
{
    if (inVoice >= mVoices.size())
        return;
    const std::vector<MultiLoaderVoice> groups = GetGroupList();
    juce::PopupMenu menu;
    menu.addSectionHeader("Assign To");
    int freeEntry = -1;
    // Item ids are group+1, so group 0 is id 1; free entries get no item, and only the first free
    // one is kept for the create entry.
    for (std::size_t g = 0; g < groups.size(); ++g)
    {
        if (groups[g].mVoiceIndex == -1)
        {
            if (freeEntry == -1)
                freeEntry = static_cast<int>(g);
            continue;
        }
        const std::string text = "G" + std::to_string(g + 1) + ": " + groups[g].mPresetId.mPresetName;
        menu.addItem(static_cast<int>(g) + 1, juce::String::fromUTF8(text.c_str()), true, false);
    }
    menu.addSeparator();
    // Without a free group the entry answers 0, which changes nothing.
    menu.addItem(freeEntry + 1, "Create New group", true, false);

    MultiLoaderVoice& voice = mVoices[inVoice];
    juce::Component* target = voice.mGroupComponent != nullptr ? static_cast<juce::Component*>(voice.mGroupComponent)
                                                               : static_cast<juce::Component*>(voice.mLoader);
    const int result = GetModalSteps().ShowMenu(menu, target);
    const int chosen = result - 1;
    // A result below 1 gives chosen below 0, so a dismissed menu changes nothing.
    if (chosen < 0 || static_cast<std::size_t>(chosen) >= groups.size())
        return;
    const MultiLoaderVoice& entry = groups[static_cast<std::size_t>(chosen)];
    CLog::Log(kMultiLoaderGui, CLog::kNotice, "Assign Voice to group ", entry.mGroup, " not yet assigned");
    // The row joins the chosen group even when it is free; picking a free group only relabels the
    // row, without committing or sending state.
    voice.mGroup = chosen;
    if (voice.mGroupComponent != nullptr)
        voice.mGroupComponent->SetText(std::to_string(result));
    if (entry.mVoiceIndex == -1)
        return;

    const int32_t from = entry.mVoiceIndex;
    CLog::Log(kMultiLoaderGui, CLog::kNotice, "Copy voice ", from, " to ", voice.mVoiceIndex, " onto group ",
              entry.mGroup);
    // The row takes the preset of the group's first row and is committed to the multi preset;
    // after that its part is copied from that row's part in the store.
    const PresetDataId id = mVoices[static_cast<std::size_t>(from)].mPresetId;
    voice.mLoader->SetPreset(id);
    voice.mPresetId = id;
    CommitVoicePresets();
    SendStateChanged();
    // A failed copy is only logged; the ids were already committed above.
    if (mStore != nullptr && !mStore->CopyPart(static_cast<uint32_t>(from), static_cast<uint32_t>(voice.mVoiceIndex)))
        CLog::Log(kMultiLoaderGui, CLog::kError, "PresetMultiLoaderComponent : could not copy part ", from, " to part ",
                  voice.mVoiceIndex);
}

void PresetMultiLoaderComponent::SaveVoicePreset(std::size_t inVoice)
{
    if (inVoice >= mVoices.size() || mStore == nullptr)
        return;
    if (mToolbar == nullptr)
    {
        CLog::Log(kMultiLoaderGui, CLog::kError, "Cannot use the SAVE button when no toolbar preset");
        return;
    }
    PresetLoaderComponent* loader = mVoices[inVoice].mLoader;
    // The save dialog starts from the slot's bank and name, with an empty type.
    const PresetDataId id(loader->GetPresetName(), loader->GetBankName(), std::string());
    const PresetData chosen = mToolbar->PrepareSave(id, true);
    // Cancelled.
    if (chosen.mId.mPresetName.empty() || chosen.mId.mBankName.empty())
        return;

    // The saved data is the store's data for this row's part; only the name, bank, type and
    // factory flag come from the dialog.
    PresetData data = mStore->GetPartPresetData(id, static_cast<uint32_t>(mVoices[inVoice].mVoiceIndex));
    data.mId.mPresetName = chosen.mId.mPresetName;
    data.mId.mBankName = chosen.mId.mBankName;
    data.mId.mType = chosen.mId.mType;
    data.mId.mIsFactory = chosen.mId.mIsFactory;
    if (!mStore->SavePreset(data))
    {
        // The voice keeps its preset: pointing it at a file that was not written would empty its part.
        CLog::Log(kMultiLoaderGui, CLog::kError, "PresetMultiLoaderComponent : could not save the preset of voice ",
                  mVoices[inVoice].mVoiceIndex, " as ", data.mId.ToString());
        return;
    }
    // The slot points at the new preset, OnVoicePresetChanged loads it into the whole group and
    // commits, then RefreshVoices re-reads the store's ids so every slot's menu lists the new
    // preset.
    loader->SetPreset(data.mId);
    OnVoicePresetChanged(loader->getName().toStdString());
    RefreshVoices();
}

void PresetMultiLoaderComponent::SelectNextGroup()
{
    SelectGroup(true);
}

void PresetMultiLoaderComponent::SelectPreviousGroup()
{
    SelectGroup(false);
}

void PresetMultiLoaderComponent::SelectGroup(bool inForward)
{
    const std::vector<MultiLoaderVoice> groups = GetGroupList();
    const auto current = std::find_if(groups.begin(), groups.end(),
                                      [&](const MultiLoaderVoice& inEntry) { return inEntry.mGroup == mCurrentGroup; });
    // Nothing moves without rows or when no entry has the current group.
    if (mCurrentGroup == -1 || current == groups.end())
        return;
    const auto eligible = [&](const MultiLoaderVoice& inEntry) {
        // A group qualifies when it is used, is not the current one, and its first row's single
        // button is absent or toggled on.
        return inEntry.mGroup != -1 && inEntry.mGroup != mCurrentGroup &&
               (inEntry.mSingleButton == nullptr || inEntry.mSingleButton->GetToggleState());
    };
    const auto size = static_cast<std::ptrdiff_t>(groups.size());
    const std::ptrdiff_t start = current - groups.begin();
    for (std::ptrdiff_t step = 1; step < size; ++step)
    {
        // Walks the other entries in a circle starting next to the current one. Example: 4
        // entries, current at 1: forward visits 2, 3, 0; backward visits 0, 3, 2.
        const std::ptrdiff_t index = inForward ? (start + step) % size : (start - step + size) % size;
        const MultiLoaderVoice& entry = groups[static_cast<std::size_t>(index)];
        if (eligible(entry))
        {
            // A used entry's mGroup equals its index, so this selects the group of that entry.
            mCurrentGroup = entry.mGroup;
            SendStateChanged();
            return;
        }
    }
    // No qualifying group was found: the current one stays.
    CLog::Log(kMultiLoaderGui, CLog::kNotice,
              "PresetMultiLoaderComponent : No free group - dont change the active one's");
}
} // namespace Velmaro::JuceVelmaroLib
