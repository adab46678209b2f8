/*
 * Implements the tooltip timing for the components recorded with the manager. RecordComponent maps
 * each component to the T object that supplies its text and makes the manager one of its
 * listeners. A mouse enter arms a show time on Tooltip::Clock and starts the timer; once that time
 * is reached, timerCallback calls the subclass ShowTooltip for the current component and keeps
 * doing so every 50 ms. A leave, a release, a click on a combo box, a deletion or ForgetComponent
 * all go through HideTooltip, which stops the timer and hands the fade delay to the bubble.
 * TextTooltipManager shows a component's own tooltip text, and ParamTooltipManager builds "name:
 * value" text from the widget's parameters.
 */
#include "jucevelmarolib/src/widgets/TooltipManager.h"

#include <algorithm>
#include <exception>
#include <vector>

#include "jucevelmarolib/src/widgets/Combobox.h"
#include "log/CLog.h"

namespace Velmaro::JuceVelmaroLib
{
namespace
{
// Used both as the first timer interval and, added to the clock, as mShowAt, so an early timer
// tick can be recognised and re-armed.
constexpr int kShowDelayMs = 500;
// After the first show, the text is rebuilt at this period, so a value that changes while the
// pointer stays or drags is shown.
constexpr int kRefreshMs = 50;
constexpr std::uint32_t kHideAfterLeaveMs = 50;
// A release keeps the bubble up ten times longer than a leave, so the value just set can still be
// read.
constexpr std::uint32_t kHideAfterReleaseMs = 500;

std::string NameOf(const DeclarativeUI::SmartComponent* inComponent)
{
    return inComponent->getName().toStdString();
}
} // namespace

template <typename T>
TooltipManager<T>::TooltipManager(Tooltip* inBubble) : ISmartComponentListener("Tooltip_Listener"), mBubble(inBubble)
{
}

template <typename T>
TooltipManager<T>::~TooltipManager()
{
    // Runs before the listeners are removed: it stops this manager's timer, so no tick reads the
    // map while it is emptied. The bubble gets its fade request, then is destroyed by reset.
    HideTooltip(kHideAfterLeaveMs);
    for (const auto& [component, object] : mComponents)
        component->RemoveListeners(this);
    mComponents.clear();
    mBubble.reset();
}

template <typename T>
void TooltipManager<T>::timerCallback()
{
    if (mShowAt != 0)
    {
        // Signed difference: the millisecond counter may wrap during the wait.
        const auto early = static_cast<std::int32_t>(mShowAt - Tooltip::Clock()());
        // Example: mShowAt 1000 and clock 980 give early 20, so the timer is re-armed for 20 ms.
        // If the clock wrapped, with mShowAt 3 and clock 5, 3 - 5 as unsigned is 0xFFFFFFFE, which
        // is -2 as a signed value, so the show goes ahead.
        if (early > 0)
        {
            startTimer(early);
            return;
        }
        // Zero marks the wait as done, so every later tick skips straight to the refresh.
        mShowAt = 0;
    }
    if (mCurrentComponent != nullptr)
    {
        const auto found = mComponents.find(mCurrentComponent);
        if (found == mComponents.end())
        {
            CLog::Log("gui", CLog::kError, "Component ", NameOf(mCurrentComponent),
                      " not found in map, should never happened");
        }
        else
        {
            // The text comes from the widget's parameters; a failing look-up must not leave the timer.
            try
            {
                // found->second is the object recorded for this component; the component itself is
                // passed on as the bubble's target.
                ShowTooltip(found->second, mCurrentComponent);
            }
            catch (const std::exception& e)
            {
                LOG_CATCH("gui", "TooltipManager::timerCallback", e);
            }
            catch (...)
            {
                LOG_CATCH_UNKNOWN("gui", "TooltipManager::timerCallback");
            }
        }
    }
    // Re-armed whether or not the show succeeded or threw. A running timer is restarted with the
    // new interval.
    startTimer(kRefreshMs);
}

template <typename T>
void TooltipManager<T>::RecordComponent(DeclarativeUI::SmartComponent* inComponent, T* inObject)
{
    if (inComponent == nullptr)
        return;
    // The duplicate is refused before AddListeners, so the manager is never added twice to one
    // component.
    if (mComponents.count(inComponent) != 0)
    {
        CLog::Log("gui", CLog::kError, "Component already recorded in tooltip manager", NameOf(inComponent));
        return;
    }
    inComponent->AddListeners(this);
    mComponents.emplace(inComponent, inObject);
}

template <typename T>
void TooltipManager<T>::ForgetComponent(DeclarativeUI::SmartComponent* inComponent)
{
    // erase returns the count removed; zero means the component was never recorded, so
    // RemoveListeners is not called on it.
    if (mComponents.erase(inComponent) == 0)
        return;
    inComponent->RemoveListeners(this);
    if (mCurrentComponent == inComponent)
        HideTooltip(kHideAfterLeaveMs);
}

template <typename T>
void TooltipManager<T>::HideTooltip(std::uint32_t inDelayMs)
{
    // The timer stops first, so a pending show cannot fire after the hide has been scheduled.
    stopTimer();
    mShowAt = 0;
    if (mBubble != nullptr)
        mBubble->HideAfter(inDelayMs);
    mCurrentComponent = nullptr;
}

template <typename T>
void TooltipManager<T>::onSmartComponentClicked(DeclarativeUI::SmartComponent* inComponent,
                                                const juce::MouseEvent& /*inEvent*/)
{
    // A combo box opens its popup on this click: the bubble must not cover it.
    if (dynamic_cast<Combobox*>(inComponent) == nullptr)
        return;
    // Clicks on any other widget leave the bubble where it is.
    HideTooltip(kHideAfterLeaveMs);
    if (mBubble != nullptr)
    {
        // The bubble goes away at once rather than after the 50 ms fade.
        mBubble->setVisible(false);
        mBubble->repaint();
    }
}

template <typename T>
void TooltipManager<T>::onSmartComponentMouseEnter(DeclarativeUI::SmartComponent* inComponent,
                                                   const juce::MouseEvent& /*inEvent*/)
{
    startTimer(kShowDelayMs);
    // The addition wraps as unsigned; a sum that lands exactly on 0 would read as "not waiting",
    // hence the bump to 1.
    mShowAt = Tooltip::Clock()() + kShowDelayMs;
    // 0 means "not waiting".
    if (mShowAt == 0)
        mShowAt = 1;
    mCurrentComponent = inComponent;
}

template <typename T>
void TooltipManager<T>::onSmartComponentMouseExit(DeclarativeUI::SmartComponent* /*inComponent*/,
                                                  const juce::MouseEvent& /*inEvent*/)
{
    HideTooltip(kHideAfterLeaveMs);
}

template <typename T>
void TooltipManager<T>::onSmartComponentMouseUp(DeclarativeUI::SmartComponent* /*inComponent*/,
                                                const juce::MouseEvent& /*inEvent*/)
{
    HideTooltip(kHideAfterReleaseMs);
}

template <typename T>
void TooltipManager<T>::onSmartComponentMouseDrag(DeclarativeUI::SmartComponent* inComponent,
                                                  const juce::MouseEvent& /*inEvent*/)
{
    // A drag never reschedules a pending show or refresh. After a press or release has stopped the
    // timer, a drag restarts the refresh at 50 ms; with mShowAt at 0, the next tick shows at once,
    // without the show delay.
    if (isTimerRunning())
        return;
    mCurrentComponent = inComponent;
    startTimer(kRefreshMs);
}

template <typename T>
void TooltipManager<T>::onSmartComponentDeleted(DeclarativeUI::SmartComponent* inComponent)
{
    // Unlike ForgetComponent, this does not call RemoveListeners on the component.
    HideTooltip(kHideAfterLeaveMs);
    mComponents.erase(inComponent);
}

void TextTooltipManager::ShowTooltip(DeclarativeUI::SmartComponent* inObject,
                                     DeclarativeUI::SmartComponent* inComponent)
{
    // The object can be null when RecordComponent was given a null one.
    if (mBubble == nullptr || inObject == nullptr)
        return;
    mBubble->ShowTooltip(inComponent, inObject->GetTooltipText());
}

void ParamTooltipManager::ShowTooltip(DeclarativeUI::IViewControlled* inObject,
                                      DeclarativeUI::SmartComponent* inComponent)
{
    auto* bubble = dynamic_cast<ParamTooltip*>(mBubble.get());
    // The constructor took a ParamTooltip, but mBubble stores a Tooltip; the cast recovers the
    // display-all flag. Each widget can also switch its tooltip off.
    if (bubble == nullptr || inObject == nullptr || !inObject->IsParamTooltipEnabled())
        return;

    std::string text;
    // A widget with exactly one parameter always gets the single form. Otherwise, with the flag
    // set, each pair becomes one line ending in "\n", for example "Cutoff: 1 kHz\nRes: 0.5\n".
    // When the name and text lists differ in length, the shorter one bounds the loop.
    if (bubble->GetDisplayAllNotified() && inObject->GetParamCount() != 1)
    {
        const std::vector<std::string> names = inObject->GetNotifiedNames();
        const std::vector<std::string> texts = inObject->GetNotifiedValueTexts();
        for (std::size_t i = 0; i < std::min(names.size(), texts.size()); ++i)
            text += names[i] + ": " + texts[i] + "\n";
    }
    else
    {
        // The parameter's display text: a list's item, else the widget's value with the parameter's unit.
        std::string value = inObject->GetParamId(0)->GetValueText();
        // Only trailing spaces are removed, for example "12 " becomes "12".
        while (!value.empty() && value.back() == ' ')
            value.pop_back();
        text = inObject->GetTooltipName(0) + ": " + value;
    }
    bubble->ShowTooltip(inComponent, text);
}

// These explicit instantiations match the extern template declarations in the header, so the
// template bodies are compiled only in this file.
template class TooltipManager<DeclarativeUI::SmartComponent>;
template class TooltipManager<DeclarativeUI::IViewControlled>;
} // namespace Velmaro::JuceVelmaroLib
