#pragma once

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
class PresetPopupMenu
{
public:
    explicit PresetPopupMenu(bool inEnableDelete);
    virtual ~PresetPopupMenu();

    void SetPresets(const std::vector<PresetDataId>& inPresets, const PresetDataId& inCurrent);
    void SetCurrent(const PresetDataId& inCurrent);
    // Whether the menus offer the "ALL BANKS" and "ALL TYPES" scopes.
    void SetAllBanksAndTypes(bool inAll);

    // Shown through the modal steps at inTarget. A positive id: a preset was chosen (the selection holds
    // it); 0: dismissed or not found; a negative id: a delete entry.
    int ShowBankMenu(juce::Component* inTarget);
    int ShowTypeMenu(juce::Component* inTarget);
    int ShowPresetMenu(juce::Component* inTarget);

    // The neighbour in the current scope, or nullptr at either end (no wrap); the selection moves to it.
    const PresetDataId* GetNextPreset();
    const PresetDataId* GetPreviousPreset();

    const PresetMenuKey& GetSelection() const { return mSelection; }
    const PresetDataId& GetCurrent() const { return mCurrent; }

private:
    std::vector<PresetDataId> mPresets;
    PresetDataId mCurrent;
    std::vector<PresetDataId> mNavigation;
    PresetMenuKey mSelection;
    bool mEnableDelete;
    bool mAllBanksAndTypes = true;
};
} // namespace Velmaro::JuceVelmaroLib
