/*
 * Puts a named skin child into a viewport and reshapes it on request. Create only records the
 * name, and every call finds the child again by that name, so each call does nothing when the
 * child is absent. UpdateAfterChildrenLoading must run before mouse events from inside the content
 * or zoom-button clicks reach this component; the destructor undoes each hookup it made. Sizes are
 * scaled from the child's current bounds, with this component's own size as the floor.
 */
#include "jucevelmarolib/src/widgets/ZoomableComponent.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "log/CLog.h"

namespace Velmaro::JuceVelmaroLib
{
namespace
{
// trunc(inSize * inFactor) kept at inMinimum or more; false when the product does not fit an int.
bool ZoomedSize(int inSize, double inFactor, int inMinimum, int& outSize)
{
    // Truncation, not rounding: 200 at 0.9 gives 180, then a minimum of 300 lifts it to 300.
    const double zoomed = std::trunc(static_cast<double>(inSize) * inFactor);
    // A NaN or infinite factor, or a product above INT_MAX, is refused here before any cast; a
    // negative product just falls to the minimum.
    if (!std::isfinite(zoomed) || zoomed > static_cast<double>(std::numeric_limits<int>::max()))
        return false;
    outSize = zoomed < static_cast<double>(inMinimum) ? inMinimum : static_cast<int>(zoomed);
    return true;
}
} // namespace

ZoomableComponent::ZoomableComponent(const std::string& inName, const std::string& inAttachedName)
    : SmartComponent(inName), ISmartComponentListener(inName + "_Listener"), mAttachedName(inAttachedName)
{
}

ZoomableComponent::~ZoomableComponent()
{
    // The children outlive this part of the object: they must not call back into it.
    for (Button* button : {mZoomInButton, mZoomOutButton})
        if (button != nullptr)
            button->RemoveListeners(this);
    if (mListenedContent != nullptr)
        mListenedContent->removeMouseListener(this);
    mViewport.setViewedComponent(nullptr, false);
}

ZoomableComponent* ZoomableComponent::Create(const xml_tools::Node* inNode, const std::string& inTitle)
{
    // Without the attribute the name stays empty, and GetAttached then returns null, making
    // zooming and moving no-ops.
    const xml_tools::Attribute* attached = inNode->first_attribute("attached_comp");
    return new ZoomableComponent(inTitle, attached != nullptr ? std::string(attached->value(), attached->value_size())
                                                              : std::string());
}

juce::Component* ZoomableComponent::GetAttached() const
{
    if (mAttachedName.empty())
        return nullptr;
    return FindChild(mAttachedName, false);
}

void ZoomableComponent::UpdateAfterChildrenLoading()
{
    juce::Component* content = GetAttached();
    if (content == nullptr)
        return;
    // The name map keeps owning it; the view only shows it.
    removeChildComponent(content);
    // True: events of components nested in the content also reach this listener.
    content->addMouseListener(this, true);
    // A SafePointer turns null if the content is deleted, so the destructor only unhooks a live
    // component.
    mListenedContent = content;
    mViewport.setViewedComponent(content, false);
    addAndMakeVisible(mViewport);
    mViewport.setBounds(getLocalBounds());

    mZoomInButton = dynamic_cast<Button*>(FindChild("h_zoom_in", false));
    mZoomOutButton = dynamic_cast<Button*>(FindChild("h_zoom_out", false));
    for (Button* button : {mZoomInButton, mZoomOutButton})
    {
        if (button == nullptr)
            continue;
        // The viewport was added last and would cover the buttons; false brings them up without
        // taking focus.
        button->toFront(false);
        button->AddListeners(this);
    }
}

void ZoomableComponent::resized()
{
    // Only the view follows the new size; a zoomed content keeps its size until ResetZoom.
    mViewport.setBounds(0, 0, getWidth(), getHeight());
}

void ZoomableComponent::Zoom(int inAxis, double inFactor)
{
    juce::Component* content = GetAttached();
    if (content == nullptr)
        return;
    const juce::Rectangle<int> bounds = content->getBounds();
    if (inAxis == kHorizontal)
    {
        int width = 0;
        // The floor is this component's width, so zooming out stops once the content fills the
        // view.
        if (bounds.getWidth() <= 0 || !ZoomedSize(bounds.getWidth(), inFactor, getWidth(), width))
            return;
        content->setBounds(bounds.withWidth(width));
    }
    else if (inAxis == kVertical)
    {
        int height = 0;
        if (bounds.getHeight() <= 0 || !ZoomedSize(bounds.getHeight(), inFactor, getHeight(), height))
            return;
        // Recentred vertically: view 200, height 300 gives y = -50, overflowing equally above and
        // below.
        content->setBounds(bounds.getX(), (getHeight() - height) / 2, bounds.getWidth(), height);
    }
}

void ZoomableComponent::ResetZoom()
{
    if (juce::Component* content = GetAttached())
        content->setBounds(0, 0, getWidth(), getHeight());
}

void ZoomableComponent::Move(int inAxis, int inDelta)
{
    juce::Component* content = GetAttached();
    if (content == nullptr || (inAxis != kVertical && inAxis != kHorizontal))
        return;
    const bool horizontal = inAxis == kHorizontal;
    const int view = horizontal ? getWidth() : getHeight();
    const int size = horizontal ? content->getWidth() : content->getHeight();
    const int position = horizontal ? content->getX() : content->getY();
    // In 64 bits: a delta near the int limits must not wrap.
    const auto lowest = static_cast<long long>(view) - size;
    // Example: view 400, content 1000, at -100, delta -700: -800 is clamped to -600, the right
    // edge flush with the view. Content smaller than the view is pinned at 0.
    const auto moved = std::clamp(static_cast<long long>(position) + inDelta, std::min(lowest, 0LL), 0LL);
    if (horizontal)
        content->setTopLeftPosition(static_cast<int>(moved), content->getY());
    else
        content->setTopLeftPosition(content->getX(), static_cast<int>(moved));
}

void ZoomableComponent::mouseDown(const juce::MouseEvent& inEvent)
{
    const juce::MouseEvent event = inEvent.getEventRelativeTo(this);
    mLastMouseX = event.x;
    mLastMouseY = event.y;
}

void ZoomableComponent::mouseDrag(const juce::MouseEvent& inEvent)
{
    juce::Component* content = GetAttached();
    if (content == nullptr)
        return;
    const juce::MouseEvent event = inEvent.getEventRelativeTo(this);
    if (inEvent.mods.isCommandDown())
    {
        // Both zooms follow vertical movement; with the view 200 high, a 50-pixel drag down zooms
        // horizontally by 1.25.
        const auto dy = static_cast<double>(event.y - mLastMouseY);
        if (inEvent.mods.isShiftDown())
        {
            if (content->getHeight() > 0)
                Zoom(kVertical, 1.0 + dy / content->getHeight());
        }
        else if (getHeight() > 0)
        {
            Zoom(kHorizontal, 1.0 + dy / getHeight());
        }
    }
    mLastMouseX = event.x;
    mLastMouseY = event.y;
}

void ZoomableComponent::mouseDoubleClick(const juce::MouseEvent& inEvent)
{
    if (inEvent.mods.isCommandDown())
        ResetZoom();
}

void ZoomableComponent::onSmartComponentClicked(DeclarativeUI::SmartComponent* inComponent,
                                                const juce::MouseEvent& /*inEvent*/)
{
    if (inComponent == nullptr)
        return;
    if (inComponent == mZoomInButton)
        Zoom(kHorizontal, kZoomInFactor);
    else if (inComponent == mZoomOutButton)
        Zoom(kHorizontal, kZoomOutFactor);
}

void ZoomableComponent::onSmartComponentDeleted(DeclarativeUI::SmartComponent* inComponent)
{
    // The button is going away: the destructor and click tests must not use it.
    if (inComponent == mZoomInButton)
        mZoomInButton = nullptr;
    if (inComponent == mZoomOutButton)
        mZoomOutButton = nullptr;
}
} // namespace Velmaro::JuceVelmaroLib
