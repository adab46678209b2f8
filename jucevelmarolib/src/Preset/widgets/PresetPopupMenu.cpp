/*
 * Builds and shows nested bank, type and preset menus over a list of preset ids, and keeps a
 * name-sorted navigation list for stepping to the next or previous preset. Each menu item id
 * encodes a position in mPresets and whether it was reached under all banks and all types, four
 * ids per preset, so ShowAndResolve can turn the chosen id back into a PresetMenuKey stored as
 * mSelection. CurrentScope derives the bank, origin and type filter from mCurrent and mSelection's
 * two flags, and RebuildNavigation sorts again only when that scope or the list changes. Every
 * Build function rebuilds the duplicate table first, since SetPresets may have replaced the list.
 */
#include "jucevelmarolib/src/Preset/widgets/PresetPopupMenu.h"

#include <algorithm>
#include <map>
#include <tuple>
#include <unordered_map>
#include <utility>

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
    // The length is passed so exactly the string's bytes are read as UTF-8.
    return juce::String::fromUTF8(inText.c_str(), static_cast<int>(inText.size()));
}

void PresetMenuSortByName(std::vector<PresetDataId>& ioList)
{
    // Stable, so presets with the same name, for example in two banks, keep their list order.
    std::stable_sort(ioList.begin(), ioList.end(), [](const PresetDataId& inA, const PresetDataId& inB) {
        return inA.mPresetName < inB.mPresetName;
    });
}

// The zero byte separates bank and name, so bank "ab" with name "c" and bank "a" with name "bc"
// give different keys.
std::string PresetMenuIndexKey(const std::string& inBank, const std::string& inName)
{
    std::string key;
    key.reserve(inBank.size() + inName.size() + 1);
    key.append(inBank).push_back('\0');
    key.append(inName);
    return key;
}
} // namespace

bool PresetMenuKey::operator==(const PresetMenuKey& inOther) const
{
    return mBank == inOther.mBank && mPresetName == inOther.mPresetName && mAllBanks == inOther.mAllBanks &&
           mAllTypes == inOther.mAllTypes;
}

bool PresetMenuKey::operator<(const PresetMenuKey& inOther) const
{
    // Orders by the two flags first, then by bank and name.
    return std::tie(mAllBanks, mAllTypes, mBank, mPresetName) <
           std::tie(inOther.mAllBanks, inOther.mAllTypes, inOther.mBank, inOther.mPresetName);
}

PresetPopupMenu::PresetPopupMenu(bool inEnableDelete) : mEnableDelete(inEnableDelete) {}

PresetPopupMenu::~PresetPopupMenu() = default;

void PresetPopupMenu::SetPresets(const std::vector<PresetDataId>& inPresets, const PresetDataId& inCurrent)
{
    // Invalidated so RebuildNavigation filters the new list even when the scope is unchanged.
    mPresets = inPresets;
    mNavigationValid = false;
    SetCurrent(inCurrent);
}

void PresetPopupMenu::SetCurrent(const PresetDataId& inCurrent)
{
    // The argument may be an entry of the navigation (a Next/Previous answer), which the rebuild replaces.
    mCurrent = inCurrent;
    // Only bank and name change; the all-banks and all-types flags picked in a menu stay.
    mSelection.mBank = mCurrent.mBankName;
    mSelection.mPresetName = mCurrent.mPresetName;
    RebuildNavigation();
}

void PresetPopupMenu::SetAllBanksAndTypes(bool inAll)
{
    // Both flags change together, then the navigation is rebuilt for the new scope.
    mSelection.mAllBanks = inAll;
    mSelection.mAllTypes = inAll;
    RebuildNavigation();
}

bool PresetPopupMenu::Scope::operator==(const Scope& inOther) const
{
    return mFactory == inOther.mFactory && mUser == inOther.mUser && mBank == inOther.mBank && mType == inOther.mType;
}

