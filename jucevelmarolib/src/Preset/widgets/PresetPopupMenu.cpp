#include "jucevelmarolib/src/Preset/widgets/PresetPopupMenu.h"

#include <tuple>

namespace Velmaro::JuceVelmaroLib
{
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
}

void PresetPopupMenu::SetAllBanksAndTypes(bool inAll)
{
    mAllBanksAndTypes = inAll;
}

int PresetPopupMenu::ShowBankMenu(juce::Component* /*inTarget*/)
{
    return 0;
}

int PresetPopupMenu::ShowTypeMenu(juce::Component* /*inTarget*/)
{
    return 0;
}

int PresetPopupMenu::ShowPresetMenu(juce::Component* /*inTarget*/)
{
    return 0;
}

const PresetDataId* PresetPopupMenu::GetNextPreset()
{
    return nullptr;
}

const PresetDataId* PresetPopupMenu::GetPreviousPreset()
{
    return nullptr;
}
} // namespace Velmaro::JuceVelmaroLib
