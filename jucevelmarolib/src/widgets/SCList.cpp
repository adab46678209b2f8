/*
 * Keeps smart components stacked top to bottom and turns keys and clicks into the list's two
 * signals. Skin items are found by name after loading and are not owned; items added in code are
 * owned and, once released, wait in mRetired until a posted message deletes them, so no component
 * is deleted while its own event runs. Each item starts where the one above ends (SCListBottomOf),
 * and with fit-on-child-resize a resized item makes ReorganizeToFit restack from it, guarded by
 * mReorganizing.
 */
#include "jucevelmarolib/src/widgets/SCList.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>

#include "log/CLog.h"

namespace Velmaro::JuceVelmaroLib
{
namespace
{
using DeclarativeUI::SmartComponent;
constexpr const char* kSCListCategory = "gui";
// Share of the item count a page key moves, rounded up: 25 items move 3, 5 items move 1.
constexpr float kSCListPageFraction = 0.1f;

int SCListBottomOf(const juce::Component& inComponent)
{
    return inComponent.getY() + inComponent.getHeight();
}
} // namespace

// The list takes keyboard focus so the arrow and page keys reach keyPressed; both signals are
// registered by name with a string-and-int signature.
SCList::SCList(const std::string& inName) : SmartComponent(inName), ISmartComponentListener(inName + "_Listener")
{
    setWantsKeyboardFocus(true);
    RegisterSignal("SCList_LastActive", DeclarativeUI::kSignalStringInt, &mLastActive);
    RegisterSignal("SCList_CleanItem", DeclarativeUI::kSignalStringInt, &mCleanItem);
}

// Clear retires the owned items and posts their deletion, but the posted callback finds no list
// once this one is gone, so the retired items are deleted here instead.
SCList::~SCList()
{
    Clear();
    mRetired.clear();
}

SCList* SCList::Create(const xml_tools::Node* inNode, const std::string& inTitle)
{
    // Held in a unique_ptr until returned, so a throwing boolean attribute does not leak the list.
    auto list = std::make_unique<SCList>(inTitle);
    const xml_tools::Attribute* fit = inNode->first_attribute("fit-on-child-resize");
    if (fit != nullptr)
        list->SetFitOnChildResize(xml_tools::GetBoolAttribute(fit, inTitle));
    return list.release();
}

void SCList::UpdateAfterChildrenLoading()
{
    const std::string name = getName().toStdString();
    // Numbering starts at 1 and stops at the first missing name: with _Item_1, _Item_2 and _Item_4
    // only the first two are taken. These items are not owned and keep the bounds the skin gave
    // them.
    for (int n = 1;; ++n)
    {
        SmartComponent* item = FindChild(name + "_Item_" + std::to_string(n), false);
        if (item == nullptr)
            break;
        mItems.push_back(Item{item, false});
        item->AddListeners(this);
        if (SmartComponent* clean = GetCleanButton(item))
            clean->AddListeners(this);
    }
}

SmartComponent* SCList::GetCleanButton(SmartComponent* inComponent) const
{
    if (inComponent == nullptr)
        return nullptr;
    return inComponent->FindChild(inComponent->getName().toStdString() + "_Clean", false);
}

SmartComponent* SCList::GetItem(int inIndex) const
{
    if (inIndex < 0 || inIndex >= GetItemCount())
        return nullptr;
    return mItems[static_cast<std::size_t>(inIndex)].mComponent;
}

void SCList::AddItem(SmartComponent* inComponent)
{
    if (inComponent == nullptr)
    {
        CLog::Log(kSCListCategory, CLog::kWarning, "Attemp to insert a nullptr in SCList ", GetName());
        return;
    }
    // The new item starts at the bottom of the last one, or at y 0 in an empty list: after an item
    // at y 40 with height 20 it goes to y 60. The list grows to the new bottom but never shrinks
    // here.
    const int y = mItems.empty() ? 0 : SCListBottomOf(*mItems.back().mComponent);
    inComponent->setBounds(0, y, getWidth(), inComponent->getHeight());
    addAndMakeVisible(inComponent);
    mItems.push_back(Item{inComponent, true});
    inComponent->AddListeners(this);
    const int bottom = SCListBottomOf(*inComponent);
    if (getHeight() < bottom)
        setSize(getWidth(), bottom);
}

// Detaches the item and its clean button from this listener and from the list; a skin item is only
// detached, an owned one is also retired for deletion.
void SCList::Release(const Item& inItem)
{
    SmartComponent* component = inItem.mComponent;
    if (component == nullptr)
        return;
    component->RemoveListeners(this);
    removeChildComponent(component);
    if (SmartComponent* clean = GetCleanButton(component))
        clean->RemoveListeners(this);
    if (inItem.mOwned)
    {
        // The component's own mouse handler may be what led here: it goes once that event is over.
        mRetired.emplace_back(component);
        PostRetiredDeletion();
    }
}

// At most one deletion is posted at a time; the flag is reset when the callback runs, or stays
// false if posting fails, so a later release posts again. The safe pointer makes the callback do
// nothing once the list is gone.
void SCList::PostRetiredDeletion()
{
    if (mRetiredDeletionPosted)
        return;
    juce::Component::SafePointer<SCList> self(this);
    mRetiredDeletionPosted = juce::MessageManager::callAsync([self] {
        if (SCList* list = self.getComponent())
        {
            list->mRetiredDeletionPosted = false;
            // Taken out first: deleting an item may run code that retires more.
            auto retired = std::move(list->mRetired);
            // The moved-from vector is emptied to a known state; the taken items are deleted when
            // the local vector goes at the end of the block.
            list->mRetired.clear();
        }
    });
}

void SCList::Clear()
{
    // Taken out first: a listener told of the removal cannot walk a half-emptied list.
    const std::vector<Item> items = std::move(mItems);
    mItems.clear();
    for (const Item& item : items)
        Release(item);
}

// Removes up to inCount items from the end, fewer if the list runs out; with inResize the height
// becomes the bottom of the new last item, or 0 when none is left.
void SCList::RemoveLastItems(bool inResize, int inCount)
{
    for (int i = 0; i < inCount && !mItems.empty(); ++i)
    {
        const Item item = mItems.back();
        mItems.pop_back();
        Release(item);
    }
    if (inResize)
        setSize(getWidth(),
                mItems.empty() || mItems.back().mComponent == nullptr ? 0 : SCListBottomOf(*mItems.back().mComponent));
}

void SCList::SetItemVisible(SmartComponent* inComponent, bool inVisible)
{
    for (const Item& item : mItems)
        if (item.mComponent == inComponent && item.mComponent != nullptr)
            item.mComponent->setVisible(inVisible);
}

// mReorganizing keeps the moves below from re-entering through childBoundsChanged. With item 0 at
// y 0 and 30 high and item 1 20 high, index 1 moves item 1 to y 30 and makes the list 50 high. An
// index more than one past the last item logs an error and changes nothing; an index equal to the
// count only refits the height.
void SCList::ReorganizeToFit(int inIndex)
{
    if (mReorganizing || inIndex < 0)
        return;
    mReorganizing = true;
    int y = 0;
    if (inIndex > 0)
    {
        const std::size_t previous = static_cast<std::size_t>(inIndex) - 1;
        if (previous >= mItems.size() || mItems[previous].mComponent == nullptr)
        {
            CLog::Log(kSCListCategory, CLog::kError, "SCList: ReorganizeToFit called with invalid index ", inIndex,
                      " (size = ", mItems.size(), ")");
            mReorganizing = false;
            return;
        }
        y = SCListBottomOf(*mItems[previous].mComponent);
    }
    for (std::size_t i = static_cast<std::size_t>(inIndex); i < mItems.size(); ++i)
    {
        SmartComponent* component = mItems[i].mComponent;
        if (component == nullptr)
            continue;
        if (component->getY() != y)
            component->setTopLeftPosition(component->getX(), y);
        y = SCListBottomOf(*component);
    }
    setSize(getWidth(), y);
    mReorganizing = false;
}

// Only with fit-on-child-resize and only for a smart component held in the list is the layout
// redone from that item on; bounds changes made by ReorganizeToFit itself are ignored.
void SCList::childBoundsChanged(juce::Component* inChild)
{
    if (!mFitOnChildResize || mReorganizing || dynamic_cast<SmartComponent*>(inChild) == nullptr)
        return;
    const auto found = std::find_if(mItems.begin(), mItems.end(),
                                    [inChild](const Item& inItem) { return inItem.mComponent == inChild; });
    if (found != mItems.end())
        ReorganizeToFit(static_cast<int>(found - mItems.begin()));
}

// Checked in this order, so with both up and page down held, up wins.
SCList::MoveKey SCList::HeldKey()
{
    if (juce::KeyPress::isKeyCurrentlyDown(juce::KeyPress::upKey))
        return MoveKey::kUp;
    if (juce::KeyPress::isKeyCurrentlyDown(juce::KeyPress::downKey))
        return MoveKey::kDown;
    if (juce::KeyPress::isKeyCurrentlyDown(juce::KeyPress::pageUpKey))
        return MoveKey::kPageUp;
    if (juce::KeyPress::isKeyCurrentlyDown(juce::KeyPress::pageDownKey))
        return MoveKey::kPageDown;
    return MoveKey::kNone;
}

// Every key press is swallowed, even one that moves nothing.
bool SCList::keyPressed(const juce::KeyPress& /*inKey*/)
{
    MoveByKey(HeldKey());
    return true;
}

// Up and Down move by one, the page keys by step, clamped to the first and last item; from the
// starting index -1 in a non-empty list, Up and Down both land on 0.
void SCList::MoveByKey(MoveKey inKey)
{
    const int count = GetItemCount();
    const int step = static_cast<int>(std::ceil(static_cast<float>(count) * kSCListPageFraction));
    const std::string name = getName().toStdString();
    switch (inKey)
    {
    case MoveKey::kUp:
        mCurrentIndex = std::max(mCurrentIndex - 1, 0);
        CLog::Log(kSCListCategory, CLog::kNotice, "Upkey pressed on SCList ", name, ", current idx = ", mCurrentIndex);
        mLastActive(name, mCurrentIndex);
        break;
    case MoveKey::kDown:
        mCurrentIndex = std::min(mCurrentIndex + 1, count - 1);
        mLastActive(name, mCurrentIndex);
        CLog::Log(kSCListCategory, CLog::kNotice, "Downkey pressed on SCList ", name,
                  ", current idx = ", mCurrentIndex);
        break;
    case MoveKey::kPageUp:
        mCurrentIndex = std::max(mCurrentIndex - step, 0);
        CLog::Log(kSCListCategory, CLog::kNotice, "pageUpKey pressed on SCList ", name,
                  ", current idx = ", mCurrentIndex);
        mLastActive(name, mCurrentIndex);
        break;
    case MoveKey::kPageDown:
        mCurrentIndex = std::min(mCurrentIndex + step, count - 1);
        mLastActive(name, mCurrentIndex);
        CLog::Log(kSCListCategory, CLog::kNotice, "pageDownKey pressed on SCList ", name,
                  ", current idx = ", mCurrentIndex);
        break;
    case MoveKey::kNone:
        break;
    }
}

void SCList::SetCurrentIndex(int inIndex)
{
    if (mItems.empty())
        return;
    mCurrentIndex = std::clamp(inIndex, 0, GetItemCount() - 1);
}

// The clean button is tested before the item, so a click on it emits only SCList_CleanItem. For a
// click on an item the index is stored after SCList_LastActive is emitted, so a slot reading
// GetCurrentIndex still sees the previous index.
void SCList::onSmartComponentClicked(SmartComponent* inComponent, const juce::MouseEvent& /*inEvent*/)
{
    // The matches first, the signals after the walk: a slot may change the list.
    std::vector<int> cleaned;
    std::vector<int> clicked;
    for (std::size_t i = 0; i < mItems.size(); ++i)
    {
        SmartComponent* item = mItems[i].mComponent;
        if (item == nullptr)
            continue;
        if (GetCleanButton(item) == inComponent)
            cleaned.push_back(static_cast<int>(i));
        else if (item == inComponent)
            clicked.push_back(static_cast<int>(i));
    }
    const std::string name = getName().toStdString();
    for (const int index : cleaned)
        mCleanItem(name, index);
    for (const int index : clicked)
    {
        mLastActive(name, index);
        mCurrentIndex = index;
    }
}
} // namespace Velmaro::JuceVelmaroLib
