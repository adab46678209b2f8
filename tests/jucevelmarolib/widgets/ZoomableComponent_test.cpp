/*
 * Tests a container built from an XML skin whose "attached_comp" moves a content label "C" into a
 * viewport that sits below two zoom buttons. Each test rebuilds the skin through Build, then zooms
 * with button clicks, Ctrl or Ctrl+Shift drags, Ctrl double clicks and direct Zoom and Move calls,
 * and checks the bounds of the content. The fixture owns the root and the builder and destroys the
 * builder first. Event makes mouse events whose event component can be a nested child, so the
 * tests can check that the container reacts to drags that start inside its content.
 */
#include "jucevelmarolib/src/widgets/ZoomableComponent.h"

#include <gtest/gtest.h>

#include <climits>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "jucevelmarolib/src/DeclarativeUI/UIBuilder.h"
#include "tests/jucevelmarolib/LookTestSupport.h"
#include "tests/jucevelmarolib/widgets/StandInTestSupport.h"

using namespace Velmaro::JuceVelmaroLib;
using DeclarativeUI::SmartComponent;
using lumbra_test::MouseAt;

namespace
{
// A press, drags and a release of the left button at the given y positions (x fixed), with the modifiers,
// as the component under the pointer reports them to its listeners.
juce::MouseEvent Event(juce::Component& inComponent, int inY, juce::ModifierKeys inMods, int inClicks = 1)
{
    // x stays at 5 because every drag tested here is vertical, so only y carries the distance.
    const juce::Point<float> position(5.0f, static_cast<float>(inY));
    const juce::Time now = juce::Time::getCurrentTime();
    // The given component is both the event component and the originator. The left-button flag is
    // added to whatever inMods holds, and inClicks lets the same helper build a double click.
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), position,
                            inMods.withFlags(juce::ModifierKeys::leftButtonModifier),
                            juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                            juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                            juce::MouseInputSource::defaultTiltY, &inComponent, &inComponent, now, position, now,
                            inClicks, false);
}

// JUCE's command modifier is Ctrl on Windows and Linux and Cmd on macOS, so one constant covers
// "Ctrl" on every platform.
const juce::ModifierKeys kZoomCtrl(juce::ModifierKeys::commandModifier);
const juce::ModifierKeys kCtrlShift(juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier);

// A container 300 x 100 (view) at (10, 20) with a content "C" holding a nested label "Inner", and the two zoom
// buttons at its bottom.
class ZoomableComponentTest : public lumbra_test::LookTest
{
protected:
    // The builder was given mRoot.get(), so it is destroyed while the root still exists.
    void TearDown() override
    {
        mBuilder.reset();
        mRoot.reset();
        LookTest::TearDown();
    }

    // The builder is reset before the root is replaced, in the same order as TearDown, so each
    // call, even inside a test's loop, starts from a fresh tree. The attributes are pasted into
    // the container's opening tag, and the result of BuildUI is returned.
    bool Build(const std::string& inContainerAttributes)
    {
        mBuilder.reset();
        mRoot = std::make_unique<SmartComponent>("root");
        mBuilder = std::make_unique<lumbra_test::NoParameterBuilder>(mRoot.get());
        const std::string path = Resource("skin.xml");
        lumbra_test::WriteFile(path,
                               R"(<rootnode><components x="0" y="0" w="400" h="200">)"
                               R"(<zoomablecomponent title="Z" x="10" y="20" w="300" h="100" )" +
                                   inContainerAttributes +
                                   R"(><label title="C" x="0" y="0" w="300" h="100">)"
                                   R"(<label title="Inner" x="10" y="10" w="50" h="50"/></label>)"
                                   R"(<button title="h_zoom_in" x="250" y="80" w="20" h="20" bg-color="ff808080"/>)"
                                   R"(<button title="h_zoom_out" x="275" y="80" w="20" h="20" bg-color="ff808080"/>)"
                                   R"(</zoomablecomponent></components></rootnode>)");
        return mBuilder->BuildUI(path);
    }

    // These lookups dereference their results directly, so they need a Build that succeeded.
    ZoomableComponent& Zoom() const { return *dynamic_cast<ZoomableComponent*>(mBuilder->GetComponent("Z")); }
    juce::Component& Content() const { return *mBuilder->GetComponent("C"); }
    juce::Component& Inner() const { return *mBuilder->GetComponent("Inner"); }

