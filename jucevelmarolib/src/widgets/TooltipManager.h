#pragma once

#include <map>
#include <memory>
#include <string>

#include <juce_events/juce_events.h>

#include "jucevelmarolib/src/DeclarativeUI/ISmartComponentListener.h"
#include "jucevelmarolib/src/DeclarativeUI/IViewControlled.h"
#include "jucevelmarolib/src/DeclarativeUI/SmartComponent.h"
#include "jucevelmarolib/src/widgets/Tooltip.h"

namespace Velmaro::JuceVelmaroLib
{
// Decides when a tooltip bubble shows, what it says and when it goes, for the components recorded with it:
// 500 ms after the pointer enters, refreshed every 50 ms, hidden 50 ms after it leaves and 500 ms after a
// release.
template <typename T>
class TooltipManager : public juce::Timer, public DeclarativeUI::ISmartComponentListener
{
public:
    explicit TooltipManager(Tooltip* inBubble);
    ~TooltipManager() override;
    TooltipManager(const TooltipManager&) = delete;
    TooltipManager& operator=(const TooltipManager&) = delete;

    void timerCallback() override;
    virtual void ShowTooltip(T* inObject, DeclarativeUI::SmartComponent* inComponent) = 0;

    // Starts watching the component; a component is recorded once.
    void RecordComponent(DeclarativeUI::SmartComponent* inComponent, T* inObject);
    // Stops watching the component (nothing for one never recorded).
    void ForgetComponent(DeclarativeUI::SmartComponent* inComponent);
    // Stops the timer, schedules the hide and forgets the current component.
    void HideTooltip(std::uint32_t inDelayMs);

    void onSmartComponentClicked(DeclarativeUI::SmartComponent* inComponent, const juce::MouseEvent& inEvent) override;
    void onSmartComponentMouseEnter(DeclarativeUI::SmartComponent* inComponent,
                                    const juce::MouseEvent& inEvent) override;
    void onSmartComponentMouseExit(DeclarativeUI::SmartComponent* inComponent,
                                   const juce::MouseEvent& inEvent) override;
    void onSmartComponentMouseUp(DeclarativeUI::SmartComponent* inComponent, const juce::MouseEvent& inEvent) override;
    void onSmartComponentMouseDrag(DeclarativeUI::SmartComponent* inComponent,
                                   const juce::MouseEvent& inEvent) override;
    void onSmartComponentDeleted(DeclarativeUI::SmartComponent* inComponent) override;

    Tooltip* GetBubble() const { return mBubble.get(); }
    DeclarativeUI::SmartComponent* GetCurrentComponent() const { return mCurrentComponent; }
    bool IsRecorded(DeclarativeUI::SmartComponent* inComponent) const { return mComponents.count(inComponent) != 0; }

protected:
    std::unique_ptr<Tooltip> mBubble;
    std::map<DeclarativeUI::SmartComponent*, T*> mComponents;
    DeclarativeUI::SmartComponent* mCurrentComponent = nullptr;

private:
    // When the pointer's stay is long enough to show the bubble (Tooltip::Clock), 0 once it shows. The
    // framework's timer thread may fire early after a sleep of its own, so the wait is checked here too.
    std::uint32_t mShowAt = 0;
};

class TextTooltipManager : public TooltipManager<DeclarativeUI::SmartComponent>
{
public:
    explicit TextTooltipManager(Tooltip* inBubble) : TooltipManager(inBubble) {}
    void ShowTooltip(DeclarativeUI::SmartComponent* inObject, DeclarativeUI::SmartComponent* inComponent) override;
};

class ParamTooltipManager : public TooltipManager<DeclarativeUI::IViewControlled>
{
public:
    explicit ParamTooltipManager(ParamTooltip* inBubble) : TooltipManager(inBubble) {}
    void ShowTooltip(DeclarativeUI::IViewControlled* inObject, DeclarativeUI::SmartComponent* inComponent) override;
};

extern template class TooltipManager<DeclarativeUI::SmartComponent>;
extern template class TooltipManager<DeclarativeUI::IViewControlled>;
} // namespace Velmaro::JuceVelmaroLib
