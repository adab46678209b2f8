#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "basictools/xml_tools.h"
#include "jucevelmarolib/src/DeclarativeUI/IViewControlled.h"
#include "jucevelmarolib/src/DeclarativeUI/Signals.h"
#include "jucevelmarolib/src/DeclarativeUI/UIBuilderContext.h"

namespace Velmaro::JuceVelmaroLib
{
// The editor's view of one modulation matrix: slots of consecutive parameters (source, destination, amount
// and, with quantize, a fourth), sources and destinations read and written as list indices. Emits
// "OneSourceChanged" / "OneDestinationChanged" (slot) when a slot changes from elsewhere. UI thread only.
class ModulationsCache : public DeclarativeUI::IViewControlled, public DeclarativeUI::Signals
{
public:
    // The "modulations" element; inName names the node in error texts. Throws CException.
    static ModulationsCache* Create(const xml_tools::Node* inNode, const std::string& inName,
                                    DeclarativeUI::UIBuilderContext& inContext);

    ModulationsCache(DeclarativeUI::IParameterControllerGenerator* inGenerator, const std::vector<std::uint32_t>& inIds,
                     int inNbParamsPerSlot);
    ~ModulationsCache() override;
    ModulationsCache(const ModulationsCache&) = delete;
    ModulationsCache& operator=(const ModulationsCache&) = delete;

    int GetNbSlots() const { return mNbSlots; }
    int GetNbParamsPerSlot() const { return mNbParamsPerSlot; }
    // The id at position slot × parameters per slot + k (IViewControlled::GetParamId looks a controller up).
    std::uint32_t GetSlotParamId(int inSlot, int inK) const;
    std::uint32_t GetSourceParamId(int inSlot) const { return GetSlotParamId(inSlot, 0); }
    std::uint32_t GetDestinationParamId(int inSlot) const { return GetSlotParamId(inSlot, 1); }
    std::uint32_t GetAmountParamId(int inSlot) const { return GetSlotParamId(inSlot, 2); }
    void SetNotificationsEnabled(bool inEnabled) { mNotificationsEnabled = inEnabled; }
    bool GetNotificationsEnabled() const { return mNotificationsEnabled; }

    int GetSourceIndex(int inSlot);
    int GetDestinationIndex(int inSlot);
    // -1 without slots.
    int GetNbDestinations();
    bool IsSlotUsed(int inSlot);
    // -1 when every slot has a source or a destination.
    int FindFirstEmptySlot();
    void SetSource(int inSlot, int inIndex);
    void SetDestination(int inSlot, int inIndex);
    // False, changing nothing, for a slot outside the matrix.
    bool SetSlot(int inSlot, int inSourceIndex, int inDestinationIndex);
    bool ClearSlot(int inSlot);

    void UpdateView(std::uint32_t inParamId) override;

private:
    // Null for a slot or role outside the matrix.
    IParameterController* SlotController(int inSlot, int inK) const;
    int ReadIndex(int inSlot, int inK) const;
    void WriteIndex(int inSlot, int inK, int inIndex);

    DeclarativeUI::SignalInt mDestinationChanged;
    DeclarativeUI::SignalInt mSourceChanged;
    bool mNotificationsEnabled = true;
    int mNbParamsPerSlot = 3;
    int mNbSlots = 0;
};
} // namespace Velmaro::JuceVelmaroLib