    // The press and release go straight to the button at its centre, with no desktop mouse
    // involved.
    static void Click(juce::Component& inButton)
    {
        const juce::Point<float> centre = inButton.getLocalBounds().getCentre().toFloat();
        inButton.mouseDown(MouseAt(inButton, centre.x, centre.y));
        inButton.mouseUp(MouseAt(inButton, centre.x, centre.y));
    }

    // A drag from y 50 to y 50 + inDy, reported by the component given.
    void Drag(juce::Component& inFrom, int inDy, juce::ModifierKeys inMods) const
    {
        // Both events are handed to the container even when inFrom is a nested child. One press
        // and a single drag event give exactly one zoom step of inDy.
        Zoom().mouseDown(Event(inFrom, 50, inMods));
        Zoom().mouseDrag(Event(inFrom, 50 + inDy, inMods));
    }

    std::unique_ptr<SmartComponent> mRoot;
    std::unique_ptr<lumbra_test::NoParameterBuilder> mBuilder;
};
} // namespace

// The content moves into the view (and stays in the name map); the buttons stay above the view.
TEST_F(ZoomableComponentTest, TheAttachedChildGoesIntoTheViewBelowTheButtons)
{
    // Attaching reparents C into the viewport, which fills the 300 x 100 container. The buttons
    // get higher child indices, so they paint over the view.
    ASSERT_TRUE(Build(R"(attached_comp="C")"));
    ZoomableComponent& zoom = Zoom();
    EXPECT_EQ(zoom.FindChild("C"), &Content());
    EXPECT_EQ(zoom.GetViewport().getViewedComponent(), &Content());
    EXPECT_EQ(zoom.GetViewport().getBounds(), juce::Rectangle<int>(0, 0, 300, 100));
    EXPECT_EQ(zoom.GetViewport().getName(), "Viewport");
    EXPECT_NE(Content().getParentComponent(), &zoom);
    ASSERT_NE(zoom.GetZoomInButton(), nullptr);
    ASSERT_NE(zoom.GetZoomOutButton(), nullptr);
    const int viewIndex = zoom.getIndexOfChildComponent(&zoom.GetViewport());
    EXPECT_GT(zoom.getIndexOfChildComponent(zoom.GetZoomInButton()), viewIndex);
    EXPECT_GT(zoom.getIndexOfChildComponent(zoom.GetZoomOutButton()), viewIndex);

    zoom.setSize(200, 80);
    EXPECT_EQ(zoom.GetViewport().getBounds(), juce::Rectangle<int>(0, 0, 200, 80));
}

TEST_F(ZoomableComponentTest, ButtonsZoomHorizontallyNeverBelowTheView)
{
    ASSERT_TRUE(Build(R"(attached_comp="C")"));
    Button& in = *Zoom().GetZoomInButton();
    Button& out = *Zoom().GetZoomOutButton();
    // Zooming out from the view width of 300 stays at 300. Zooming in multiplies by 1.1, giving
    // 300, then 330, then 363. Zooming out multiplies by 0.9, giving 1000 to 900, and the height
    // never changes.
    Click(out);
    EXPECT_EQ(Content().getWidth(), 300);
    Click(in);
    EXPECT_EQ(Content().getWidth(), 330);
    Click(in);
    EXPECT_EQ(Content().getWidth(), 363);
    EXPECT_EQ(Content().getHeight(), 100);

    Content().setSize(1000, 100);
    Click(out);
    EXPECT_EQ(Content().getWidth(), 900);
    EXPECT_EQ(Content().getHeight(), 100);
}

