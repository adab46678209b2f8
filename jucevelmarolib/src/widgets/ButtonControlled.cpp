#include "jucevelmarolib/src/widgets/ButtonControlled.h"

#include <algorithm>
#include <exception>
#include <memory>

#include "jucevelmarolib/src/DeclarativeUI/ParametersAttributes.h"
#include "jucevelmarolib/src/widgets/TooltipManager.h"
#include "log/CLog.h"

namespace Velmaro::JuceVelmaroLib
{
namespace
{
constexpr const char* kMouseMethod = "Velmaro::JuceVelmaroLib::ButtonControlled mouse";

// A mouse handler's body: nothing it calls (controllers, listeners, slots) may throw into the framework.
template <typename Call>
void Guarded(Call&& inCall)
{
    try
    {
        inCall();
    }
    catch (const std::exception& e)
    {
        LOG_CATCH("gui", kMouseMethod, e);
    }
}
} // namespace

ButtonControlled::ButtonControlled(const std::string& inName, const ImageRecord& inOn, const ImageRecord& inHoverOn,
                                   const ImageRecord& inOff, const ImageRecord& inHoverOff, bool inToggleable,
                                   DeclarativeUI::IParameterControllerGenerator* inGenerator, std::uint32_t inParamId)
    : Button(inName, inOn, inHoverOn, inOff, inHoverOff, inToggleable), IViewControlled(inGenerator, inParamId, this)
{
    // A parameter without a controller fails the build here rather than silently on the first click.
    GetParamId(GetParamIdByIndex(0));
    ButtonControlled::UpdateView(GetParamIdByIndex(0));
}

ButtonControlled::~ButtonControlled() = default;

ButtonControlled* ButtonControlled::Create(const xml_tools::Node* inNode, const std::string& inTitle,
                                           const DeclarativeUI::UIBuilderContext& inContext)
{
    const DeclarativeUI::ParamAttributes parameters =
        DeclarativeUI::ReadParameterAttributes(inNode, inTitle, inContext);
    const ToggleAttribute attributes = GetToggleAttribute(inNode, inTitle, inContext);
    std::unique_ptr<ButtonControlled> button(
        new ButtonControlled(inTitle, attributes.mOn, attributes.mHoverOn, attributes.mOff, attributes.mHoverOff,
                             attributes.mToggleable, inContext.mGenerator, parameters.mId));
    // Bound before the text colours switch on: until the builder has applied "text-color" there is no off
    // colour to switch back to.
    DeclarativeUI::ApplyParameterAttributes(inNode, inTitle, inContext, parameters, *button);
    button->SetTrigOnMouseDown(attributes.mTrigOnMouseDown);
    button->SetTextColourActive(attributes.mTextColourActive);
    if (inContext.mParamTooltipManager != nullptr && parameters.mTooltip)
        inContext.mParamTooltipManager->RecordComponent(button.get(), button.get());
    return button.release();
}

IParameterController* ButtonControlled::FirstController()
{
    if (GetParamCount() == 0)
        return nullptr;
    try
    {
        return GetParamId(GetParamIdByIndex(0));
    }
    catch (const std::exception&)
    {
        return nullptr;
    }
}

std::vector<IParameterController*> ButtonControlled::NotifiedControllers() const
{
    std::vector<IParameterController*> controllers;
    for (int index = 0; index < static_cast<int>(GetParamCount()); ++index)
    {
        if (!IsNotified(index))
            continue;
        if (IParameterController* controller = FindController(GetParamIdByIndex(index)); controller != nullptr)
            controllers.push_back(controller);
    }
    return controllers;
}

void ButtonControlled::SendStateToParameter()
{
    const float value = GetToggleState() ? 1.0f : 0.0f;
    // Every parameter that receives the value gets its own gesture, so the host never sees an edit outside one.
    for (IParameterController* controller : NotifiedControllers())
    {
        controller->BeginEdit();
        controller->SetValue(value, false);
        controller->EndEdit();
    }
    repaint();
}

void ButtonControlled::UpdateView(std::uint32_t /*inParamId*/)
{
    IParameterController* controller = FirstController();
    if (controller == nullptr)
        return;
    // Clamped to 0..1; NaN shows off like 0.
    const float raw = controller->GetValue();
    const float value = raw > 0.0f ? std::min(raw, 1.0f) : 0.0f;
    bool state = value > 0.0f;
    if (controller->IsList())
    {
        const int count = controller->GetItemCount();
        const int index =
            count > 0 ? std::min(static_cast<int>(static_cast<double>(count) * static_cast<double>(value)), count - 1)
                      : 0;
        state = index > 0;
    }
    const juce::Component::SafePointer<ButtonControlled> self(this);
    if (state != GetToggleState())
        mParameterValueChanged(static_cast<double>(value));
    if (self != nullptr)
        SetToggleState(state);
}

void ButtonControlled::mouseDown(const juce::MouseEvent& inEvent)
{
    if (!isEnabled())
        return;
    Guarded([&] {
        mPressTaken = false;
        const juce::Component::SafePointer<ButtonControlled> self(this);
        IParameterController* controller = FirstController();
        if (controller != nullptr && controller->SelectForMidiLearn(inEvent.mods.isRightButtonDown()))
        {
            // MIDI learn took the press: only the press signals still go out.
            mPressTaken = true;
            mMouseDown(getName().toStdString());
            if (self != nullptr)
                mMouseDownVoid();
            return;
        }
        Button::mouseDown(inEvent);
        if (self != nullptr && GetTriggerOnMouseDown())
            SendStateToParameter();
    });
}

void ButtonControlled::mouseDrag(const juce::MouseEvent& inEvent)
{
    if (mPressTaken)
        return;
    Button::mouseDrag(inEvent);
}

void ButtonControlled::mouseUp(const juce::MouseEvent& inEvent)
{
    if (mPressTaken)
    {
        mPressTaken = false;
        return;
    }
    if (!isEnabled())
        return;
    Guarded([&] {
        // A toggle that switches on the press has written already.
        const bool sentOnPress = IsToggleable() && GetTriggerOnMouseDown();
        const juce::Component::SafePointer<ButtonControlled> self(this);
        Button::mouseUp(inEvent);
        if (self != nullptr && !sentOnPress)
            SendStateToParameter();
    });
}

void ButtonControlled::DrawComponent(juce::Graphics& ioGraphics)
{
    Button::DrawComponent(ioGraphics);
    IParameterController* controller = FirstController();
    // The controller leaves its overlay colour set when MIDI learn shows.
    if (controller != nullptr && controller->PaintMidiLearn(ioGraphics))
        FillCurrentShape(ioGraphics);
}
} // namespace Velmaro::JuceVelmaroLib
