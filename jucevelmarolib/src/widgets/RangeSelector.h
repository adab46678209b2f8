#pragma once

#include <cstdint>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "basictools/xml_tools.h"
#include "jucevelmarolib/src/DeclarativeUI/IViewControlled.h"
#include "jucevelmarolib/src/DeclarativeUI/SmartComponent.h"
#include "jucevelmarolib/src/DeclarativeUI/UIBuilderContext.h"

namespace Velmaro::JuceVelmaroLib
{
// Two handles dragged along a child component (a keyboard, say) choose a range: each handle writes its
// parameter, a value 0..1 across the child's width. The handles never cross: dragging one past the other
// hands the drag over. The parts outside the range are shaded.
class RangeSelector : public DeclarativeUI::SmartComponent, public DeclarativeUI::IViewControlled
{
public:
    // Height of the arrows drawn above the child.
    static constexpr int kArrowHeight = 10;

    // Throws CException when the values are out of order or not normalized.
    RangeSelector(const std::string& inName, DeclarativeUI::IParameterControllerGenerator* inGenerator,
                  const std::vector<std::uint32_t>& inParamIds, std::vector<juce::Image> inImages);
    ~RangeSelector() override;
    RangeSelector(const RangeSelector&) = delete;
    RangeSelector& operator=(const RangeSelector&) = delete;

    // The "rangeselector" element. Throws CException.
    static RangeSelector* Create(const xml_tools::Node* inNode, const std::string& inTitle,
                                 const DeclarativeUI::UIBuilderContext& inContext);

    // Events may come from the child or a component inside it: all are taken in the selector's coordinates.
    void mouseDown(const juce::MouseEvent& inEvent) override;
    void mouseDrag(const juce::MouseEvent& inEvent) override;
    void mouseUp(const juce::MouseEvent& inEvent) override;
    void resized() override;
    // Finds the child. Throws CException without one.
    void UpdateAfterChildrenLoading() override;
    void DrawOverChildren(juce::Graphics& ioGraphics) override;
    void UpdateView(std::uint32_t inParamId) override;

    bool IsDragging() const { return mIsDragging; }
    std::uint32_t GetDraggedParamId() const { return mDraggedParamId; }
    float GetPositionFromValue(float inValue) const;
    float GetValueFromPosition(float inX) const;

private:
    float ValueAt(int inRank);

    juce::Component* mCompChild = nullptr;
    bool mIsDragging = false;
    std::uint32_t mDraggedParamId = 0;
    std::vector<juce::Image> mSelectorImages;
};
} // namespace Velmaro::JuceVelmaroLib