// Dragging down enlarges, up shrinks: Ctrl scales the width by dy / view height, Ctrl+Shift the height by
// dy / content height and centres it. Events may come from inside the content.
TEST_F(ZoomableComponentTest, CtrlDragsZoomByTheDraggedDistance)
{
    struct Case
    {
        const char* mName;
        juce::Rectangle<int> mStart;
        bool mFromInner;
        int mDy;
        juce::ModifierKeys mMods;
        juce::Rectangle<int> mExpected;
    };
    // Worked factors with a view 100 high. Ctrl down 30 gives 1 + 30/100 = 1.3, so 400 becomes
    // 520. Ctrl up 50 gives 0.5, so 400 becomes 200, which is clamped to 300. Ctrl+Shift down 20
    // on a height of 200 gives 1 + 20/200 = 1.1, so the height becomes 220, centred at y = (100 -
    // 220) / 2 = -60. Ctrl+Shift up 100 gives 0.5, so the height becomes 100 at y 0.
    const Case cases[] = {
        {"ctrl down 30", {0, 0, 400, 100}, false, 30, kZoomCtrl, {0, 0, 520, 100}},
        {"ctrl down 30 from a nested child", {0, 0, 400, 100}, true, 30, kZoomCtrl, {0, 0, 520, 100}},
        {"ctrl up 50 stops at the view", {0, 0, 400, 100}, false, -50, kZoomCtrl, {0, 0, 300, 100}},
        {"ctrl+shift down 20", {0, 0, 300, 200}, false, 20, kCtrlShift, {0, -60, 300, 220}},
        {"ctrl+shift down 20 from a nested child", {0, 0, 300, 200}, true, 20, kCtrlShift, {0, -60, 300, 220}},
        {"ctrl+shift up 100 stops at the view", {0, 0, 300, 200}, false, -100, kCtrlShift, {0, 0, 300, 100}},
        {"no ctrl", {0, 0, 400, 100}, false, 30, juce::ModifierKeys(), {0, 0, 400, 100}},
        {"shift alone",
         {0, 0, 400, 200},
         false,
         30,
         juce::ModifierKeys(juce::ModifierKeys::shiftModifier),
         {0, 0, 400, 200}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mName);
        ASSERT_TRUE(Build(R"(attached_comp="C")"));
        Content().setBounds(c.mStart);
        Drag(c.mFromInner ? Inner() : static_cast<juce::Component&>(Zoom()), c.mDy, c.mMods);
        EXPECT_EQ(Content().getBounds(), c.mExpected);
    }

    // Each step counts from the last event, not from the press.
    ASSERT_TRUE(Build(R"(attached_comp="C")"));
    Content().setSize(400, 100);
    // From y 50 to 60, dy is 10, so 400 becomes 440. A repeat at 60 gives dy 0 and no change. From
    // 60 to 70, 440 becomes 484; counting from the press would instead give 400 × 1.2 = 480.
    Zoom().mouseDown(Event(Zoom(), 50, kZoomCtrl));
    Zoom().mouseDrag(Event(Zoom(), 60, kZoomCtrl));
    EXPECT_EQ(Content().getWidth(), 440);
    Zoom().mouseDrag(Event(Zoom(), 60, kZoomCtrl));
    EXPECT_EQ(Content().getWidth(), 440);
    Zoom().mouseDrag(Event(Zoom(), 70, kZoomCtrl));
    EXPECT_EQ(Content().getWidth(), 484);
}

TEST_F(ZoomableComponentTest, CtrlDoubleClickResetsToTheView)
{
    ASSERT_TRUE(Build(R"(attached_comp="C")"));
    Content().setBounds(0, 0, 300, 200);
    // The width goes from 300 to 750 and the height from 200 to 300, centred at y (100 - 300) / 2
    // = -100. The move then sets x to -100.
    Zoom().Zoom(ZoomableComponent::kHorizontal, 2.5);
    Zoom().Zoom(ZoomableComponent::kVertical, 1.5);
    Zoom().Move(ZoomableComponent::kHorizontal, -100);
    ASSERT_EQ(Content().getBounds(), juce::Rectangle<int>(-100, -100, 750, 300));

    // Without Ctrl a double click is ignored. With Ctrl the content returns to exactly the view's
    // bounds at the origin.
    Zoom().mouseDoubleClick(Event(Inner(), 5, juce::ModifierKeys(), 2));
    EXPECT_EQ(Content().getBounds(), juce::Rectangle<int>(-100, -100, 750, 300));
    Zoom().mouseDoubleClick(Event(Inner(), 5, kZoomCtrl, 2));
    EXPECT_EQ(Content().getBounds(), juce::Rectangle<int>(0, 0, 300, 100));
}

