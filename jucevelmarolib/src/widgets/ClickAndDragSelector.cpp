/*
 * Ties a set of members of one parent component together so that a press on one sets the value and
 * a drag carries it to the others. Create finds the parent by "parent-name" under the root
 * component, then each "children" node's "component" name (after constant substitution) under that
 * parent, and AddChild registers the selector as each member's listener. A press stores the value
 * to spread in mValue: 1 or 0 from a button's state, or a slider's normalized value. Each drag
 * event is hit-tested in the parent: a button under the pointer takes that state, and a slider
 * other than the pressed one starts a sweep. A release resets mValue to -1 and ends the sweep, and
 * the deletion of any member turns the whole selector off.
 */
#include "jucevelmarolib/src/widgets/ClickAndDragSelector.h"

#include <algorithm>
#include <memory>

#include "jucevelmarolib/src/DeclarativeUI/SmartComponent.h"
#include "jucevelmarolib/src/DeclarativeUI/UIBuilderUtils.h"
#include "jucevelmarolib/src/widgets/Button.h"
#include "jucevelmarolib/src/widgets/ButtonControlled.h"
#include "jucevelmarolib/src/widgets/Slider.h"
#include "log/CException.h"
#include "log/CLog.h"

namespace Velmaro::JuceVelmaroLib
{
using DeclarativeUI::SmartComponent;

namespace
{
using DeclarativeUI::AttributeText;
constexpr const char* kCreate = "Velmaro::JuceVelmaroLib::ClickAndDragSelector::Create";

} // namespace

ClickAndDragSelector::ClickAndDragSelector(const std::string& inName, SmartComponent* inParent)
    : ISmartComponentListener(inName), mParent(inParent)
{
}

ClickAndDragSelector::~ClickAndDragSelector()
{
    for (SmartComponent* child : mChildren)
        child->RemoveListeners(this);
}

ClickAndDragSelector* ClickAndDragSelector::Create(const xml_tools::Node* inNode, const std::string& inTitle,
                                                   const DeclarativeUI::UIBuilderContext& inContext)
{
    // A copy: the alias maps of each expansion are applied to it, and the context is const.
    DeclarativeUI::StringConstants constants = inContext.mStringConstants;
    const xml_tools::Attribute* parentName = DeclarativeUI::GetAttribute("parent-name", inNode, nullptr);
    XML_REQUIRED_ATTRIBUTE(parentName, "parent-name");
    // A root that is not a SmartComponent is treated like a parent that was not found.
    auto* root = dynamic_cast<SmartComponent*>(inContext.mRootComponent);
    SmartComponent* parent = root != nullptr ? root->FindChild(AttributeText(parentName), true) : nullptr;
    if (parent == nullptr)
        throw CException("Parentcomponent " + AttributeText(parentName) + " not found for ClickAndDragSelector " +
                             inTitle,
                         kCreate, __LINE__);

    // Held in a unique_ptr until the end, so a throw for a missing or unsuitable child destroys
    // the selector, and its destructor removes it from the members already added.
    auto selector = std::make_unique<ClickAndDragSelector>(inTitle, parent);
    for (const auto& [aliases, node] : DeclarativeUI::ReplaceNodeGetListOfAliasMap(inNode, inContext.mNumericConstants))
    {
        DeclarativeUI::ReplaceConstants(aliases, constants);
        for (const xml_tools::Node* child = node->first_node("children"); child != nullptr;
             child = child->next_sibling("children"))
        {
            const xml_tools::Attribute* component = DeclarativeUI::GetAttribute("component", child, nullptr);
            XML_REQUIRED_ATTRIBUTE(component, "component");
            const std::string name = DeclarativeUI::SubstituteConstants(AttributeText(component), constants);
            SmartComponent* member = parent->FindChild(name, true);
            if (member == nullptr)
                throw CException("Child component " + name + " not found for ClickAndDragSelector " + inTitle, kCreate,
                                 __LINE__);
            selector->AddChild(member);
        }
    }
    return selector.release();
}

void ClickAndDragSelector::AddChild(SmartComponent* inComponent)
{
    // A drag uses the mValue set by the click handler, so the click must be reported on the press,
    // before any drag event.
    if (!inComponent->GetTriggerOnMouseDown())
        throw CException("Button " + inComponent->getName().toStdString() +
                             " should be trigonmousedown to be used on ClickAndDragSelector",
                         "Velmaro::JuceVelmaroLib::ClickAndDragSelector::AddChild", __LINE__);
    mChildren.push_back(inComponent);
    inComponent->AddListeners(this);
}

void ClickAndDragSelector::onSmartComponentClicked(SmartComponent* inComponent, const juce::MouseEvent& /*inEvent*/)
{
    if (mParent == nullptr)
        return;
    if (auto* button = dynamic_cast<Button*>(inComponent))
    {
        // Read after the button has handled its press, so this is the state the press left, and
        // every button swept later gets the same one.
        mValue = button->GetToggleState() ? 1.0f : 0.0f;
        CLog::Log("gui", CLog::kError, "Click on button ", button->getName().toStdString(),
                  " on the ClickAndDragSelector : ", mValue);
    }
    else if (auto* slider = dynamic_cast<Slider*>(inComponent))
    {
        // A press undoes what an earlier sweep left on the slider.
        slider->SetDragLocked(false);
        slider->SetJumpOnlyOutsideCursor(true);
        mValue = slider->GetGuiValueNormalized();
        CLog::Log("gui", CLog::kError, "Click on slider ", slider->getName().toStdString(),
                  " on the ClickAndDragSelector : ", mValue);
    }
}

void ClickAndDragSelector::onSmartComponentMouseDrag(SmartComponent* inComponent, const juce::MouseEvent& inEvent)
{
    // mParent is null once a member was deleted, which disables every handler.
    if (inComponent == nullptr || mParent == nullptr)
        return;
    // The event position is in the pressed member's coordinates; converted into the parent's,
    // getComponentAt finds the deepest component under the pointer, and anything that is not a
    // SmartComponent casts to null and is ignored.
    const juce::Point<int> position = mParent->getLocalPoint(inComponent, inEvent.getPosition());
    auto* target = dynamic_cast<SmartComponent*>(mParent->getComponentAt(position));
    if (auto* button = dynamic_cast<Button*>(target))
    {
        // Without a recorded press mValue is -1, which gives off.
        const bool state = mValue > 0.0f;
        // Buttons already in the state are skipped. For example, a press that turned a button on
        // sets mValue to 1, and the drag then switches on only the off buttons it crosses.
        if (button->GetToggleState() != state)
        {
            CLog::Log("gui", CLog::kInfo, "Drag on button ", inComponent->getName().toStdString(), "->",
                      button->getName().toStdString(), " on the ClickAndDragSelector : ", mValue);
            // SetToggleState emits and notifies listeners, which may delete the button; the
            // SafePointer is checked before the parameter write.
            const juce::Component::SafePointer<Button> alive(button);
            button->SetToggleState(state);
            // Only a parameter-bound button writes its new state to the parameter.
            if (auto* controlled = dynamic_cast<ButtonControlled*>(alive.getComponent()))
                controlled->SendStateToParameter();
        }
    }
    else if (auto* slider = dynamic_cast<Slider*>(target))
    {
        auto* pressed = dynamic_cast<Slider*>(inComponent);
        // The sweep begins when the pointer first reaches a slider other than the pressed one. The
        // pressed slider is locked, loses its tooltip and gets a mouseExit.
        if (pressed != nullptr && pressed != slider)
        {
            mIsSweepingSliders = true;
            pressed->SetDragLocked(true);
            pressed->SetParamTooltipEnabled(false);
            pressed->mouseExit(inEvent);
        }
        // Once sweeping, every slider under the pointer, including the pressed one, is locked and
        // given the drag event as a press.
        if (mIsSweepingSliders)
        {
            slider->SetDragLocked(true);
            slider->SetJumpOnlyOutsideCursor(false);
            const juce::Component::SafePointer<Slider> alive(slider);
            slider->mouseDown(inEvent);
            // The swept slider never gets a release: its gesture ends here, without a spring-back, so the host
            // sees every begin matched.
            if (alive != nullptr)
                slider->EndPressGesture();
        }
    }
}

void ClickAndDragSelector::onSmartComponentMouseUp(SmartComponent* inComponent, const juce::MouseEvent& /*inEvent*/)
{
    if (mParent == nullptr)
        return;
    // -1 means no press is in progress, so a later drag without a click leaves the buttons it
    // crosses off.
    mValue = -1.0f;
    mIsSweepingSliders = false;
    // Turns back on the tooltip that the sweep turned off on the pressed slider.
    if (auto* controlled = dynamic_cast<DeclarativeUI::IViewControlled*>(inComponent))
        controlled->SetParamTooltipEnabled(true);
}

void ClickAndDragSelector::onSmartComponentDeleted(SmartComponent* inComponent)
{
    // The selector stops working; the other members must not keep a listener that may go before them.
    for (SmartComponent* child : mChildren)
        if (child != inComponent)
            child->RemoveListeners(this);
    mParent = nullptr;
    mChildren.clear();
}
} // namespace Velmaro::JuceVelmaroLib
