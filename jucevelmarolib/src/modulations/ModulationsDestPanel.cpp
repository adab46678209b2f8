/*
 * Shows the slots of the active modulation matrix that are routed to one destination, as rows made
 * of a source combo box, an amount slider, and optional second amount and quantize controls. It
 * keeps one free row's source box open so a click can claim a new slot. UpdateAfterChildrenLoading
 * finds the rows' widgets by name and fills mRows, which every later step walks. ReloadFromDestIdx
 * lays out and rebinds the rows whenever the destination, the matrix or a slot changes. mBusy is
 * raised around the panel's own matrix writes so that their echoes do not start a reload. After
 * each change the panel emits, for each destination, whether a slot with a source reaches it.
 */
#include "jucevelmarolib/src/modulations/ModulationsDestPanel.h"

#include <algorithm>
#include <exception>
#include <functional>

#include "jucevelmarolib/src/DeclarativeUI/UIBuilderUtils.h"
#include "jucevelmarolib/src/modulations/ModulationsCache.h"
#include "jucevelmarolib/src/modulations/MultiModulationsCache.h"
#include "jucevelmarolib/src/widgets/ButtonControlled.h"
#include "jucevelmarolib/src/widgets/Combobox.h"
#include "jucevelmarolib/src/widgets/Slider.h"
#include "log/CException.h"
#include "log/CLog.h"