// The top-left stays between (view - content) and 0; axis 0 is vertical, 1 horizontal, others do nothing.
TEST_F(ZoomableComponentTest, MoveIsClampedToTheContent)
{
    struct Case
    {
        int mAxis;
        int mDelta;
        juce::Point<int> mExpected;
    };
    // A 600 x 200 content in a 300 x 100 view gives x a range of -300 to 0 and y a range of -100
    // to 0. INT_MIN and INT_MAX must land on these limits rather than wrap. Axes 2 and -1 leave
    // the content where it is.
    const Case cases[] = {
        {ZoomableComponent::kHorizontal, -100, {-100, 0}},
        {ZoomableComponent::kHorizontal, -1000, {-300, 0}},
        {ZoomableComponent::kHorizontal, INT_MIN, {-300, 0}},
        {ZoomableComponent::kHorizontal, 50, {0, 0}},
        {ZoomableComponent::kVertical, -30, {0, -30}},
        {ZoomableComponent::kVertical, -500, {0, -100}},
        {ZoomableComponent::kVertical, INT_MAX, {0, 0}},
        {2, -50, {0, 0}},
        {-1, -50, {0, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.mAxis) + " " + std::to_string(c.mDelta));
        ASSERT_TRUE(Build(R"(attached_comp="C")"));
        Content().setBounds(0, 0, 600, 200);
        Zoom().Move(c.mAxis, c.mDelta);
        EXPECT_EQ(Content().getPosition(), c.mExpected);
    }

    // Moves add up, and come back.
    ASSERT_TRUE(Build(R"(attached_comp="C")"));
    Content().setBounds(0, 0, 600, 200);
    // The second -200 stops at -300, and then +120 gives -180. The clamp applies to each move from
    // wherever the content sits.
    Zoom().Move(ZoomableComponent::kHorizontal, -200);
    Zoom().Move(ZoomableComponent::kHorizontal, -200);
    EXPECT_EQ(Content().getX(), -300);
    Zoom().Move(ZoomableComponent::kHorizontal, 120);
    EXPECT_EQ(Content().getX(), -180);
}

// A content without size on an axis is never zoomed on it (the factor of a drag would be infinite there).
TEST_F(ZoomableComponentTest, AZoomIsIgnoredWhileTheContentHasNoSizeOnThatAxis)
{
    ASSERT_TRUE(Build(R"(attached_comp="C")"));
    // With zero width and height, the Zoom calls, both drags and the button must all leave the
    // bounds at zero.
    Content().setBounds(0, 0, 0, 0);
    Zoom().Zoom(ZoomableComponent::kHorizontal, 2.0);
    Zoom().Zoom(ZoomableComponent::kVertical, 2.0);
    Drag(Zoom(), 30, kCtrlShift);
    Drag(Zoom(), 30, kZoomCtrl);
    Click(*Zoom().GetZoomInButton());
    EXPECT_EQ(Content().getBounds(), juce::Rectangle<int>(0, 0, 0, 0));

    // The other axis still zooms; a factor beyond any size is ignored.
    Content().setBounds(0, 0, 300, 0);
    // Only the horizontal axis has a size here, so 300 doubles to 600 while the vertical factor on
    // height 0 is ignored.
    Zoom().Zoom(ZoomableComponent::kHorizontal, 2.0);
    Zoom().Zoom(ZoomableComponent::kVertical, 2.0);
    EXPECT_EQ(Content().getBounds(), juce::Rectangle<int>(0, 0, 600, 0));
    // Scaling 600 by 1e300 fits no int width, and NaN has no width at all. Both are refused and
    // the width stays at 600.
    Zoom().Zoom(ZoomableComponent::kHorizontal, 1e300);
    Zoom().Zoom(ZoomableComponent::kHorizontal, std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(Content().getWidth(), 600);
}

// Without "attached_comp", or with a name of no direct child, the children stay as the skin put them and
// nothing zooms.
TEST_F(ZoomableComponentTest, WithoutAnAttachedChildNothingChanges)
{
    // "Inner" is a grandchild and "Nobody" does not exist, so neither is a direct child. The
    // viewport stays unparented and the zoom buttons stay null.
    for (const std::string attributes : {"", R"(attached_comp="Inner")", R"(attached_comp="Nobody")"})
    {
        SCOPED_TRACE(attributes);
        ASSERT_TRUE(Build(attributes));
        ZoomableComponent& zoom = Zoom();
        EXPECT_EQ(Content().getParentComponent(), &zoom);
        EXPECT_EQ(zoom.GetViewport().getParentComponent(), nullptr);
        EXPECT_EQ(zoom.GetZoomInButton(), nullptr);
        // The button is still found by name and clicked, but it is not wired to any zoom, so C and
        // Inner keep the bounds the skin gave them.
        Click(*zoom.FindChild("h_zoom_in"));
        Drag(zoom, 30, kZoomCtrl);
        zoom.mouseDoubleClick(Event(zoom, 5, kZoomCtrl, 2));
        zoom.Move(ZoomableComponent::kHorizontal, -10);
        EXPECT_EQ(Content().getBounds(), juce::Rectangle<int>(0, 0, 300, 100));
        EXPECT_EQ(Inner().getBounds(), juce::Rectangle<int>(10, 10, 50, 50));
    }
}
