#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "basictools/xml_tools.h"
#include "jucevelmarolib/src/DeclarativeUI/ISmartComponentListener.h"
#include "jucevelmarolib/src/DeclarativeUI/Signals.h"
#include "jucevelmarolib/src/DeclarativeUI/SmartComponent.h"
#include "jucevelmarolib/src/DeclarativeUI/UIBuilderContext.h"

namespace Velmaro::JuceVelmaroLib
{
class ButtonControlled;
class Combobox;
class ModulationsCache;
class MultiModulationsCache;
class Slider;

// One row of the panel: the slot of the active matrix it shows (-1 when free) and its widgets, which belong
// to the widget tree below the panel.
struct ModulationSourceRow
{
    int mSlotIdx = -1;
    Combobox* mSrc = nullptr;
    // The source box's parameter in the skin: a free row's box goes back to it.
    std::uint32_t mSrcParamId = 0;
    Slider* mAmount = nullptr;
    Slider* mAmountBis = nullptr;
    ButtonControlled* mQuantize = nullptr;
};

// The skin's "modulations-dest-panel": the slots of the active matrix that modulate one destination, one
// row each, and the first free row's source box to add one. Publishes "IsModulationOnDestination_" + d for
// every destination. UI thread only.
class ModulationsDestPanel : public DeclarativeUI::SmartComponent, public DeclarativeUI::ISmartComponentListener
{
public:
    // Throws CException.
    static ModulationsDestPanel* Create(const xml_tools::Node* inNode, const std::string& inTitle,
                                        const DeclarativeUI::UIBuilderContext& inContext);

    // Throws CException without a shared cache or when a matrix's signals cannot be connected.
    ModulationsDestPanel(const std::string& inName, MultiModulationsCache* inMultiCache, int inNbSrcMax);
    ~ModulationsDestPanel() override;
    ModulationsDestPanel(const ModulationsDestPanel&) = delete;
    ModulationsDestPanel& operator=(const ModulationsDestPanel&) = delete;

    // Finds the rows' widgets. Throws CException for a missing source box or amount slider.
    void UpdateAfterChildrenLoading() override;
    // The panel starts on destination 1.
    void InitAfterAllGUILoaded() override;
    // A click on a free row's source box claims the first empty slot for the shown destination.
    void onSmartComponentClicked(DeclarativeUI::SmartComponent* inComponent, const juce::MouseEvent& inEvent) override;

    // The handlers behind the panel's slots.
    void OnCacheChanged(int inSlotIdx);
    void ReloadAndRefresh(int inDestIdx);
    void MIDILearn_ModeChange(int inOn);
    void OnParameterNotifyIdx(int inIndex, int inValue);

    // Shows the slots of the active matrix that modulate the destination (-1: none shown); slots beyond the
    // rows are cleared in the matrix.
    void ReloadFromDestIdx(int inDestIdx);
    // Emits every destination signal: 1 when a slot with a source modulates it, else 0.
    void RefreshDestinationSignals();
    // Clears the slot in the active matrix and frees the rows that showed it.
    void DeleteSlot(int inSlotIdx);

    const std::vector<ModulationSourceRow>& GetRows() const { return mRows; }
    int GetCurrentDestIdx() const { return mCurrentDestIdx; }
    int GetNbSrcMax() const { return mNbSrcMax; }
    std::size_t GetNbDestinationSignals() const { return mDestinationSignals.size(); }

private:
    // The active matrix; null, logged with the action's name, when none is.
    ModulationsCache* ActiveCache(const char* inAction) const;
    void CompactRows();
    void AssignNewSlots(const std::vector<int>& inSlots);
    void ShowRow(const ModulationSourceRow& inRow, bool inQuantize);
    void ClaimSlot(ModulationsCache& ioCache);

    MultiModulationsCache* mMultiCache;
    bool mBusy = false;
    int mPendingSlotIdx = -1;
    int mNbSrcMax;
    int mCurrentDestIdx = -1;
    std::vector<ModulationSourceRow> mRows;
    std::vector<std::unique_ptr<DeclarativeUI::SignalInt>> mDestinationSignals;
};
} // namespace Velmaro::JuceVelmaroLib
