#pragma once

#include <string>
#include <vector>

#include "basictools/xml_tools.h"
#include "jucevelmarolib/src/DeclarativeUI/ISmartComponentListener.h"
#include "jucevelmarolib/src/DeclarativeUI/UIBuilderContext.h"

namespace Velmaro::JuceVelmaroLib
{
namespace DeclarativeUI
{
class SmartComponent;
}

// Sets a group of buttons, or sliders, in one gesture: the state a press gives one member is given to
// every button the drag passes over; a drag from one slider across others sweeps them to the pointer.
class ClickAndDragSelector : public DeclarativeUI::ISmartComponentListener
{
public:
    ClickAndDragSelector(const std::string& inName, DeclarativeUI::SmartComponent* inParent);
    ~ClickAndDragSelector() override;
    ClickAndDragSelector(const ClickAndDragSelector&) = delete;
    ClickAndDragSelector& operator=(const ClickAndDragSelector&) = delete;

    // The "click_and_drag_selector" action: "parent-name" and "children" nodes naming the members.
    // Throws CException for a missing attribute or an unknown name.
    static ClickAndDragSelector* Create(const xml_tools::Node* inNode, const std::string& inTitle,
                                        const DeclarativeUI::UIBuilderContext& inContext);

    // Throws CException unless the member reports its clicks on mouse down.
    void AddChild(DeclarativeUI::SmartComponent* inComponent);

    float GetValue() const { return mValue; }
    std::size_t GetChildCount() const { return mChildren.size(); }

    void onSmartComponentClicked(DeclarativeUI::SmartComponent* inComponent, const juce::MouseEvent& inEvent) override;
    void onSmartComponentMouseUp(DeclarativeUI::SmartComponent* inComponent, const juce::MouseEvent& inEvent) override;
    void onSmartComponentMouseDrag(DeclarativeUI::SmartComponent* inComponent,
                                   const juce::MouseEvent& inEvent) override;
    void onSmartComponentDeleted(DeclarativeUI::SmartComponent* inComponent) override;

private:
    DeclarativeUI::SmartComponent* mParent = nullptr;
    std::vector<DeclarativeUI::SmartComponent*> mChildren;
    bool mIsSweepingSliders = false;
    float mValue = -1.0f;
};
} // namespace Velmaro::JuceVelmaroLib
