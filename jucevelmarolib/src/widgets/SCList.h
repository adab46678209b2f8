#pragma once

#include <memory>
#include <string>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "basictools/xml_tools.h"
#include "jucevelmarolib/src/DeclarativeUI/ISmartComponentListener.h"
#include "jucevelmarolib/src/DeclarativeUI/Signals.h"
#include "jucevelmarolib/src/DeclarativeUI/SmartComponent.h"

namespace Velmaro::JuceVelmaroLib
{
// A vertical list of smart components: the skin's children "<name>_Item_1", "_2", ... (up to the first
// missing one) and the components added in code, stacked at the list's width. The arrow and page keys and
// a click on an item move the current item ("SCList_LastActive"); a click on an item's optional child
// "<item>_Clean" emits "SCList_CleanItem". Both signals carry the list's name and the item's index.
class SCList : public DeclarativeUI::SmartComponent, public DeclarativeUI::ISmartComponentListener
{
public:
    // The keys that move the current item.
    enum class MoveKey
    {
        kNone,
        kUp,
        kDown,
        kPageUp,
        kPageDown
    };

    explicit SCList(const std::string& inName);
    ~SCList() override;
    SCList(const SCList&) = delete;
    SCList& operator=(const SCList&) = delete;

    // The "sclist" element. Throws CException for a bad attribute.
    static SCList* Create(const xml_tools::Node* inNode, const std::string& inTitle);

    // Reads which key is held (the key press itself is not inspected) and swallows every key.
    bool keyPressed(const juce::KeyPress& inKey) override;
    void childBoundsChanged(juce::Component* inChild) override;
    void UpdateAfterChildrenLoading() override;
    void onSmartComponentClicked(DeclarativeUI::SmartComponent* inComponent, const juce::MouseEvent& inEvent) override;

    // Moves the current item by the key, logs and emits "SCList_LastActive", even when the index stays.
    void MoveByKey(MoveKey inKey);

    void SetFitOnChildResize(bool inFit) { mFitOnChildResize = inFit; }
    bool GetFitOnChildResize() const { return mFitOnChildResize; }
    // Takes ownership and stacks the component under the last item at the list's width.
    void AddItem(DeclarativeUI::SmartComponent* inComponent);
    // Owned items are deleted by a posted message, never inside the call: a slot may clear the list while an
    // item's mouse handler is still running.
    void Clear();
    void RemoveLastItems(bool inResize, int inCount);
    void SetItemVisible(DeclarativeUI::SmartComponent* inComponent, bool inVisible);
    int GetItemCount() const { return static_cast<int>(mItems.size()); }
    DeclarativeUI::SmartComponent* GetItem(int inIndex) const;
    // Moves the items from the index on right under their predecessor and fits the list's height to them.
    void ReorganizeToFit(int inIndex);
    DeclarativeUI::SmartComponent* GetCleanButton(DeclarativeUI::SmartComponent* inComponent) const;

    int GetCurrentIndex() const { return mCurrentIndex; }
    // Clamped to the items; an empty list keeps its index.
    void SetCurrentIndex(int inIndex);

private:
    struct Item
    {
        DeclarativeUI::SmartComponent* mComponent = nullptr;
        bool mOwned = false;
    };

    // The key held now, from the keyboard state.
    static MoveKey HeldKey();
    void Release(const Item& inItem);
    // Deletes the retired items once the running event is over.
    void PostRetiredDeletion();

    int mCurrentIndex = -1;
    bool mFitOnChildResize = false;
    bool mReorganizing = false;
    std::vector<Item> mItems;
    std::vector<std::unique_ptr<DeclarativeUI::SmartComponent>> mRetired;
    bool mRetiredDeletionPosted = false;
    DeclarativeUI::SignalStringInt mLastActive;
    DeclarativeUI::SignalStringInt mCleanItem;
};
} // namespace Velmaro::JuceVelmaroLib
