#pragma once

// Shared by the stand-in widget tests: synthetic mouse events and a listener that records what it hears.

#include <cstdint>
#include <string>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "jucevelmarolib/src/DeclarativeUI/ISmartComponentListener.h"
#include "jucevelmarolib/src/DeclarativeUI/SmartComponent.h"
#include "jucevelmarolib/src/DeclarativeUI/UIBuilder.h"

namespace lumbra_test
{
// A left-button event at (x, y) of the component; a drag gives where the press was.
inline juce::MouseEvent MouseAt(juce::Component& inComponent, float inX, float inY, float inDownX = -1.0f,
                                float inDownY = -1.0f)
{
    const juce::Point<float> position(inX, inY);
    const juce::Point<float> down = inDownX < 0.0f ? position : juce::Point<float>(inDownX, inDownY);
    const juce::Time now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), position,
                            juce::ModifierKeys(juce::ModifierKeys::leftButtonModifier),
                            juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                            juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                            juce::MouseInputSource::defaultTiltY, &inComponent, &inComponent, now, down, now, 1,
                            down != position);
}

// Records "<event> <component name>" for every call.
class RecordingListener : public Velmaro::JuceVelmaroLib::DeclarativeUI::ISmartComponentListener
{
public:
    using SmartComponent = Velmaro::JuceVelmaroLib::DeclarativeUI::SmartComponent;

    explicit RecordingListener(const std::string& inName = "recorder") : ISmartComponentListener(inName) {}

    void onSmartComponentClicked(SmartComponent* inComponent, const juce::MouseEvent& /*inEvent*/) override
    {
        Record("clicked", inComponent);
    }
    void onSmartComponentMouseUp(SmartComponent* inComponent, const juce::MouseEvent& /*inEvent*/) override
    {
        Record("up", inComponent);
    }
    void onSmartComponentStateChanged(SmartComponent* inComponent) override { Record("state", inComponent); }

    std::vector<std::string> mEvents;

private:
    void Record(const char* inEvent, SmartComponent* inComponent)
    {
        mEvents.push_back(std::string(inEvent) + " " + inComponent->getName().toStdString());
    }
};
// A builder that binds no parameter: for skins of widgets that need none.
class NoParameterBuilder : public Velmaro::JuceVelmaroLib::DeclarativeUI::UIBuilder
{
public:
    explicit NoParameterBuilder(juce::Component* inRoot) : UIBuilder(nullptr, inRoot) {}
    Velmaro::JuceVelmaroLib::IParameterController*
    CreateParameterController(std::uint32_t /*inParamId*/, juce::Component* /*inOwner*/,
                              Velmaro::JuceVelmaroLib::DeclarativeUI::IViewControlled* /*inWidget*/) override
    {
        return nullptr;
    }
};
} // namespace lumbra_test
