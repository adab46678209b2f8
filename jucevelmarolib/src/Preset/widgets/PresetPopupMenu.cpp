#include "jucevelmarolib/src/Preset/widgets/PresetPopupMenu.h"

#include <algorithm>
#include <tuple>

#include "jucevelmarolib/src/Preset/PresetList.h"
#include "jucevelmarolib/src/dialogs/ModalSteps.h"
#include "log/CLog.h"
#include "log/CTiming.h"

namespace Velmaro::JuceVelmaroLib
{
namespace
{
constexpr const char* kPresetMenuGui = "gui";

juce::String PresetMenuText(const std::string& inText)
{
    return juce::String::fromUTF8(inText.c_str(), static_cast<int>(inText.size()));
}

void PresetMenuSortByName(std::vector<PresetDataId>& ioList)
{
    std::stable_sort(ioList.begin(), ioList.end(), [](const PresetDataId& inA, const PresetDataId& inB) {
        return inA.mPresetName < inB.mPresetName;
    });
}

// The identities of the list grouped by a field, groups in increasing byte order, list order kept inside.
template <typename Field>
std::map<std::string, std::vector<PresetDataId>> PresetMenuGroups(const std::vector<PresetDataId>& inList,
                                                                  Field inField)
{
    std::map<std::string, std::vector<PresetDataId>> groups;
    for (const PresetDataId& id : inList)
        groups[inField(id)].push_back(id);
    return groups;
}
} // namespace

bool PresetMenuKey::operator==(const PresetMenuKey& inOther) const
{
    return mBank == inOther.mBank && mPresetName == inOther.mPresetName && mAllBanks == inOther.mAllBanks &&
           mAllTypes == inOther.mAllTypes;
}

bool PresetMenuKey::operator<(const PresetMenuKey& inOther) const
{
    return std::tie(mAllBanks, mAllTypes, mBank, mPresetName) <
           std::tie(inOther.mAllBanks, inOther.mAllTypes, inOther.mBank, inOther.mPresetName);
}

PresetPopupMenu::PresetPopupMenu(bool inEnableDelete) : mEnableDelete(inEnableDelete) {}

PresetPopupMenu::~PresetPopupMenu() = default;

void PresetPopupMenu::SetPresets(const std::vector<PresetDataId>& inPresets, const PresetDataId& inCurrent)
{
    mPresets = inPresets;
    SetCurrent(inCurrent);
}

void PresetPopupMenu::SetCurrent(const PresetDataId& inCurrent)
{
    mCurrent = inCurrent;
    mSelection.mBank = inCurrent.mBankName;
    mSelection.mPresetName = inCurrent.mPresetName;
    RebuildNavigation();
}

void PresetPopupMenu::SetAllBanksAndTypes(bool inAll)
{
    mSelection.mAllBanks = inAll;
    mSelection.mAllTypes = inAll;
    RebuildNavigation();
}

PresetPopupMenu::Scope PresetPopupMenu::CurrentScope() const
{
    Scope scope;
    if (!mSelection.mAllBanks)
    {
        scope.mBank = mCurrent.mBankName;
        scope.mFactory = mCurrent.mIsFactory;
        scope.mUser = !mCurrent.mIsFactory;
    }
    if (!mSelection.mAllTypes)
        scope.mType = mCurrent.mType;
    return scope;
}

std::vector<PresetDataId> PresetPopupMenu::ScopedPresets(const Scope& inScope, bool inWithType) const
{
    return FilterIds(mPresets, inScope.mFactory, inScope.mUser, inScope.mBank,
                     inWithType ? inScope.mType : std::string());
}

void PresetPopupMenu::RebuildIndexMap()
{
    mIndexMap.clear();
    int id = 1;
    for (const PresetDataId& preset : mPresets)
    {
        for (const bool allBanks : {true, false})
        {
            for (const bool allTypes : {true, false})
            {
                // A duplicate bank and name keeps the first preset's id; the counter still advances.
                mIndexMap.emplace(PresetMenuKey{preset.mBankName, preset.mPresetName, allBanks, allTypes}, id);
                ++id;
            }
        }
    }
}

int PresetPopupMenu::FindId(const PresetMenuKey& inKey) const
{
    const auto found = mIndexMap.find(inKey);
    if (found == mIndexMap.end())
    {
        CLog::Log(kPresetMenuGui, CLog::kError, "could not retrieve index from preset and bank names in map");
        return 0;
    }
    return found->second;
}

bool PresetPopupMenu::FindKey(int inId, PresetMenuKey& outKey) const
{
    if (inId < 1 || static_cast<std::size_t>(inId - 1) / 4 >= mPresets.size())
        return false;
    const std::size_t index = static_cast<std::size_t>(inId - 1);
    const PresetDataId& preset = mPresets[index / 4];
    const PresetMenuKey key{preset.mBankName, preset.mPresetName, index % 4 < 2, index % 2 == 0};
    const auto found = mIndexMap.find(key);
    if (found == mIndexMap.end() || found->second != inId)
        return false;
    outKey = key;
    return true;
}

void PresetPopupMenu::RebuildNavigation()
{
    mNavigation = ScopedPresets(CurrentScope(), true);
    PresetMenuSortByName(mNavigation);
}

int PresetPopupMenu::FillPresetMenu(juce::PopupMenu& ioMenu, std::vector<PresetDataId> inList, bool inAllBanks,
                                    bool inAllTypes) const
{
    PresetMenuSortByName(inList);
    ioMenu = juce::PopupMenu();
    int listed = 0;
    for (const PresetDataId& preset : inList)
    {
        const int id = FindId(PresetMenuKey{preset.mBankName, preset.mPresetName, inAllBanks, inAllTypes});
        if (id == 0)
            continue;
        const bool ticked = preset.mPresetName == mCurrent.mPresetName && preset.mBankName == mCurrent.mBankName;
        ioMenu.addItem(id, PresetMenuText(preset.mPresetName), true, ticked);
        ++listed;
    }
    if (mEnableDelete && listed > 0 && !mCurrent.mPresetName.empty() && !mCurrent.mIsFactory)
    {
        ioMenu.addSeparator();
        ioMenu.addItem(kDeletePreset, PresetMenuText("Delete Preset " + mCurrent.mPresetName));
    }
    return listed;
}

int PresetPopupMenu::FillTypeMenu(juce::PopupMenu& ioMenu, const std::vector<PresetDataId>& inList,
                                  bool inAllBanks) const
{
    juce::PopupMenu menu;
    int listed = 0;
    juce::PopupMenu all;
    if (FillPresetMenu(all, inList, inAllBanks, true) > 0)
        menu.addSubMenu("ALL TYPES", all, true, nullptr, mSelection.mAllTypes);
    menu.addSeparator();
    const auto byType = PresetMenuGroups(inList, [](const PresetDataId& inId) { return inId.mType; });
    for (const auto& [type, presets] : byType)
    {
        juce::PopupMenu sub;
        const int count = FillPresetMenu(sub, presets, inAllBanks, false);
        if (count == 0)
            continue;
        listed += count;
        menu.addSubMenu(PresetMenuText(type), sub, true, nullptr, !mSelection.mAllTypes && type == mCurrent.mType);
    }
    if (mEnableDelete && listed > 0 && !mCurrent.mType.empty())
    {
        menu.addSeparator();
        menu.addItem(kDeleteTypeInAllBanks, PresetMenuText("Delete in all users banks : Type " + mCurrent.mType));
        if (!mCurrent.mIsFactory)
            menu.addItem(kDeleteTypeInBank, PresetMenuText("Delete in current bank : Type " + mCurrent.mType));
    }
    ioMenu = menu;
    return listed;
}

void PresetPopupMenu::FillBankMenu(juce::PopupMenu& ioMenu) const
{
    const CTiming timer("Popup Menu : Bank", true);
    ioMenu = juce::PopupMenu();
    juce::PopupMenu all;
    if (FillTypeMenu(all, mPresets, true) > 0)
        ioMenu.addSubMenu("ALL BANKS", all, true, nullptr, mSelection.mAllBanks);

    for (const bool factory : {true, false})
    {
        ioMenu.addSeparator();
        ioMenu.addSectionHeader(factory ? "Factory" : "User");
        const auto byBank = PresetMenuGroups(FilterIds(mPresets, factory, !factory, "", ""),
                                             [](const PresetDataId& inId) { return inId.mBankName; });
        for (const auto& [bank, presets] : byBank)
        {
            juce::PopupMenu sub;
            if (FillTypeMenu(sub, presets, false) > 0)
                ioMenu.addSubMenu(PresetMenuText(bank), sub, true, nullptr,
                                  !mSelection.mAllBanks && bank == mCurrent.mBankName);
        }
    }

    if (mEnableDelete)
    {
        ioMenu.addSeparator();
        ioMenu.addItem(kDeleteAllUserBanks, "Delete All Users Banks");
        if (!mCurrent.mBankName.empty() && !mCurrent.mIsFactory)
            ioMenu.addItem(kDeleteBank, PresetMenuText("Delete Bank " + mCurrent.mBankName));
    }
}

juce::PopupMenu PresetPopupMenu::BuildBankMenu()
{
    RebuildIndexMap();
    juce::PopupMenu menu;
    FillBankMenu(menu);
    return menu;
}

juce::PopupMenu PresetPopupMenu::BuildTypeMenu()
{
    RebuildIndexMap();
    const Scope scope = CurrentScope();
    juce::PopupMenu menu;
    FillTypeMenu(menu, ScopedPresets(scope, false), scope.mBank.empty());
    return menu;
}

juce::PopupMenu PresetPopupMenu::BuildPresetMenu()
{
    RebuildIndexMap();
    const Scope scope = CurrentScope();
    juce::PopupMenu menu;
    FillPresetMenu(menu, ScopedPresets(scope, true), scope.mBank.empty(), scope.mType.empty());
    return menu;
}

int PresetPopupMenu::ShowAndResolve(juce::PopupMenu& ioMenu, juce::Component* inTarget)
{
    const int result = GetModalSteps().ShowMenu(ioMenu, inTarget);
    if (result <= 0)
        return result;
    PresetMenuKey key;
    if (!FindKey(result, key))
    {
        CLog::Log(kPresetMenuGui, CLog::kError, "could not retrieve preset and bank names from index in map");
        CLog::Log(kPresetMenuGui, CLog::kError, "could not find the preset from index ", result);
        return 0;
    }
    CLog::Log(kPresetMenuGui, CLog::kNotice, "presetselected on popupmenu : Name [ ", key.mPresetName, " ] - Bank [ ",
              key.mBank, " ] - All Banks [ ", key.mAllBanks ? 1 : 0, " ] - All Types [", key.mAllTypes ? 1 : 0,
              "] res =", result);
    mSelection = key;
    return result;
}

int PresetPopupMenu::ShowBankMenu(juce::Component* inTarget)
{
    juce::PopupMenu menu = BuildBankMenu();
    return ShowAndResolve(menu, inTarget);
}

int PresetPopupMenu::ShowTypeMenu(juce::Component* inTarget)
{
    juce::PopupMenu menu = BuildTypeMenu();
    return ShowAndResolve(menu, inTarget);
}

int PresetPopupMenu::ShowPresetMenu(juce::Component* inTarget)
{
    juce::PopupMenu menu = BuildPresetMenu();
    return ShowAndResolve(menu, inTarget);
}

const PresetDataId* PresetPopupMenu::GetNextPreset()
{
    const auto found = std::find_if(mNavigation.begin(), mNavigation.end(), [this](const PresetDataId& inId) {
        return inId.mBankName == mSelection.mBank && inId.mPresetName == mSelection.mPresetName;
    });
    if (found == mNavigation.end() || found + 1 == mNavigation.end())
        return nullptr;
    const PresetDataId& next = *(found + 1);
    mSelection.mBank = next.mBankName;
    mSelection.mPresetName = next.mPresetName;
    return &next;
}

const PresetDataId* PresetPopupMenu::GetPreviousPreset()
{
    const auto found = std::find_if(mNavigation.begin(), mNavigation.end(), [this](const PresetDataId& inId) {
        return inId.mBankName == mSelection.mBank && inId.mPresetName == mSelection.mPresetName;
    });
    if (found == mNavigation.end() || found == mNavigation.begin())
        return nullptr;
    const PresetDataId& previous = *(found - 1);
    mSelection.mBank = previous.mBankName;
    mSelection.mPresetName = previous.mPresetName;
    return &previous;
}
} // namespace Velmaro::JuceVelmaroLib
