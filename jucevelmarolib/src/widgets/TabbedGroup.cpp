/*
 * Implements tab groups. Each pair holds a button and a page; activating an index switches that
 * button on, opens its page, closes the other pairs and emits SwitchVisible with the index. Button
 * clicks, or mouse entry when select-on-entry is set, reach the group as a listener and go through
 * ActivatePageOfButton, while skin slots reach SetActive, HidePage and AllVisible. A single pair
 * acts as a two-state switch between its page and the off page. The controlled group maps a pair
 * index onto a list parameter's normalized value and reads the index back from that parameter.
 */
#include "jucevelmarolib/src/widgets/TabbedGroup.h"

#include <algorithm>
#include <exception>

#include "jucevelmarolib/src/DeclarativeUI/SmartComponent.h"
#include "jucevelmarolib/src/widgets/Button.h"
#include "log/CException.h"
#include "log/CLog.h"

namespace Velmaro::JuceVelmaroLib
{
using DeclarativeUI::SmartComponent;

namespace
{
// Slots and listener calls run inside a widget's event or a signal's emission: an error stops here, logged.
template <typename Call>
void Guarded(const std::string& inGroup, Call&& inCall)
{
    try
    {
        inCall();
    }
    catch (const std::exception& inError)
    {
        // Only std::exception is caught here; a thrown object of any other type leaves the slot or
        // listener call.
        CLog::Log("gui", CLog::kError, "Tabbed group ", inGroup, ": ", inError.what());
    }
}
// A page slot reached again while one of the group's page slots runs is ignored: a skin that connects a
// button's toggle signal back to its own group would otherwise recurse until the stack overflows.
template <typename Call>
void GuardedSlot(const std::string& inGroup, bool& ioBusy, Call&& inCall)
{
    if (ioBusy)
    {
        CLog::Log("gui", CLog::kWarning, "Tabbed group ", inGroup,
                  ": page change asked from inside a page change, ignored");
        return;
    }
    // The flag is cleared by a destructor, so it drops back to false even when an exception of
    // another type leaves Guarded.
    struct Busy
    {
        bool& mFlag;
        ~Busy() { mFlag = false; }
    } busy{ioBusy};
    ioBusy = true;
    Guarded(inGroup, std::forward<Call>(inCall));
}
} // namespace

TabbedGroup::TabbedGroup(const std::string& inName, bool inSelectOnMouseEntry)
    : ISmartComponentListener(inName), mSelectOnMouseEntry(inSelectOnMouseEntry)
{
    RegisterSignal("SwitchVisible", DeclarativeUI::kSignalInt, &mSwitchVisible);
    RegisterSlot("AllVisible", DeclarativeUI::kSignalVoid, DeclarativeUI::SlotVoid([this] { AllVisible(); }));
    // SetActive is virtual, so in a TabbedGroupControlled this slot runs the override, which
    // ignores the index.
    RegisterSlot("SetActive", DeclarativeUI::kSignalInt, DeclarativeUI::SlotInt([this](int inIndex) {
                     GuardedSlot(GetName(), mInSlot, [&] { SetActive(inIndex); });
                 }));
}

TabbedGroup::~TabbedGroup()
{
    Detach();
}

void TabbedGroup::Detach()
{
    for (const Connection& connection : mConnections)
        if (connection.mButton != nullptr)
            connection.mButton->RemoveListeners(this);
}

void TabbedGroup::AddConnection(Button* inButton, SmartComponent* inPage, SmartComponent* inOffPage)
{
    // The index is the pair's position before the push, so the first pair is 0 and its slots are
    // named HidePage_0 and SetActivePage_0.
    const int index = static_cast<int>(mConnections.size());
    mConnections.push_back({inButton, inPage});
    RegisterSlot("HidePage_" + std::to_string(index), DeclarativeUI::kSignalVoid,
                 DeclarativeUI::SlotVoid([this, index] { HidePage(index); }));
    RegisterSlot(
        "SetActivePage_" + std::to_string(index), DeclarativeUI::kSignalVoid,
        DeclarativeUI::SlotVoid([this, index] { GuardedSlot(GetName(), mInSlot, [&] { SetActive(index); }); }));
    if (inButton != nullptr)
    {
        inButton->AddListeners(this);
        inButton->SetToggleState(index == 0);
    }
    if (inPage != nullptr)
        inPage->OpenOrClose(index == 0 ? 1 : 0);
    // The check runs after the pair, its slots and the listener are registered, so a throw leaves
    // the new pair in place. An off page given with the first pair makes every later call throw;
    // an off page given on a later call is accepted while none is stored.
    if (mOffPage != nullptr)
        throw CException(
            "Cannot add another connection when using a tabbed group controlled by one toggle for component " +
                GetName(),
            __FILE__, __LINE__);
    mOffPage = inOffPage;
}

void TabbedGroup::SetActive(int inIndex)
{
    ActivateIndex(inIndex);
}

void TabbedGroup::ActivateIndex(int inIndex)
{
    // With a single pair the index only chooses on or off: 1 or more turns it on, 0 or a negative
    // index turns it off, and nothing throws.
    if (mConnections.size() == 1)
    {
        SetSingleToggle(inIndex > 0);
        return;
    }
    // A bad index throws before any button or page is touched.
    if (inIndex < 0 || static_cast<std::size_t>(inIndex) >= mConnections.size())
        throw CException("Idx " + std::to_string(inIndex) + " not valid for tabbed button group " + GetName(), __FILE__,
                         __LINE__);
    for (std::size_t i = 0; i < mConnections.size(); ++i)
    {
        const bool active = static_cast<int>(i) == inIndex;
        if (mConnections[i].mButton != nullptr)
            mConnections[i].mButton->SetToggleState(active);
        if (mConnections[i].mPage != nullptr)
            mConnections[i].mPage->OpenOrClose(active ? 1 : 0);
        // The signal fires once, after the active pair is updated but before later pairs in the
        // loop are closed.
        if (active)
            mSwitchVisible(inIndex);
    }
}

void TabbedGroup::SetSingleToggle(bool inOn)
{
    if (mConnections.empty())
        return;
    // The off page is shown exactly when the pair is off, the inverse of the pair's own page.
    if (mOffPage != nullptr)
        mOffPage->OpenOrClose(inOn ? 0 : 1);
    if (mConnections.front().mButton != nullptr)
        mConnections.front().mButton->SetToggleState(inOn);
    if (mConnections.front().mPage != nullptr)
        mConnections.front().mPage->OpenOrClose(inOn ? 1 : 0);
}

void TabbedGroup::ActivatePageOfButton(SmartComponent* inComponent)
{
    if (mConnections.size() == 1)
    {
        // The button has already toggled itself.
        const Button* button = mConnections.front().mButton;
        // A null button counts as off, so the off page is shown.
        SetSingleToggle(button != nullptr && button->GetToggleState());
        return;
    }
    for (std::size_t i = 0; i < mConnections.size(); ++i)
        if (mConnections[i].mButton != nullptr && mConnections[i].mButton == inComponent)
            ActivateIndex(static_cast<int>(i));
}

void TabbedGroup::ActivateComponentPage(SmartComponent* inPage)
{
    if (mConnections.size() == 1)
    {
        // Any page other than the stored off page turns the single pair on, including a page that
        // belongs to no pair.
        SetSingleToggle(inPage != mOffPage);
        return;
    }
    for (std::size_t i = 0; i < mConnections.size(); ++i)
        if (mConnections[i].mPage != nullptr && mConnections[i].mPage == inPage)
            SetActive(static_cast<int>(i));
}

void TabbedGroup::HidePage(int inIndex)
{
    // Unlike SetActive, a bad index here is logged and ignored instead of thrown.
    if (inIndex < 0 || static_cast<std::size_t>(inIndex) >= mConnections.size())
    {
        CLog::Log("gui", CLog::kError, "Inavlid index for TabbedGroup::HidePage ", CLogNamed<int>{"inIdx", inIndex},
                  CLogNamed<std::string>{"mName", GetName()});
        return;
    }
    const Connection& connection = mConnections[static_cast<std::size_t>(inIndex)];
    if (connection.mButton != nullptr)
        connection.mButton->Close({});
    if (connection.mPage != nullptr)
        connection.mPage->Close({});
}

void TabbedGroup::AllVisible()
{
    for (const Connection& connection : mConnections)
    {
        if (connection.mButton != nullptr)
            connection.mButton->Open({});
        if (connection.mPage != nullptr)
            connection.mPage->Open({});
    }
}

void TabbedGroup::onSmartComponentClicked(SmartComponent* inComponent, const juce::MouseEvent& /*inEvent*/)
{
    if (!mSelectOnMouseEntry)
        Guarded(GetName(), [&] { ActivatePageOfButton(inComponent); });
}

void TabbedGroup::onSmartComponentMouseEnter(SmartComponent* inComponent, const juce::MouseEvent& /*inEvent*/)
{
    if (mSelectOnMouseEntry)
        Guarded(GetName(), [&] { ActivatePageOfButton(inComponent); });
}

void TabbedGroup::onSmartComponentDeleted(SmartComponent* inComponent)
{
    // The group stops working; the other buttons must not keep a listener that may go before them.
    for (const Connection& connection : mConnections)
        if (connection.mButton != nullptr && connection.mButton != inComponent)
            connection.mButton->RemoveListeners(this);
    // Once cleared, SetSingleToggle returns at once and ActivateIndex throws for any index,
    // because no pair remains.
    mConnections.clear();
    mOffPage = nullptr;
}

TabbedGroupControlled::TabbedGroupControlled(const std::string& inName, bool inSelectOnMouseEntry,
                                             DeclarativeUI::IParameterControllerGenerator* inGenerator,
                                             std::uint32_t inParamId)
    : TabbedGroup(inName, inSelectOnMouseEntry), IViewControlled(inGenerator, inParamId, nullptr)
{
    // This shares mInSlot with the other page slots, so it is refused while any of them runs.
    RegisterSlot("ActivateParameter", DeclarativeUI::kSignalInt, DeclarativeUI::SlotInt([this](int inIndex) {
                     GuardedSlot(GetName(), mInSlot, [&] { ActivateParameter(inIndex); });
                 }));
}

TabbedGroupControlled::~TabbedGroupControlled() = default;

IParameterController* TabbedGroupControlled::Controller()
{
    // Only the first parameter id is used; its controller backs both the reads and the writes.
    return GetParamId(GetParamIdByIndex(0));
}

void TabbedGroupControlled::WriteParameter(float inValue)
{
    IParameterController* controller = Controller();
    // Begin, set and end make each write a complete edit of its own. The value is clamped to 0..1
    // so that a ratio past the last item stays in range.
    controller->BeginEdit();
    controller->SetValue(std::clamp(inValue, 0.0f, 1.0f), true);
    controller->EndEdit();
}

int TabbedGroupControlled::GetIndexFromParameter()
{
    IParameterController* controller = Controller();
    const int count = controller->GetItemCount();
    float value = controller->GetValue();
    if (count < 1)
        return 0;
    // For example, with 3 items a value of 0.5 gives 1.5, which truncates to index 1, and a value
    // of 1.0 gives 3, which the min caps at 2.
    value = value >= 0.0f ? std::min(value, 1.0f) : 0.0f;
    return std::min(static_cast<int>(static_cast<float>(count) * value), count - 1);
}

void TabbedGroupControlled::UpdateView(std::uint32_t /*inParamId*/)
{
    // Called by the parameter's controller: a value without a page is logged, never thrown at it.
    Guarded(GetName(), [&] { ActivateIndex(GetIndexFromParameter()); });
}

// The requested index is replaced by the one the parameter's current value gives.
void TabbedGroupControlled::SetActive(int /*inIndex*/)
{
    ActivateIndex(GetIndexFromParameter());
}

void TabbedGroupControlled::ActivatePageOfButton(SmartComponent* inComponent)
{
    // The base call updates the toggles and pages first, then the new toggle states are read back
    // into the parameter.
    TabbedGroup::ActivatePageOfButton(inComponent);
    const std::vector<Connection>& connections = GetConnections();
    if (connections.size() == 1)
    {
        if (connections.front().mButton != nullptr)
            WriteParameter(connections.front().mButton->GetToggleState() ? 1.0f : 0.0f);
        return;
    }
    const int count = Controller()->GetItemCount();
    for (std::size_t i = 0; i < connections.size(); ++i)
        if (connections[i].mButton != nullptr && connections[i].mButton->GetToggleState())
            WriteParameter(count > 1 ? static_cast<float>(i) / static_cast<float>(count - 1) : 0.0f);
}

void TabbedGroupControlled::ActivateParameter(int inIndex)
{
    // An index without a pair is refused before it writes a value that shows no page.
    const std::size_t pairs = GetConnections().size();
    // A single pair accepts any index. With 2 items, index 1 writes 1.0, and index 5 computes 5.0,
    // which WriteParameter clamps to 1.
    if (pairs != 1 && (inIndex < 0 || static_cast<std::size_t>(inIndex) >= pairs))
        throw CException("Idx " + std::to_string(inIndex) + " not valid for tabbed button group " + GetName(), __FILE__,
                         __LINE__);
    const int count = Controller()->GetItemCount();
    // The parameter is written before the pages change.
    WriteParameter(count > 1 ? static_cast<float>(inIndex) / static_cast<float>(count - 1) : 0.0f);
    ActivateIndex(inIndex);
}

void TabbedGroupControlled::InitAfterAllGUILoaded()
{
    // Only the signal fires here; the toggles and pages keep the states AddConnection gave them
    // until an UpdateView.
    mSwitchVisible(GetIndexFromParameter());
}

void TabbedGroupControlled::CheckParameter()
{
    const std::size_t pairs = GetConnections().size();
    const int count = Controller()->GetItemCount();
    // A negative item count is taken as 0. For example, 3 pairs with 4 items throws, and a group
    // without pairs passes both checks.
    if (pairs > 1 && static_cast<std::size_t>(std::max(count, 0)) != pairs)
        throw CException("There is no as many parameter id as buttons in the radio button comp: " +
                             std::to_string(pairs) + " param: " + std::to_string(count),
                         __FILE__, __LINE__);
    if (pairs == 1 && count != 2)
        throw CException("Parameter used for tabbed group with 2 elements should have 2 items instead of " +
                             std::to_string(count),
                         __FILE__, __LINE__);
}
} // namespace Velmaro::JuceVelmaroLib