namespace Velmaro::JuceVelmaroLib
{
namespace
{
constexpr const char* kDestPanelGui = "gui";
// The destination index is appended, one signal per destination, such as
// IsModulationOnDestination_0.
constexpr const char* kDestPanelSignalPrefix = "IsModulationOnDestination_";

// A handler called from a signal or a mouse event: whatever it throws is logged and ends there.
void DestPanelGuarded(const std::string& inPanel, const char* inAction, const std::function<void()>& inCall)
{
    try
    {
        inCall();
    }
    catch (const std::exception& e)
    {
        CLog::Log(kDestPanelGui, CLog::kError, "ModulationsDestPanel ", inPanel, " - ", inAction,
                  " failed: ", e.what());
    }
    catch (...)
    {
        CLog::Log(kDestPanelGui, CLog::kError, "ModulationsDestPanel ", inPanel, " - ", inAction, " failed");
    }
}

// A widget bound to that one parameter, unless it already is.
void DestPanelBind(DeclarativeUI::IViewControlled& ioWidget, std::uint32_t inId)
{
    if (ioWidget.GetParamCount() == 1 && ioWidget.GetParamIdByIndex(0) == inId)
        return;
    ioWidget.SetParameterIds({inId});
}
} // namespace

ModulationsDestPanel* ModulationsDestPanel::Create(const xml_tools::Node* inNode, const std::string& inTitle,
                                                   const DeclarativeUI::UIBuilderContext& inContext)
{
    const xml_tools::Attribute* count = inNode->first_attribute("nb-src-max");
    xml_tools::GetRequiredAttribute(count, __FILE__, __LINE__, "nb-src-max");
    // Rows are numbered from 1 up to this count; the constructor raises a negative value to 0.
    const int rows = DeclarativeUI::ReadLeadingInt(DeclarativeUI::AttributeText(count));
    return new ModulationsDestPanel(inTitle, inContext.mMultiModulationsCache, rows);
}

ModulationsDestPanel::ModulationsDestPanel(const std::string& inName, MultiModulationsCache* inMultiCache,
                                           int inNbSrcMax)
    : SmartComponent(inName),
      ISmartComponentListener(inName + "_Listener"),
      mMultiCache(inMultiCache),
      // A negative count shows no row, as 0 does.
      mNbSrcMax(std::max(inNbSrcMax, 0))
{
    if (mMultiCache == nullptr)
        throw CException("Cannot use a ModulationsDestPanel widget " + inName +
                             " without defining a modulations on sharedcomponent",
                         __FILE__, __LINE__);

    RegisterSlot("OneDestinationChanged", DeclarativeUI::kSignalInt,
                 DeclarativeUI::SlotInt([this](int inSlot) { OnCacheChanged(inSlot); }));
    RegisterSlot("OneSourceChanged", DeclarativeUI::kSignalInt,
                 DeclarativeUI::SlotInt([this](int inSlot) { OnCacheChanged(inSlot); }));
    RegisterSlot("ReloadFromDestIdx", DeclarativeUI::kSignalInt,
                 DeclarativeUI::SlotInt([this](int inDest) { ReloadAndRefresh(inDest); }));
    RegisterSlot("MIDILearn_ModeChange", DeclarativeUI::kSignalInt,
                 DeclarativeUI::SlotInt([this](int inOn) { MIDILearn_ModeChange(inOn); }));
    RegisterSlot(
        "Parameter_NotifyIdx", DeclarativeUI::kSignalIntInt,
        DeclarativeUI::SlotIntInt([this](int inIndex, int inValue) { OnParameterNotifyIdx(inIndex, inValue); }));

    // Every matrix, not only the active one, feeds the change slots, so a change in any of them
    // reloads the current view from the active matrix.
    for (ModulationsCache* cache : mMultiCache->GetCaches())
    {
        for (const char* name : {"OneDestinationChanged", "OneSourceChanged"})
        {
            DeclarativeUI::SignalConnector connector(*cache, *this);
            if (!connector.Connect(name, name))
                throw CException(std::string("Cannot connect signal ") + name + " from ModulationsCache to slot " +
                                     name + " from ModulationsDestPanel",
                                 __FILE__, __LINE__);
        }
    }

    ModulationsCache* active = mMultiCache->GetActiveCache();
    // With no active matrix, no destination signals are made at all.
    const int destinations = active != nullptr ? active->GetNbDestinations() : 0;
    for (int d = 0; d < destinations; ++d)
    {
        mDestinationSignals.push_back(std::make_unique<DeclarativeUI::SignalInt>());
        RegisterSignal(kDestPanelSignalPrefix + std::to_string(d), DeclarativeUI::kSignalInt,
                       mDestinationSignals.back().get());
    }
}

ModulationsDestPanel::~ModulationsDestPanel()
{
    // The rows' widgets are below the panel in the tree: they are still alive here.
    for (const ModulationSourceRow& row : mRows)
    {
        if (row.mSrc != nullptr)
            row.mSrc->RemoveListeners(this);
    }
    mMultiCache = nullptr;
}

void ModulationsDestPanel::UpdateAfterChildrenLoading()
{
    const std::string name = getName().toStdString();
    auto missing = [&name](const std::string& inChild) {
        return CException("The widget " + name + " should have a child called " + inChild, __FILE__, __LINE__);
    };
    // For example, a panel named Dest with nb-src-max 2 needs Dest_Src1, Dest_Amount1, Dest_Src2
    // and Dest_Amount2; Dest_Amount1_Bis and Dest_Quantize1 are optional.
    for (int i = 1; i <= mNbSrcMax; ++i)
    {
        const std::string number = std::to_string(i);
        ModulationSourceRow row;
        const std::string srcName = name + "_Src" + number;
        row.mSrc = dynamic_cast<Combobox*>(FindChild(srcName, true));
        if (row.mSrc == nullptr)
            throw missing(srcName);
        const std::string amountName = name + "_Amount" + number;
        row.mAmount = dynamic_cast<Slider*>(FindChild(amountName, true));
        if (row.mAmount == nullptr)
            throw missing(amountName);
        row.mAmountBis = dynamic_cast<Slider*>(FindChild(amountName + "_Bis", true));
        row.mQuantize = dynamic_cast<ButtonControlled*>(FindChild(name + "_Quantize" + number, true));
        row.mSrc->AddListeners(this);
        // The box's own parameter, which ReloadFromDestIdx binds again whenever the row holds no
        // slot.
        row.mSrcParamId = row.mSrc->GetParamIdByIndex(0);
        mRows.push_back(row);
    }
}

void ModulationsDestPanel::InitAfterAllGUILoaded()
{
    DestPanelGuarded(getName().toStdString(), "first reload", [this] {
        ReloadFromDestIdx(1);
        RefreshDestinationSignals();
    });
}

ModulationsCache* ModulationsDestPanel::ActiveCache(const char* inAction) const
{
    ModulationsCache* cache = mMultiCache != nullptr ? mMultiCache->GetActiveCache() : nullptr;
    if (cache == nullptr)
        CLog::Log(kDestPanelGui, CLog::kWarning, "ModulationsDestPanel ", getName().toStdString(), " - ", inAction,
                  " ignored: no modulation matrix is active");
    return cache;
}

void ModulationsDestPanel::OnCacheChanged(int /*inSlotIdx*/)
{
    // Echoes of the panel's own writes are ignored here; ClaimSlot reloads once when it is done.
    if (mBusy)
        return;
    DestPanelGuarded(getName().toStdString(), "matrix change", [this] {
        ReloadFromDestIdx(mCurrentDestIdx);
        RefreshDestinationSignals();
    });
}

void ModulationsDestPanel::ReloadAndRefresh(int inDestIdx)
{
    DestPanelGuarded(getName().toStdString(), "destination change", [this, inDestIdx] {
        ReloadFromDestIdx(inDestIdx);
        RefreshDestinationSignals();
    });
}

void ModulationsDestPanel::MIDILearn_ModeChange(int inOn)
{
    DestPanelGuarded(getName().toStdString(), "MIDI learn change", [this, inOn] {
        // Leaving MIDI learn lays the rows out again for the current destination. Entering it
        // opens every row's widgets, quantize included, whether or not the row holds a slot.
        if (inOn == 0)
        {
            ReloadFromDestIdx(mCurrentDestIdx);
            return;
        }
        for (const ModulationSourceRow& row : mRows)
            ShowRow(row, true);
    });
}

void ModulationsDestPanel::OnParameterNotifyIdx(int inIndex, int inValue)
{
    DestPanelGuarded(getName().toStdString(), "matrix choice", [this, inIndex, inValue] {
        if (mMultiCache == nullptr)
            return;
        // Only the destination signals are refreshed here; the rows keep their layout until the
        // next reload.
        mMultiCache->SetActiveCache(inIndex, inValue);
        RefreshDestinationSignals();
    });
}

void ModulationsDestPanel::onSmartComponentClicked(DeclarativeUI::SmartComponent* inComponent,
                                                   const juce::MouseEvent& /*inEvent*/)
{
    DestPanelGuarded(getName().toStdString(), "click", [this, inComponent] {
        ModulationsCache* cache = ActiveCache("click");
        if (cache == nullptr)
            return;
        // With no destination shown (or one the matrix does not have) a claimed slot would get a wrong one.
        if (mCurrentDestIdx < 0 || mCurrentDestIdx >= cache->GetNbDestinations())
        {
            CLog::Log(kDestPanelGui, CLog::kWarning, "ModulationsDestPanel ", getName().toStdString(),
                      " - click ignored: no destination is shown (", mCurrentDestIdx, ")");
            return;
        }
        // Rows holding a used slot are skipped. Among the rest, each row before the clicked box
        // logs a warning and the clicked box claims a slot; a click on any other box changes
        // nothing.
        for (const ModulationSourceRow& row : mRows)
        {
            if (row.mSlotIdx != -1 && cache->IsSlotUsed(row.mSlotIdx))
                continue;
            if (row.mSrc == inComponent)
            {
                ClaimSlot(*cache);
                return;
            }
            CLog::Log(kDestPanelGui, CLog::kWarning,
                      "You should not be able to click on a slot which is not the first empty on modulations dest "
                      "panel");
        }
    });
}

void ModulationsDestPanel::ClaimSlot(ModulationsCache& ioCache)
{
    // The first empty slot of the whole matrix, not of this destination. It is remembered so that
    // the reload below shows it even while it still reads as unused.
    mPendingSlotIdx = ioCache.FindFirstEmptySlot();
    if (mPendingSlotIdx == -1)
    {
        CLog::Log(kDestPanelGui, CLog::kWarning, "ModulationsDestPanel ", getName().toStdString(),
                  " - no empty slot left in the modulation matrix");
        return;
    }
    bool claimed = false;
    {
        // The matrix's echoes of this write come back as one reload below.
        const bool wasBusy = mBusy;
        mBusy = true;
        try
        {
            // Writes source index 0 and the shown destination. For destination 0 both values are
            // 0, so IsSlotUsed still reports the slot empty; mPendingSlotIdx is what makes
            // ReloadFromDestIdx take it.
            claimed = ioCache.SetSlot(mPendingSlotIdx, 0, mCurrentDestIdx);
        }
        catch (...)
        {
            mBusy = wasBusy;
            throw;
        }
        mBusy = wasBusy;
    }
    // The clicked box now shows the claimed slot, so the source chosen in its menu goes to that slot.
    if (claimed)
    {
        ReloadFromDestIdx(mCurrentDestIdx);
        RefreshDestinationSignals();
    }
    else
    {
        // Nothing was written, so no slot stays pending.
        mPendingSlotIdx = -1;
    }
}

void ModulationsDestPanel::ReloadFromDestIdx(int inDestIdx)
{
    CLog::Log(kDestPanelGui, CLog::kInfo, "ModulationsDestPanel - set destination idx = ", inDestIdx);
    // Stored before the checks, so a later matrix change reloads this destination even if no
    // matrix is active now.
    mCurrentDestIdx = inDestIdx;
    ModulationsCache* cache = ActiveCache("reload");
    // A matrix without slots has nothing to show: the rows stay as the skin made them.
    if (cache == nullptr || cache->GetNbSlots() < 1)
        return;

    // A destination of -1 leaves the rows as they are; only the first free box is opened below.
    if (inDestIdx != -1)
    {
        std::vector<int> slots;
        const int count = cache->GetNbSlots();
        for (int s = 0; s < count; ++s)
        {
            // A slot counts when it is used or just claimed and its destination matches. With
            // nb-src-max 2 and slots 0, 3 and 5 on this destination, 0 and 3 get rows and slot 5
            // is cleared in the matrix.
            if (s != mPendingSlotIdx && !cache->IsSlotUsed(s))
                continue;
            if (cache->GetDestinationIndex(s) != inDestIdx)
                continue;
            if (static_cast<int>(slots.size()) < mNbSrcMax)
            {
                slots.push_back(s);
                continue;
            }
            CLog::Log(kDestPanelGui, CLog::kWarning,
                      "Cannot add another modulations sources on the panel which has reach is maximum of available "
                      "slot - delete slot on cache");
            DeleteSlot(s);
        }

        for (ModulationSourceRow& row : mRows)
        {
            // A row whose slot was cleared or moved to another destination loses it. A cleared
            // slot reads destination 0, so when another destination is shown this also frees its
            // row.
            if (row.mSlotIdx == -1 || cache->GetDestinationIndex(row.mSlotIdx) == inDestIdx)
                continue;
            CLog::Log(kDestPanelGui, CLog::kWarning, "Slot idx ", row.mSlotIdx,
                      " is no more affected to the current destination - clean it");
            row.mSlotIdx = -1;
        }

        // Shown slots move up to the first rows and keep their order, so rows holding -1, 4, -1, 7
        // become 4, 7, -1, -1. Every widget is then closed, and only the rows reopened below
        // become visible again.
        CompactRows();
        // Slots found above that no row shows yet take the first free rows.
        AssignNewSlots(slots);

        // A fourth parameter per slot exists only in a matrix built with quantize.
        const bool quantize = cache->GetNbParamsPerSlot() >= 4;
        for (ModulationSourceRow& row : mRows)
        {
            if (row.mSlotIdx == -1)
            {
                // A free row's box returns to its own parameter rather than pointing at a slot.
                DestPanelBind(*row.mSrc, row.mSrcParamId);
                continue;
            }
            ShowRow(row, quantize);
            // A widget already on its parameter keeps its binding.
            const int slot = row.mSlotIdx;
            DestPanelBind(*row.mSrc, cache->GetSourceParamId(slot));
            DestPanelBind(*row.mAmount, cache->GetAmountParamId(slot));
            if (row.mAmountBis != nullptr)
                DestPanelBind(*row.mAmountBis, cache->GetAmountParamId(slot));
            // Without a quantize parameter the button stays hidden and keeps its own parameter.
            if (row.mQuantize != nullptr && quantize)
                DestPanelBind(*row.mQuantize, cache->GetSlotParamId(slot, 3));
        }
    }

    const auto firstFree =
        std::find_if(mRows.begin(), mRows.end(), [](const ModulationSourceRow& inRow) { return inRow.mSlotIdx == -1; });
    if (firstFree != mRows.end())
        firstFree->mSrc->Open(std::string());
    mPendingSlotIdx = -1;
}

void ModulationsDestPanel::ShowRow(const ModulationSourceRow& inRow, bool inQuantize)
{
    inRow.mSrc->Open(std::string());
    inRow.mAmount->Open(std::string());
    // The second amount control goes with its row: alone on a free row it would read as a stray knob.
    if (inRow.mAmountBis != nullptr)
    {
        inRow.mAmountBis->setEnabled(true);
        inRow.mAmountBis->Open(std::string());
    }
    if (inRow.mQuantize != nullptr && inQuantize)
        inRow.mQuantize->Open(std::string());
}

void ModulationsDestPanel::CompactRows()
{
    std::vector<int> shown;
    for (const ModulationSourceRow& row : mRows)
    {
        if (row.mSlotIdx != -1)
            shown.push_back(row.mSlotIdx);
    }
    for (std::size_t i = 0; i < mRows.size(); ++i)
    {
        ModulationSourceRow& row = mRows[i];
        row.mSlotIdx = i < shown.size() ? shown[i] : -1;
        row.mSrc->Close(std::string());
        row.mAmount->Close(std::string());
        if (row.mQuantize != nullptr)
            row.mQuantize->Close(std::string());
        if (row.mAmountBis != nullptr)
        {
            row.mAmountBis->setEnabled(false);
            row.mAmountBis->Close(std::string());
        }
    }
}

void ModulationsDestPanel::AssignNewSlots(const std::vector<int>& inSlots)
{
    for (const int slot : inSlots)
    {
        // A slot already kept by CompactRows is not placed a second time.
        const bool shown = std::any_of(mRows.begin(), mRows.end(),
                                       [slot](const ModulationSourceRow& inRow) { return inRow.mSlotIdx == slot; });
        if (shown)
            continue;
        const auto free = std::find_if(mRows.begin(), mRows.end(),
                                       [](const ModulationSourceRow& inRow) { return inRow.mSlotIdx == -1; });
        // Once every row is taken, the remaining slots stay off the panel.
        if (free == mRows.end())
            return;
        free->mSlotIdx = slot;
    }
}

void ModulationsDestPanel::DeleteSlot(int inSlotIdx)
{
    ModulationsCache* cache = ActiveCache("slot deletion");
    if (cache == nullptr)
        return;
    const bool wasBusy = mBusy;
    // Clearing writes source 0 and destination 0. With mBusy up, OnCacheChanged ignores the echoes
    // instead of starting a reload inside the reload that calls this. The flag is restored before
    // any exception leaves.
    mBusy = true;
    try
    {
        cache->ClearSlot(inSlotIdx);
    }
    catch (...)
    {
        mBusy = wasBusy;
        throw;
    }
    mBusy = wasBusy;
    // Any row still showing the slot is freed, since the slot's destination now reads 0.
    for (ModulationSourceRow& row : mRows)
    {
        if (row.mSlotIdx == inSlotIdx)
            row.mSlotIdx = -1;
    }
}

void ModulationsDestPanel::RefreshDestinationSignals()
{
    if (mMultiCache == nullptr)
        return;
    ModulationsCache* cache = mMultiCache->GetActiveCache();
    if (cache == nullptr)
        return;
    const int destinations = cache->GetNbDestinations();
    if (destinations <= 0)
        return;
    std::vector<int> counts(static_cast<std::size_t>(destinations), 0);
    const int slots = cache->GetNbSlots();
    for (int s = 0; s < slots; ++s)
    {
        const int destination = cache->GetDestinationIndex(s);
        // Only slots whose source index is not 0 count, so a slot just claimed with source 0 does
        // not mark its destination. With 4 destinations, slot 0 (source 2, destination 1) and slot
        // 1 (source 0, destination 3) give counts 0, 1, 0, 0.
        if (destination >= 0 && destination < destinations && cache->GetSourceIndex(s) != 0)
            ++counts[static_cast<std::size_t>(destination)];
    }
    // Only the signals made at construction exist, whatever the matrix now active offers.
    const std::size_t emitted = std::min(counts.size(), mDestinationSignals.size());
    for (std::size_t d = 0; d < emitted; ++d)
        (*mDestinationSignals[d])(counts[d] > 0 ? 1 : 0);
}
} // namespace Velmaro::JuceVelmaroLib
