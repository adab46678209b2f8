#pragma once

// Parameters behind slider tests and benchmarks: what a widget parameter controller does for a slider (a
// notifying set runs the widget's UpdateView at once), with the reset flag, the MIDI-learn answers and an
// optional journal of the calls.

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "jucevelmarolib/src/DeclarativeUI/IParameterController.h"
#include "jucevelmarolib/src/DeclarativeUI/IParameterControllerGenerator.h"
#include "jucevelmarolib/src/DeclarativeUI/IViewControlled.h"

namespace lumbra_test
{
struct SliderParameter
{
    std::string mName;
    std::vector<std::string> mItems;
    std::string mUnit;
    float mValue = 0.0f;
    float mResetValue = 0.0f;
    bool mResetable = true;
    // While set, a press goes to MIDI learn, and the overlay paints in this colour when it is not transparent.
    bool mLearnTakesPress = false;
    juce::Colour mOverlay;
};

// What every controller of one generator shares: the parameters by id and the calls made ("begin 10",
// "set 10 0.5 notify", "end 10", "learn 10 popup").
struct SliderParameters
{
    std::map<std::uint32_t, SliderParameter> mParameters;
    std::vector<std::string> mCalls;
    bool mJournal = true;
};

class SliderController : public Velmaro::JuceVelmaroLib::IParameterController
{
public:
    SliderController(std::uint32_t inId, Velmaro::JuceVelmaroLib::DeclarativeUI::IViewControlled* inWidget,
                     std::shared_ptr<SliderParameters> inShared)
        : mId(inId), mWidget(inWidget), mShared(std::move(inShared))
    {
    }

    float GetValue() override { return Parameter().mValue; }
    std::string GetDataValue() override { return {}; }
    bool IsValid() override { return true; }
    bool IsList() override { return !Parameter().mItems.empty(); }
    int GetItemCount() override { return static_cast<int>(Parameter().mItems.size()); }
    bool IsResetable() override { return Parameter().mResetable; }
    float GetResetValue() override { return Parameter().mResetValue; }
    std::string GetName() override { return Parameter().mName; }
    std::string GetValueText() override { return {}; }
    std::string GetUnitName() override { return Parameter().mUnit; }
    std::vector<std::string> GetItems() override { return Parameter().mItems; }
    Velmaro::MappingTools::Mapping GetMapping() override { return {}; }
    bool IsData() override { return false; }
    int GetDataSize() override { return 0; }
    bool BeginEdit() override
    {
        Record("begin " + std::to_string(mId));
        return true;
    }
    bool EndEdit() override
    {
        Record("end " + std::to_string(mId));
        return true;
    }
    bool SelectForMidiLearn(bool inPopup) override
    {
        Record("learn " + std::to_string(mId) + (inPopup ? " popup" : ""));
        return Parameter().mLearnTakesPress;
    }
    bool PaintMidiLearn(juce::Graphics& ioGraphics) override
    {
        if (Parameter().mOverlay.isTransparent())
            return false;
        ioGraphics.setColour(Parameter().mOverlay);
        return true;
    }
    void SetValue(float inValue, bool inNotify) override
    {
        if (mShared->mJournal)
        {
            char value[32];
            std::snprintf(value, sizeof(value), "%g", static_cast<double>(inValue));
            Record("set " + std::to_string(mId) + " " + value + (inNotify ? " notify" : ""));
        }
        Parameter().mValue = inValue;
        if (inNotify && mWidget != nullptr)
            mWidget->UpdateView(mId);
    }
    void SetDataValue(const std::string& /*inData*/, int /*inFlags*/) override {}

private:
    SliderParameter& Parameter() { return mShared->mParameters[mId]; }
    void Record(std::string inCall)
    {
        if (mShared->mJournal)
            mShared->mCalls.push_back(std::move(inCall));
    }

    std::uint32_t mId;
    Velmaro::JuceVelmaroLib::DeclarativeUI::IViewControlled* mWidget;
    std::shared_ptr<SliderParameters> mShared;
};

class SliderControllerGenerator : public Velmaro::JuceVelmaroLib::DeclarativeUI::IParameterControllerGenerator
{
public:
    explicit SliderControllerGenerator(std::map<std::uint32_t, SliderParameter> inParameters)
    {
        mShared->mParameters = std::move(inParameters);
    }

    Velmaro::JuceVelmaroLib::IParameterController*
    CreateParameterController(std::uint32_t inParamId, juce::Component* /*inOwner*/,
                              Velmaro::JuceVelmaroLib::DeclarativeUI::IViewControlled* inWidget) override
    {
        return new SliderController(inParamId, inWidget, mShared);
    }

    SliderParameter& Parameter(std::uint32_t inId) { return mShared->mParameters[inId]; }
    std::vector<std::string>& Calls() { return mShared->mCalls; }
    void SetJournal(bool inOn) { mShared->mJournal = inOn; }

private:
    std::shared_ptr<SliderParameters> mShared = std::make_shared<SliderParameters>();
};

// A mouse event at (x, y) of the component with the buttons and keys given; a drag gives where the press was.
inline juce::MouseEvent SliderMouse(juce::Component& inComponent, float inX, float inY, int inModifiers,
                                    juce::Point<float> inDown, int inClicks = 1)
{
    const juce::Point<float> position(inX, inY);
    const juce::Time now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), position,
                            juce::ModifierKeys(inModifiers), juce::MouseInputSource::defaultPressure,
                            juce::MouseInputSource::defaultOrientation, juce::MouseInputSource::defaultRotation,
                            juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY, &inComponent,
                            &inComponent, now, inDown, now, inClicks, inDown != position);
}
} // namespace lumbra_test
