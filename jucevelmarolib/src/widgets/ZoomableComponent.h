#pragma once

#include <memory>
#include <string>

#include <juce_gui_basics/juce_gui_basics.h>

#include "basictools/xml_tools.h"
#include "jucevelmarolib/src/DeclarativeUI/ISmartComponentListener.h"
#include "jucevelmarolib/src/DeclarativeUI/SmartComponent.h"
#include "jucevelmarolib/src/widgets/Button.h"

namespace Velmaro::JuceVelmaroLib
{
// Shows one of its skin children (the attached component) in a scrollable view and stretches it: the buttons
// "h_zoom_in" and "h_zoom_out" zoom horizontally in steps, a Ctrl-drag zooms horizontally and a Ctrl+Shift-drag
// vertically, a Ctrl-double-click resets. The content never gets smaller than the view.
class ZoomableComponent : public DeclarativeUI::SmartComponent, public DeclarativeUI::ISmartComponentListener
{
public:
    enum Axis
    {
        kVertical = 0,
        kHorizontal = 1
    };

    static constexpr double kZoomInFactor = 1.1;
    static constexpr double kZoomOutFactor = 0.9;

    ZoomableComponent(const std::string& inName, const std::string& inAttachedName);
    ~ZoomableComponent() override;
    ZoomableComponent(const ZoomableComponent&) = delete;
    ZoomableComponent& operator=(const ZoomableComponent&) = delete;

    // The "zoomablecomponent" element ("attached_comp", read from the node only).
    static ZoomableComponent* Create(const xml_tools::Node* inNode, const std::string& inTitle);

    // Events come from this component or from anywhere inside the content: positions are taken in this
    // component's coordinates, which a zoom does not move.
    void mouseDown(const juce::MouseEvent& inEvent) override;
    void mouseDrag(const juce::MouseEvent& inEvent) override;
    void mouseDoubleClick(const juce::MouseEvent& inEvent) override;
    void resized() override;
    // Moves the attached child into the view and binds the zoom buttons; without the child nothing changes.
    void UpdateAfterChildrenLoading() override;
    void onSmartComponentClicked(DeclarativeUI::SmartComponent* inComponent, const juce::MouseEvent& inEvent) override;
    void onSmartComponentDeleted(DeclarativeUI::SmartComponent* inComponent) override;

    // Stretches the content on one axis by the factor, never below the view's size. Ignored without content,
    // for another axis, while the content's size on that axis is 0 or less, or when the size would not fit.
    void Zoom(int inAxis, double inFactor);
    // The content takes exactly the view's area again.
    void ResetZoom();
    // Moves the content by the delta on one axis, its top-left kept between (view size - content size) and 0.
    void Move(int inAxis, int inDelta);

    juce::Viewport& GetViewport() { return mViewport; }
    const std::string& GetAttachedName() const { return mAttachedName; }
    // The attached child, looked up by name each time; null when there is none.
    juce::Component* GetAttached() const;
    Button* GetZoomInButton() const { return mZoomInButton; }
    Button* GetZoomOutButton() const { return mZoomOutButton; }

private:
    juce::Viewport mViewport{"Viewport"};
    std::string mAttachedName;
    int mLastMouseX = -1;
    int mLastMouseY = -1;
    Button* mZoomInButton = nullptr;
    Button* mZoomOutButton = nullptr;
    // The child taken into the view, whose mouse events this component listens to.
    juce::Component::SafePointer<juce::Component> mListenedContent;
};
} // namespace Velmaro::JuceVelmaroLib
