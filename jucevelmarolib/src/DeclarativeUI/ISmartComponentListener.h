#pragma once

#include <string>

namespace juce
{
class MouseEvent;
}

namespace Velmaro::JuceVelmaroLib::DeclarativeUI
{
class SmartComponent;

// Watches smart components without being one: skin actions, tooltip managers, toolbars, dialogs.
class ISmartComponentListener
{
public:
    explicit ISmartComponentListener(std::string inName) : mName(std::move(inName)) {}
    virtual ~ISmartComponentListener() = default;
    ISmartComponentListener(const ISmartComponentListener&) = delete;
    ISmartComponentListener& operator=(const ISmartComponentListener&) = delete;

    virtual void onSmartComponentClicked(SmartComponent* inComponent, const juce::MouseEvent& inEvent) = 0;
    virtual void onSmartComponentMouseEnter(SmartComponent* /*inComponent*/, const juce::MouseEvent& /*inEvent*/) {}
    virtual void onSmartComponentMouseExit(SmartComponent* /*inComponent*/, const juce::MouseEvent& /*inEvent*/) {}
    virtual void onSmartComponentMouseUp(SmartComponent* /*inComponent*/, const juce::MouseEvent& /*inEvent*/) {}
    virtual void onSmartComponentMouseDrag(SmartComponent* /*inComponent*/, const juce::MouseEvent& /*inEvent*/) {}
    // A button's toggle state changed.
    virtual void onSmartComponentStateChanged(SmartComponent* /*inComponent*/) {}
    // Whether the listener lets the component be shown or hidden.
    virtual bool onSmartComponentVisibilityChange(SmartComponent* /*inComponent*/, bool /*inShown*/) { return true; }
    // The component is being destroyed.
    virtual void onSmartComponentDeleted(SmartComponent* /*inComponent*/) {}
    // The skin build has ended.
    virtual void InitAfterAllGUILoaded() {}

    std::string GetName() const { return mName; }

private:
    std::string mName;
};
} // namespace Velmaro::JuceVelmaroLib::DeclarativeUI