PresetPopupMenu::Scope PresetPopupMenu::CurrentScope() const
{
    Scope scope;
    // Example: current user preset X of bank B and type T with both flags false gives bank B, user
    // only, type T; with both flags true the scope filters on nothing.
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

PresetPopupMenu::Positions PresetPopupMenu::ScopedPositions(const Scope& inScope, bool inWithType) const
{
    // As FilterIds: an empty bank or type matches every preset; one include flag alone keeps that origin.
    const std::string type = inWithType ? inScope.mType : std::string();
    Positions positions;
    for (std::size_t i = 0; i < mPresets.size(); ++i)
    {
        const PresetDataId& preset = mPresets[i];
        if (inScope.mFactory != inScope.mUser && preset.mIsFactory != inScope.mFactory)
            continue;
        // Example: bank B with an empty type keeps every preset of B whatever its type.
        if ((inScope.mBank.empty() || preset.mBankName == inScope.mBank) && (type.empty() || preset.mType == type))
            positions.push_back(i);
    }
    return positions;
}

void PresetPopupMenu::RebuildIndexMap()
{
    // emplace keeps the first position stored for a key, so each entry of mFirstOf names the first
    // preset with the same bank and name: for A/x, B/y, A/x it holds 0, 1, 0.
    std::unordered_map<std::string, std::size_t> first;
    first.reserve(mPresets.size());
    mFirstOf.resize(mPresets.size());
    // A later preset with the same bank and name takes the first one's ids; its own four are never used.
    for (std::size_t i = 0; i < mPresets.size(); ++i)
        mFirstOf[i] =
            first.emplace(PresetMenuIndexKey(mPresets[i].mBankName, mPresets[i].mPresetName), i).first->second;
}

int PresetPopupMenu::ItemId(std::size_t inPosition, bool inAllBanks, bool inAllTypes) const
{
    // Four ids per preset: the low two bits of id-1 hold not-all-banks and not-all-types. Example:
    // first position 3, one bank, all types: 12 + 2 + 0 + 1 = 15.
    return static_cast<int>(4 * mFirstOf[inPosition]) + (inAllBanks ? 0 : 2) + (inAllTypes ? 0 : 1) + 1;
}

bool PresetPopupMenu::FindKey(int inId, PresetMenuKey& outKey) const
{
    // Ids below 1 and ids past the last preset's block of four are refused.
    if (inId < 1 || static_cast<std::size_t>(inId - 1) / 4 >= mFirstOf.size())
        return false;
    const std::size_t index = static_cast<std::size_t>(inId - 1);
    // Ids in a duplicate's block are never handed out by ItemId, so they are refused too.
    if (mFirstOf[index / 4] != index / 4)
        return false;
    const PresetDataId& preset = mPresets[index / 4];
    // Decoding 15: index 14, preset 14 / 4 = 3, 14 % 4 = 2 gives all banks false, and 14 being
    // even gives all types true.
    outKey = PresetMenuKey{preset.mBankName, preset.mPresetName, index % 4 < 2, index % 2 == 0};
    return true;
}

void PresetPopupMenu::RebuildNavigation()
{
    // Stepping through one scope keeps its list: only a new scope or a new preset list sorts again.
    Scope scope = CurrentScope();
    // The scope holds bank, origin and type, so a change in any of them builds the list again.
    if (mNavigationValid && scope == mNavigationScope)
        return;
    mNavigation.clear();
    // The navigation also filters by type, unlike the lists the type and bank menus start from.
    for (const std::size_t position : ScopedPositions(scope, true))
        mNavigation.push_back(mPresets[position]);
    PresetMenuSortByName(mNavigation);
    mNavigationScope = std::move(scope);
    mNavigationValid = true;
}

template <typename Field>
std::map<std::string, PresetPopupMenu::Positions> PresetPopupMenu::Groups(const Positions& inList, Field inField) const
{
    // std::map orders the groups by key; within a group the positions keep the order of inList.
    std::map<std::string, Positions> groups;
    for (const std::size_t position : inList)
        groups[inField(mPresets[position])].push_back(position);
    return groups;
}

int PresetPopupMenu::FillPresetMenu(juce::PopupMenu& ioMenu, Positions inList, bool inAllBanks, bool inAllTypes) const
{
    // inList is taken by value, so sorting by name here leaves the caller's list unchanged.
    std::stable_sort(inList.begin(), inList.end(), [this](std::size_t inA, std::size_t inB) {
        return mPresets[inA].mPresetName < mPresets[inB].mPresetName;
    });
    // The menu passed in is replaced, not appended to.
    ioMenu = juce::PopupMenu();
    for (const std::size_t position : inList)
    {
        const PresetDataId& preset = mPresets[position];
        // Ticked by bank and name only, so the current preset is ticked in every submenu that
        // lists it.
        const bool ticked = preset.mPresetName == mCurrent.mPresetName && preset.mBankName == mCurrent.mBankName;
        ioMenu.addItem(ItemId(position, inAllBanks, inAllTypes), PresetMenuText(preset.mPresetName), true, ticked);
    }
    const int listed = static_cast<int>(inList.size());
    // The delete entry needs at least one listed preset and a named, non-factory current preset.
    if (mEnableDelete && listed > 0 && !mCurrent.mPresetName.empty() && !mCurrent.mIsFactory)
    {
        ioMenu.addSeparator();
        ioMenu.addItem(kDeletePreset, PresetMenuText("Delete Preset " + mCurrent.mPresetName));
    }
    return listed;
}

int PresetPopupMenu::FillTypeMenu(juce::PopupMenu& ioMenu, const Positions& inList, bool inAllBanks) const
{
    juce::PopupMenu menu;
    int listed = 0;
    juce::PopupMenu all;
    // ALL TYPES ids carry all types true and the per-type submenus false, so a choice records
    // which way the preset was reached.
    if (FillPresetMenu(all, inList, inAllBanks, true) > 0)
        menu.addSubMenu("ALL TYPES", std::move(all), true, nullptr, mSelection.mAllTypes);
    menu.addSeparator();
    for (auto& [type, positions] : Groups(inList, [](const PresetDataId& inId) { return inId.mType; }))
    {
        juce::PopupMenu sub;
        const int count = FillPresetMenu(sub, std::move(positions), inAllBanks, false);
        // Types with nothing listed get no submenu; listed sums only the per-type counts, so each
        // preset counts once.
        if (count == 0)
            continue;
        listed += count;
        menu.addSubMenu(PresetMenuText(type), std::move(sub), true, nullptr,
                        !mSelection.mAllTypes && type == mCurrent.mType);
    }
    // The bank-scoped type delete is offered only when the current preset is not a factory one.
    if (mEnableDelete && listed > 0 && !mCurrent.mType.empty())
    {
        menu.addSeparator();
        menu.addItem(kDeleteTypeInAllBanks, PresetMenuText("Delete in all users banks : Type " + mCurrent.mType));
        if (!mCurrent.mIsFactory)
            menu.addItem(kDeleteTypeInBank, PresetMenuText("Delete in current bank : Type " + mCurrent.mType));
    }
    ioMenu = std::move(menu);
    return listed;
}

void PresetPopupMenu::FillBankMenu(juce::PopupMenu& ioMenu) const
{
    const CTiming timer("Popup Menu : Bank", true);
    ioMenu = juce::PopupMenu();
    juce::PopupMenu all;
    // ALL BANKS lists every bank, since a default Scope's bank is empty, with all-banks ids and no
    // type filter.
    if (FillTypeMenu(all, ScopedPositions(Scope(), false), true) > 0)
        ioMenu.addSubMenu("ALL BANKS", std::move(all), true, nullptr, mSelection.mAllBanks);

    // Factory banks come first, then user banks, each bank its own submenu in key order.
    for (const bool factory : {true, false})
    {
        ioMenu.addSeparator();
        ioMenu.addSectionHeader(factory ? "Factory" : "User");
        Scope origin;
        origin.mFactory = factory;
        origin.mUser = !factory;
        for (const auto& [bank, positions] :
             Groups(ScopedPositions(origin, false), [](const PresetDataId& inId) { return inId.mBankName; }))
        {
            juce::PopupMenu sub;
            // A bank whose type menu lists nothing is left out.
            if (FillTypeMenu(sub, positions, false) > 0)
                ioMenu.addSubMenu(PresetMenuText(bank), std::move(sub), true, nullptr,
                                  !mSelection.mAllBanks && bank == mCurrent.mBankName);
        }
    }

    // Delete All Users Banks appears whenever deleting is enabled; Delete Bank only for a named,
    // non-factory current bank.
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
    // Needed at every build because SetPresets replaces mPresets without updating mFirstOf, which
    // ItemId and FindKey index by position.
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
    // All banks is true when the scope has no bank, so ids built here decode that way in that
    // case.
    FillTypeMenu(menu, ScopedPositions(scope, false), scope.mBank.empty());
    return menu;
}

juce::PopupMenu PresetPopupMenu::BuildPresetMenu()
{
    RebuildIndexMap();
    const Scope scope = CurrentScope();
    juce::PopupMenu menu;
    FillPresetMenu(menu, ScopedPositions(scope, true), scope.mBank.empty(), scope.mType.empty());
    return menu;
}

int PresetPopupMenu::ShowAndResolve(juce::PopupMenu& ioMenu, juce::Component* inTarget)
{
    const int result = GetModalSteps().ShowMenu(ioMenu, inTarget);
    // Dismissed or non-positive results go back unchanged, without touching the selection.
    if (result <= 0)
        return result;
    PresetMenuKey key;
    // A positive id FindKey cannot decode is answered with 0, as a dismissal would be.
    if (!FindKey(result, key))
    {
        CLog::Log(kPresetMenuGui, CLog::kError, "could not retrieve preset and bank names from index in map");
        CLog::Log(kPresetMenuGui, CLog::kError, "could not find the preset from index ", result);
        return 0;
    }
    CLog::Log(kPresetMenuGui, CLog::kNotice, "presetselected on popupmenu : Name [ ", key.mPresetName, " ] - Bank [ ",
              key.mBank, " ] - All Banks [ ", key.mAllBanks ? 1 : 0, " ] - All Types [", key.mAllTypes ? 1 : 0,
              "] res =", result);
    // Only the selection changes here; mCurrent stays until SetCurrent, which then rebuilds the
    // navigation using the chosen flags.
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
    // Found by selection bank and name, and stepping never wraps. Example: navigation A, B, C with
    // selection C returns null; with selection A it returns B and moves the selection to B.
    const auto found = std::find_if(mNavigation.begin(), mNavigation.end(), [this](const PresetDataId& inId) {
        return inId.mBankName == mSelection.mBank && inId.mPresetName == mSelection.mPresetName;
    });
    if (found == mNavigation.end() || found + 1 == mNavigation.end())
        return nullptr;
    const PresetDataId& next = *(found + 1);
    mSelection.mBank = next.mBankName;
    mSelection.mPresetName = next.mPresetName;
    // Points into mNavigation and stays valid only until the next rebuild replaces it.
    return &next;
}

const PresetDataId* PresetPopupMenu::GetPreviousPreset()
{
    const auto found = std::find_if(mNavigation.begin(), mNavigation.end(), [this](const PresetDataId& inId) {
        return inId.mBankName == mSelection.mBank && inId.mPresetName == mSelection.mPresetName;
    });
    // The first entry, or a selection not in the list, has no previous preset.
    if (found == mNavigation.end() || found == mNavigation.begin())
        return nullptr;
    const PresetDataId& previous = *(found - 1);
    mSelection.mBank = previous.mBankName;
    mSelection.mPresetName = previous.mPresetName;
    return &previous;
}
} // namespace Velmaro::JuceVelmaroLib
