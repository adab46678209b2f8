// Top-level panels and windows on a real (virtual) screen: placement, what the screen shows once opened,
// the close button under the real pointer, and presses on the backdrop that never reach what lies under it.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "jucevelmarolib/src/widgets/KTopLevelComponent.h"
#include "tests/jucevelmarolib/LookTestSupport.h"
#include "tests/jucevelmarolib/widgets/desktop/DesktopTestSupport.h"

using lumbra_test::Rgb;
using lumbra_test::ScreenShows;
using lumbra_test::ToRgb;
using Velmaro::JuceVelmaroLib::KColour;
using Velmaro::JuceVelmaroLib::KTopLevelComponent;
using Velmaro::JuceVelmaroLib::KWindow;
using Velmaro::JuceVelmaroLib::DeclarativeUI::SmartComponent;

namespace
{
const juce::Colour kRootBg(0xffff00ffU);
const juce::Colour kUnderBg(0xff008000U);
const juce::Colour kLaterBg(0xffffff00U);
const juce::Colour kHelpBg(0xff0000ffU);
const juce::Colour kWindowBg(0xff808080U);
const juce::Colour kTitleBg(0xff203040U);
const juce::Colour kCross(0xffff8000U);

// Counts the presses that reach it.
class PressCounter : public SmartComponent
{
public:
    using SmartComponent::SmartComponent;
    void mouseDown(const juce::MouseEvent& inEvent) override
    {
        ++mPresses;
        SmartComponent::mouseDown(inEvent);
    }
    int mPresses = 0;
};

// A 600 x 400 editor: a press counter, a 300 x 200 window, a 200 x 100 help panel that closes on outside
// presses, and a label added after both that overlaps the window's place.
const char* const kPanelsSkin = R"(<rootnode><components x="0" y="0" w="600" h="400" bg-color="0xffff00ff">
  <presscounter title="Under" x="20" y="20" w="80" h="80" bg-color="0xff008000"/>
  <window title="Settings" x="0" y="0" w="300" h="200" hide="1" window-title="Settings"/>
  <toplevel title="Help" x="0" y="0" w="200" h="100" hide="1" close-on-click="1" bg-color="0xff0000ff"/>
  <label title="Later" x="250" y="200" w="100" h="50" bg-color="0xffffff00"/>
</components></rootnode>)";

class PanelsTest : public lumbra_test::DesktopSkinTest
{
protected:
    void SetUp() override
    {
        DesktopSkinTest::SetUp();
        for (const char* name : {"Pressed", "Hover", "Inactive"})
            lumbra_test::WritePng(Resources() + "/bitmap/predefined/CrossBtn_" + name + ".png", 20, 20, kCross);
        KColour::GetInstance()->SetColour("window-bg", kWindowBg);
        KColour::GetInstance()->SetColour("window-title-bg", kTitleBg);
        BuildAndShow(kPanelsSkin, {}, {{"presscounter", [](auto&, auto*, const std::string& inTitle) {
                                            return new PressCounter(inTitle);
                                        }}});
        mWindow = Find<KWindow>("Settings");
        mHelp = Find<KTopLevelComponent>("Help");
        mUnder = Find<PressCounter>("Under");
        ASSERT_TRUE(mWindow != nullptr && mHelp != nullptr && mUnder != nullptr);
    }

    // A full click of the real pointer at the screen point, each step handled by the framework before the next.
    void Click(juce::Point<int> inScreen)
    {
        const juce::MouseInputSource mouse = juce::Desktop::getInstance().getMainMouseSource();
        mPointer.MoveTo(inScreen);
        EXPECT_TRUE(lumbra_test::PumpUntil([&] { return mouse.getScreenPosition().roundToInt() == inScreen; }));
        // The framework has seen the press once its time of the last press moves on, the release after it.
        const juce::Time pressedBefore = mouse.getLastMouseDownTime();
        mPointer.Press();
        mPointer.Release();
        EXPECT_TRUE(lumbra_test::PumpUntil(
            [&] { return mouse.getLastMouseDownTime() != pressedBefore && !mouse.isDragging(); }));
    }

    KWindow* mWindow = nullptr;
    KTopLevelComponent* mHelp = nullptr;
    PressCounter* mUnder = nullptr;
};
} // namespace

TEST_F(PanelsTest, AnOpenedWindowShowsAboveLaterComponentsAndItsCloseButtonClosesIt)
{
    EXPECT_EQ(mWindow->getPosition(), juce::Point<int>(150, 100));
    EXPECT_EQ(mHelp->getPosition(), juce::Point<int>(200, 150));
    const juce::Point<int> overlap = OnScreen(*mWindow, 150, 125); // where the later label lies
    Rgb seen;
    ASSERT_TRUE(ScreenShows(overlap, ToRgb(kLaterBg), seen)) << seen;

    mWindow->Open({});
    EXPECT_TRUE(ScreenShows(overlap, ToRgb(kWindowBg), seen)) << "body " << seen;
    EXPECT_TRUE(ScreenShows(OnScreen(*mWindow, 5, 5), ToRgb(kTitleBg), seen)) << "title bar " << seen;
    const juce::Rectangle<int> cross = mWindow->GetCloseButton().getScreenBounds();
    EXPECT_EQ(cross.getPosition() - mWindow->getScreenPosition(), juce::Point<int>(277, 3));
    EXPECT_TRUE(ScreenShows(cross.getCentre(), ToRgb(kCross), seen)) << "cross " << seen;

    // A press on the window's backdrop neither closes it nor reaches the counter under it.
    Click(CentreOf(*mUnder));
    EXPECT_TRUE(mWindow->isVisible());
    EXPECT_EQ(mUnder->mPresses, 0);

    Click(cross.getCentre());
    ASSERT_TRUE(lumbra_test::PumpUntil([&] { return !mWindow->isVisible(); }));
    EXPECT_FALSE(mWindow->GetTransparentPanel()->isVisible());
    EXPECT_TRUE(ScreenShows(overlap, ToRgb(kLaterBg), seen)) << "after closing " << seen;
    Click(CentreOf(*mUnder));
    EXPECT_EQ(mUnder->mPresses, 1);
}

TEST_F(PanelsTest, APressOutsideTheHelpPanelClosesItWithoutReachingTheComponentUnder)
{
    mHelp->Open({});
    Rgb seen;
    ASSERT_TRUE(ScreenShows(CentreOf(*mHelp), ToRgb(kHelpBg), seen)) << seen;

    // A press on the panel itself is no backdrop press.
    Click(CentreOf(*mHelp));
    EXPECT_TRUE(mHelp->isVisible());

    Click(CentreOf(*mUnder));
    ASSERT_TRUE(lumbra_test::PumpUntil([&] { return !mHelp->isVisible(); }));
    EXPECT_EQ(mUnder->mPresses, 0);
    EXPECT_TRUE(ScreenShows(CentreOf(*mHelp), ToRgb(kLaterBg), seen)) << seen;
    EXPECT_TRUE(ScreenShows(CentreOf(*mUnder), ToRgb(kUnderBg), seen)) << seen;

    Click(CentreOf(*mUnder));
    EXPECT_EQ(mUnder->mPresses, 1);
}
