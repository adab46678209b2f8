/*
 * Turns two normalized parameters into a range picked over a child component. Create reads the two
 * parameter ids and the optional handle images, the constructor checks the current values, and
 * UpdateAfterChildrenLoading finds the child and listens to its mouse events. Values and x
 * positions convert through the child's bounds, so 0 sits at the child's left edge and 1 at its
 * right. A press picks a handle, drags write that handle's parameter, and any parameter change
 * repaints the shading and handles drawn over the child.
 */
#include "jucevelmarolib/src/widgets/RangeSelector.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "jucevelmarolib/src/DeclarativeUI/ParametersAttributes.h"
#include "jucevelmarolib/src/DeclarativeUI/UIBuilderUtils.h"
#include "jucevelmarolib/src/VelmaroImageManager.h"
#include "log/CException.h"
#include "log/CLog.h"

namespace Velmaro::JuceVelmaroLib
{
namespace
{
using DeclarativeUI::AttributeText;
// Horizontal distance in pixels within which a press takes a handle; a press 10 or more pixels
// from every handle starts no drag.
constexpr float kGrabDistance = 10.0f;

} // namespace

RangeSelector::RangeSelector(const std::string& inName, DeclarativeUI::IParameterControllerGenerator* inGenerator,
                             const std::vector<std::uint32_t>& inParamIds, std::vector<juce::Image> inImages)
    : SmartComponent(inName), IViewControlled(inGenerator, inParamIds, this), mSelectorImages(std::move(inImages))
{
    // Checks the values in rank order: each must be at least the one before and within 0..1. The
    // negated test also rejects NaN, which fails both comparisons.
    for (int i = 0; i < static_cast<int>(GetParamCount()); ++i)
    {
        const float value = ValueAt(i);
        if (i > 0 && value < ValueAt(i - 1))
            throw CException("Value param " + std::to_string(GetParamIdByIndex(i)) + " is lower than value param " +
                                 std::to_string(GetParamIdByIndex(i - 1)),
                             __FILE__, __LINE__);
        if (!(value >= 0.0f && value <= 1.0f))
            throw CException("Param Value should be normalized " + std::to_string(value), __FILE__, __LINE__);
    }
}

// The child was given this selector as a mouse listener for itself and its nested components, so
// the listener comes off before the selector goes.
RangeSelector::~RangeSelector()
{
    if (mCompChild != nullptr)
        mCompChild->removeMouseListener(this);
}

RangeSelector* RangeSelector::Create(const xml_tools::Node* inNode, const std::string& inTitle,
                                     const DeclarativeUI::UIBuilderContext& inContext)
{
    std::vector<std::uint32_t> ids;
    // Both ids are required and kept in this order, so rank 0 is the start handle and rank 1 the
    // stop handle.
    for (const char* name : {"param-id-start", "param-id-stop"})
    {
        const auto* attribute = inNode->first_attribute(name);
        XML_REQUIRED_ATTRIBUTE(attribute, name);
        // Reads "internal" from the element too.
        const DeclarativeUI::ParamAttributes parameter =
            DeclarativeUI::ReadParameterIdAttribute(inNode, inTitle, attribute, inContext);
        if (parameter.mId == DeclarativeUI::kNoParamId)
            throw CException("Param id not found " + parameter.mName + " for component " + inTitle, __FILE__, __LINE__);
        ids.push_back(parameter.mId);
    }
    std::vector<juce::Image> images;
    for (const char* name : {"selector-img-path1", "selector-img-path2"})
        if (const auto* attribute = inNode->first_attribute(name))
            images.push_back(VelmaroImageManager::GetInstance()->GetImage(
                DeclarativeUI::SubstituteConstants(AttributeText(attribute), inContext.mStringConstants), ""));
    return new RangeSelector(inTitle, inContext.mGenerator, ids, std::move(images));
}

float RangeSelector::ValueAt(int inRank)
{
    return GetParamId(GetParamIdByIndex(inRank))->GetValue();
}

// With the child at x 20 and 200 wide, 0.25 gives 20 + 50 = 70. Without a child every value maps
// to 0.
float RangeSelector::GetPositionFromValue(float inValue) const
{
    if (mCompChild == nullptr)
        return 0.0f;
    return inValue * static_cast<float>(mCompChild->getWidth()) + static_cast<float>(mCompChild->getX());
}

// Inverse of GetPositionFromValue, clamped: with the same child, x 270 gives (270 - 20) / 200 =
// 1.25, clamped to 1. A missing or zero-wide child gives 0 instead of dividing by zero.
float RangeSelector::GetValueFromPosition(float inX) const
{
    if (mCompChild == nullptr || mCompChild->getWidth() <= 0)
        return 0.0f;
    const auto value = static_cast<float>((static_cast<double>(inX) - mCompChild->getX()) / mCompChild->getWidth());
    return std::clamp(value, 0.0f, 1.0f);
}

// The loop stops at the first match, so when both handles sit together the start handle is taken;
// mouseDrag hands over if it is then dragged past the stop.
void RangeSelector::mouseDown(const juce::MouseEvent& inEvent)
{
    mIsDragging = false;
    const float x = inEvent.getEventRelativeTo(this).position.x;
    for (int i = 0; i < static_cast<int>(GetParamCount()) && !mIsDragging; ++i)
    {
        if (std::fabs(x - GetPositionFromValue(ValueAt(i))) < kGrabDistance)
        {
            mIsDragging = true;
            mDraggedParamId = GetParamIdByIndex(i);
        }
    }
}

// A handle dragged below the one before it, or above the one after, hands the drag to that
// neighbour, which takes the value, so stored values stay in order: with start 0.3 and stop 0.6,
// dragging stop to 0.2 writes 0.2 to start while stop keeps its last written value.
void RangeSelector::mouseDrag(const juce::MouseEvent& inEvent)
{
    // Without a width there is no value to write.
    if (mIsDragging && mCompChild != nullptr && mCompChild->getWidth() > 0)
    {
        const float value = GetValueFromPosition(inEvent.getEventRelativeTo(this).position.x);
        const int rank = GetIndexOfParamId(mDraggedParamId);
        const int last = static_cast<int>(GetParamCount()) - 1;
        if (rank > 0 && value < ValueAt(rank - 1))
            mDraggedParamId = GetParamIdByIndex(rank - 1);
        else if (rank >= 0 && rank < last && value > ValueAt(rank + 1))
            mDraggedParamId = GetParamIdByIndex(rank + 1);
        CLog::Log("gui", CLog::kNotice, "Drag (", getName().toStdString(), ": val = ", value, " for param ",
                  mDraggedParamId);
        IParameterController* controller = GetParamId(mDraggedParamId);
        controller->BeginEdit();
        SetValue(mDraggedParamId, value, false);
        controller->EndEdit();
    }
    repaint();
}

void RangeSelector::mouseUp(const juce::MouseEvent& /*inEvent*/)
{
    mIsDragging = false;
}

void RangeSelector::resized()
{
    if (mCompChild != nullptr)
        mCompChild->setSize(getWidth(), getHeight());
}

void RangeSelector::UpdateAfterChildrenLoading()
{
    const std::string name = getName().toStdString();
    // The child must be named after the selector plus "_Child"; its events, nested ones included,
    // reach this selector's mouse handlers.
    mCompChild = FindChild(name + "_Child", false);
    if (mCompChild == nullptr)
        throw CException("Midi Zone should have a keyboard child name " + name + "_Child", __FILE__, __LINE__);
    mCompChild->addMouseListener(this, true);
}

void RangeSelector::UpdateView(std::uint32_t /*inParamId*/)
{
    repaint();
}

void RangeSelector::DrawOverChildren(juce::Graphics& ioGraphics)
{
    if (mCompChild == nullptr)
        return;
    const int count = static_cast<int>(GetParamCount());
    // Shading only for exactly two parameters: the strips left of the start handle and right of
    // the stop handle are dimmed with half-transparent grey.
    if (count == 2)
    {
        ioGraphics.setColour(juce::Colour(85, 85, 85).withAlpha(0.5f));
        const auto start = static_cast<int>(GetPositionFromValue(ValueAt(0)));
        const auto stop = static_cast<int>(GetPositionFromValue(ValueAt(1)));
        ioGraphics.fillRect(0, 0, start, getHeight());
        ioGraphics.fillRect(stop, 0, getWidth() - stop, getHeight());
    }
    for (int i = 0; i < count; ++i)
    {
        if (mCompChild->getY() - kArrowHeight < 0)
            CLog::LogError("gui", "assert fail  => mCompChild->getY()-kArrowHeight>=0\nat file : ", __FILE__, " +",
                           __LINE__,
                           "\nArrow on RangeSelector will not be displayed\n[LOG] ## "
                           "getName().toStdString() = ",
                           getName().toStdString(), "\n[LOG] ## mCompChild->getY() = ", mCompChild->getY(),
                           "\n[LOG] ## kArrowHeight = ", kArrowHeight);
        const auto x = static_cast<int>(GetPositionFromValue(ValueAt(i)));
        // A valid image replaces the arrow: the first handle's image starts at the handle, later
        // ones end at it, clamped inside the selector; with width 300 and a 20-wide image, a stop
        // at x 295 draws from 275 and a start at 295 is pulled back to 280.
        if (i < static_cast<int>(mSelectorImages.size()) && mSelectorImages[static_cast<std::size_t>(i)].isValid())
        {
            const juce::Image& image = mSelectorImages[static_cast<std::size_t>(i)];
            const int edge =
                std::clamp(i == 0 ? x : x - image.getWidth(), 0, std::max(0, getWidth() - image.getWidth()));
            // Images take the current opacity: the shading's would show through.
            ioGraphics.setOpacity(1.0f);
            ioGraphics.drawImage(image, edge, 0, image.getWidth(), getHeight(), 0, 0, image.getWidth(),
                                 image.getHeight());
        }
        else
        {
            // Without an image the handle is a blue triangle 14 pixels wide pointing down to
            // kArrowHeight, plus a line the selector's full height.
            ioGraphics.setColour(juce::Colour(0, 0, 255));
            juce::Path arrow;
            arrow.addTriangle(static_cast<float>(x - 7), 0.0f, static_cast<float>(x + 7), 0.0f, static_cast<float>(x),
                              static_cast<float>(kArrowHeight));
            ioGraphics.fillPath(arrow);
            ioGraphics.drawVerticalLine(x, 0.0f, static_cast<float>(getHeight()));
        }
    }
}
} // namespace Velmaro::JuceVelmaroLib
