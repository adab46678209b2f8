#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "wrapperlib/src/VST3/Presets/PresetData.h"

namespace Velmaro::JuceVelmaroLib
{
// One entry of the preset menus, and the selection: a preset reached with or without the "all" scopes.
struct PresetMenuKey
{
    std::string mBank;
    std::string mPresetName;
    bool mAllBanks = false;
    bool mAllTypes = false;

    bool operator==(const PresetMenuKey& inOther) const;
    bool operator!=(const PresetMenuKey& inOther) const { return !(*this == inOther); }
    bool operator<(const PresetMenuKey& inOther) const;
};

// The bank, type and preset menus of the preset toolbar and the preset slot, and next/previous over the
// presets of the current scope. UI thread only.
//
// Item ids: the preset at position i of the list gets 4i+1 (all banks, all types), 4i+2 (all banks), 4i+3
// (all types) and 4i+4 (neither); a later preset with the bank and name of an earlier one uses the earlier
// one's ids. Delete entries are negative: -1 the current bank, -2 all user banks, -3 the current type in the
// current bank, -4 the current type in all user banks, -5 the current preset.
class PresetPopupMenu
{
public:
    static constexpr int kDeleteBank = -1;
    static constexpr int kDeleteAllUserBanks = -2;
    static constexpr int kDeleteTypeInBank = -3;
    static constexpr int kDeleteTypeInAllBanks = -4;
    static constexpr int kDeletePreset = -5;

    explicit PresetPopupMenu(bool inEnableDelete);
    virtual ~PresetPopupMenu();
    PresetPopupMenu(const PresetPopupMenu&) = delete;
    PresetPopupMenu& operator=(const PresetPopupMenu&) = delete;

    void SetPresets(const std::vector<PresetDataId>& inPresets, const PresetDataId& inCurrent);
    // Also moves the selection's bank and name to it (the scope flags stay) and rebuilds the navigation.
    void SetCurrent(const PresetDataId& inCurrent);
    // Sets both scope flags of the selection ("ALL BANKS" and "ALL TYPES" chosen or not).
    void SetAllBanksAndTypes(bool inAll);

    // Shown through the modal steps at inTarget. A positive id: a preset was chosen (the selection holds
    // it); 0: dismissed or not found; a negative id: a delete entry (the selection is unchanged).
    int ShowBankMenu(juce::Component* inTarget);
    int ShowTypeMenu(juce::Component* inTarget);
    int ShowPresetMenu(juce::Component* inTarget);

    // The menus as they would be shown, for the tests and the probe tool.
    juce::PopupMenu BuildBankMenu();
    juce::PopupMenu BuildTypeMenu();
    juce::PopupMenu BuildPresetMenu();

    // The neighbour in the current scope, or nullptr at either end (no wrap); the selection moves to it.
    // Valid until the next SetCurrent or SetPresets.
    const PresetDataId* GetNextPreset();
    const PresetDataId* GetPreviousPreset();

    const PresetMenuKey& GetSelection() const { return mSelection; }
    const PresetDataId& GetCurrent() const { return mCurrent; }
    const std::vector<PresetDataId>& GetNavigation() const { return mNavigation; }

private:
    // The scope of the type and preset menus and of the navigation, from the selection and the current preset.
    struct Scope
    {
        bool mFactory = true;
        bool mUser = true;
        std::string mBank;
        std::string mType;

        bool operator==(const Scope& inOther) const;
    };
    Scope CurrentScope() const;

    // Positions in mPresets.
    using Positions = std::vector<std::size_t>;

    // The positions of the presets in the scope (its type ignored unless inWithType), in list order.
    Positions ScopedPositions(const Scope& inScope, bool inWithType) const;
    // The positions grouped by a field of the preset, groups in increasing byte order.
    template <typename Field>
    std::map<std::string, Positions> Groups(const Positions& inList, Field inField) const;

    void RebuildIndexMap();
    int ItemId(std::size_t inPosition, bool inAllBanks, bool inAllTypes) const;
    // The key of an id, false when the id has none.
    bool FindKey(int inId, PresetMenuKey& outKey) const;
    void RebuildNavigation();

    // inList is already filtered by origin, bank and type. Answers the number of presets listed.
    int FillPresetMenu(juce::PopupMenu& ioMenu, Positions inList, bool inAllBanks, bool inAllTypes) const;
    // inList is already filtered by origin and bank. Answers the number of presets listed.
    int FillTypeMenu(juce::PopupMenu& ioMenu, const Positions& inList, bool inAllBanks) const;
    void FillBankMenu(juce::PopupMenu& ioMenu) const;

    int ShowAndResolve(juce::PopupMenu& ioMenu, juce::Component* inTarget);

    std::vector<PresetDataId> mPresets;
    PresetDataId mCurrent;
    std::vector<PresetDataId> mNavigation;
    PresetMenuKey mSelection;
    bool mEnableDelete;
    // The index map, both ways: for each position, the position of the first preset with the same bank and
    // name, whose ids it takes; an id is a key's only when its position is its own first.
    std::vector<std::size_t> mFirstOf;
    // The scope mNavigation was built for.
    Scope mNavigationScope;
    bool mNavigationValid = false;
};
} // namespace Velmaro::JuceVelmaroLib
