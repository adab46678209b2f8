/*
 * Tests KTopLevelComponent, a panel that opens over its SmartComponent parent together with a
 * transparent backdrop sized to the parent, and KWindow, which adds a title bar and a close button
 * to the same Open, Close and backdrop behaviour. Each fixture adds the widget to a parent, sizes
 * it, and only then calls UpdateAfterChildrenLoading, which centres it in the parent and sets up
 * the backdrop and, for a window, the close button. A parent that is not a SmartComponent makes
 * that call throw. Clicks reach the widget through onSmartComponentClicked, and only the backdrop
 * (with close-on-click) or the close button closes it.
 */
#include "jucevelmarolib/src/widgets/KTopLevelComponent.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "jucevelmarolib/src/KColour.h"
#include "log/CException.h"
#include "tests/jucevelmarolib/DeclarativeUI/DeclarativeUITestSupport.h"
#include "tests/jucevelmarolib/LookTestSupport.h"
#include "tests/jucevelmarolib/widgets/StandInTestSupport.h"

using namespace Velmaro::JuceVelmaroLib;
using DeclarativeUI::SmartComponent;
using lumbra_test::LogCapture;
using lumbra_test::MouseAt;
using lumbra_test::XmlText;

namespace
{
// A 700 x 500 parent holding a 200 x 100 top-level and another child.
class TopLevelTest : public ::testing::Test
{
protected:
    // The parent is sized and the top-level added before UpdateAfterChildrenLoading, because that
    // call reads the parent to cover and centre within it.
    KTopLevelComponent* Place(bool inCloseOnClick)
    {
        mParent.setSize(700, 500);
        // mOther gives a sibling for the z-order and click-routing checks.
        mParent.addAndMakeVisible(mOther);
        mTop = std::make_unique<KTopLevelComponent>("About", inCloseOnClick);
        mTop->setSize(200, 100);
        // addChildComponent keeps the panel hidden until Open.
        mParent.addChildComponent(mTop.get());
        mTop->UpdateAfterChildrenLoading();
        return mTop.get();
    }

    // Members are destroyed in reverse order, so mTop goes before the parent it was added to, and
    // mGui outlives all of them.
    juce::ScopedJuceInitialiser_GUI mGui;
    SmartComponent mParent{"Root"};
    SmartComponent mOther{"Other"};
    std::unique_ptr<KTopLevelComponent> mTop;
};
} // namespace

TEST_F(TopLevelTest, BackdropCoversTheParentAndThePanelIsCentred)
{
    KTopLevelComponent* top = Place(false);
    SmartComponent* backdrop = top->GetTransparentPanel();
    // The backdrop's name is the top-level's name followed by "_TransparentPanel".
    EXPECT_EQ(backdrop->getName(), "About_TransparentPanel");
    EXPECT_EQ(backdrop->getParentComponent(), &mParent);
    EXPECT_EQ(backdrop->getBounds(), juce::Rectangle<int>(0, 0, 700, 500));
    EXPECT_FALSE(backdrop->isVisible());
    EXPECT_TRUE(backdrop->GetTriggerOnMouseDown());
    // Centred: (700 − 200) / 2 = 250 and (500 − 100) / 2 = 200.
    EXPECT_EQ(top->getPosition(), juce::Point<int>(250, 200));
}

TEST_F(TopLevelTest, OpenShowsBothInFrontAndCloseHidesBoth)
{
    KTopLevelComponent* top = Place(false);
    SmartComponent* backdrop = top->GetTransparentPanel();
    top->Open("ignored");
    EXPECT_TRUE(top->isVisible());
    EXPECT_TRUE(backdrop->isVisible());
    // Also above a component added after the opening.
    SmartComponent later("Later");
    mParent.addAndMakeVisible(later);
    // Even after a later sibling is added, the panel stays last (frontmost) and the backdrop sits
    // right behind it.
    EXPECT_EQ(mParent.getIndexOfChildComponent(top), mParent.getNumChildComponents() - 1);
    EXPECT_EQ(mParent.getIndexOfChildComponent(backdrop), mParent.getNumChildComponents() - 2);

    top->Close("ignored");
    EXPECT_FALSE(top->isVisible());
    EXPECT_FALSE(backdrop->isVisible());
}

TEST_F(TopLevelTest, PressOnTheBackdropClosesOnlyWithCloseOnClick)
{
    // The capture spans both rounds, so the count at the end adds up the logs of both.
    LogCapture log({"gui"});
    for (const bool closeOnClick : {false, true})
    {
        SCOPED_TRACE(closeOnClick);
        KTopLevelComponent* top = Place(closeOnClick);
        top->Open({});
        SmartComponent* backdrop = top->GetTransparentPanel();
        backdrop->mouseDown(MouseAt(*backdrop, 10, 10));
        EXPECT_EQ(top->isVisible(), !closeOnClick);
        EXPECT_EQ(backdrop->isVisible(), !closeOnClick);
        // Clicks of other components are not the backdrop's.
        top->onSmartComponentClicked(&mOther, MouseAt(mOther, 1, 1));
        // Destroying this round's top-level before the next Place makes the second round start
        // from a fresh "About".
        mTop.reset();
    }
    // One log line per round, whether or not the press closed the panel.
    EXPECT_EQ(log.Count("Click on transparent panel About_TransparentPanel"), 2U);
}

TEST_F(TopLevelTest, FactoryReadsCloseOnClickAndNeedsASmartParent)
{
    XmlText on(R"(<toplevel close-on-click="1"/>)");
    XmlText none("<toplevel/>");
    XmlText bad(R"(<toplevel close-on-click="yes"/>)");
    EXPECT_TRUE(std::unique_ptr<KTopLevelComponent>(KTopLevelComponent::Create(on.Root(), "T"))->GetCloseOnClick());
    EXPECT_FALSE(std::unique_ptr<KTopLevelComponent>(KTopLevelComponent::Create(none.Root(), "T"))->GetCloseOnClick());
    // "yes" is not a valid boolean, so Create throws and returns nothing to free.
    EXPECT_THROW(KTopLevelComponent::Create(bad.Root(), "T"), Velmaro::CException);

    // A plain juce::Component parent; top is declared after it, so it is destroyed first.
    juce::Component plainParent;
    KTopLevelComponent top("T", false);
    plainParent.addChildComponent(top);
    try
    {
        top.UpdateAfterChildrenLoading();
        ADD_FAILURE() << "no exception";
    }
    catch (const Velmaro::CException& inError)
    {
        // rfind at position 0 checks that the message starts with this text.
        EXPECT_EQ(std::string(inError.what()).rfind("The parent component of toplevel T should be a smartcomponent", 0),
                  0U);
    }
}

namespace
{
// Distinct opaque colours, so a single pixel read tells which part painted it.
constexpr juce::uint32 kWindowBg = 0xff808080U;
constexpr juce::uint32 kTitleBg = 0xff203040U;
constexpr juce::uint32 kTitleText = 0xffffff00U;
constexpr juce::uint32 kCrossPressed = 0xffff0000U;
constexpr juce::uint32 kCrossHover = 0xff00ff00U;
constexpr juce::uint32 kCrossInactive = 0xff0000ffU;

// A 300 x 200 window in a 700 x 500 parent, with 20 x 20 crosses of distinct colours and opaque title colours.
class WindowTest : public lumbra_test::LookTest
{
protected:
    void SetUp() override
    {
        LookTest::SetUp();
        // The three close-button images are written before any window is placed; the cross drawn
        // later must read back as kCrossInactive.
        lumbra_test::WritePng(Resource("bitmap/predefined/CrossBtn_Pressed.png"), 20, 20, juce::Colour(kCrossPressed));
        lumbra_test::WritePng(Resource("bitmap/predefined/CrossBtn_Hover.png"), 20, 20, juce::Colour(kCrossHover));
        lumbra_test::WritePng(Resource("bitmap/predefined/CrossBtn_Inactive.png"), 20, 20,
                              juce::Colour(kCrossInactive));
        // KColour is a shared instance, so these colours apply to every window made afterwards.
        KColour* colours = KColour::GetInstance();
        colours->SetColour("window-bg", juce::Colour(kWindowBg));
        colours->SetColour("window-title-bg", juce::Colour(kTitleBg));
        colours->SetColour("window-title-text", juce::Colour(kTitleText));
        mParent = std::make_unique<SmartComponent>("Root");
        mParent->setSize(700, 500);
    }
    void TearDown() override
    {
        // The parent and its children are freed before the base fixture tears down.
        mParent.reset();
        LookTest::TearDown();
    }

    KWindow* Place(const std::string& inTitle)
    {
        auto* window = new KWindow("Settings", inTitle);
        mParent->addChildComponent(window);
        // The window is both a child of the parent and registered with it before it is sized and
        // laid out.
        mParent->RegisterChild(window);
        window->setSize(300, 200);
        window->UpdateAfterChildrenLoading();
        return window;
    }

    std::unique_ptr<SmartComponent> mParent;
};

juce::Image Snapshot(juce::Component& ioComponent)
{
    // paintEntireComponent with true ignores the component's alpha level.
    return lumbra_test::Paint(ioComponent.getWidth(), ioComponent.getHeight(),
                              [&](juce::Graphics& g) { ioComponent.paintEntireComponent(g, true); });
}
} // namespace

TEST_F(WindowTest, IsCentredWithAMonostableCloseButtonAtTheRightOfTheTitleBar)
{
    KWindow* window = Place("Settings");
    // (700 − 300) / 2 = 200 and (500 − 200) / 2 = 150.
    EXPECT_EQ(window->getPosition(), juce::Point<int>(200, 150));
    EXPECT_FALSE(window->GetCloseOnClick());
    EXPECT_EQ(window->GetBackgroundColour(), juce::Colour(kWindowBg));

    Button& close = window->GetCloseButton();
    EXPECT_EQ(close.getName(), "Settings_Close");
    EXPECT_EQ(close.getParentComponent(), window);
    EXPECT_TRUE(close.isVisible());
    EXPECT_FALSE(close.IsToggleable());
    EXPECT_EQ(close.GetListeners().count(window), 1U);
    // A title bar 26 high leaves a margin of (26 − 20) / 2 = 3, used both from the top and from
    // the right: x = 300 − 20 − 3 = 277.
    EXPECT_EQ(close.getBounds(), juce::Rectangle<int>(277, 3, 20, 20));

    // The margin is half of what the bar leaves, rounded towards zero.
    struct Case
    {
        int mWidth;
        int mHeight;
        juce::Point<int> mCorner;
    };
    // 21 high: (26 − 21) / 2 = 2, x = 300 − 15 − 2 = 283; 30 high: −2, x = 262; 0 high: 13, x =
    // 287.
    const Case cases[] = {{15, 21, {283, 2}}, {40, 30, {262, -2}}, {0, 0, {287, 13}}};
    for (const Case& c : cases)
    {
        close.setSize(c.mWidth, c.mHeight);
        // The button is placed again after each resize.
        window->UpdateAfterChildrenLoading();
        EXPECT_EQ(close.getPosition(), c.mCorner) << c.mWidth << " x " << c.mHeight;
    }
}

TEST_F(WindowTest, DrawsTitleBarSeparatorTitleAndInactiveCross)
{
    KWindow* window = Place("Settings");
    const juce::Image image = Snapshot(*window);

    EXPECT_EQ(image.getPixelAt(5, 5), juce::Colour(kTitleBg));
    // Row 24 is still in the title bar; row 100 is in the body.
    EXPECT_EQ(image.getPixelAt(5, 24), juce::Colour(kTitleBg));
    EXPECT_EQ(image.getPixelAt(5, 100), juce::Colour(kWindowBg));
    // (287, 13) is the centre of the 20 x 20 cross at (277, 3).
    EXPECT_EQ(image.getPixelAt(287, 13), juce::Colour(kCrossInactive));
    // The half-pixel black line on y = 26 darkens the rows it straddles, nothing below.
    EXPECT_LT(image.getPixelAt(5, 26).getBrightness(), juce::Colour(kWindowBg).getBrightness());
    // Row 28 lies past the separator's reach.
    EXPECT_EQ(image.getPixelAt(5, 28), juce::Colour(kWindowBg));

    // The title is centred in the bar: its ink lies around the middle, none near the left end.
    int left = 300;
    int right = -1;
    for (int y = 0; y < 26; ++y)
        for (int x = 0; x < 270; ++x)
            if (image.getPixelAt(x, y) == juce::Colour(kTitleText))
            {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    ASSERT_GE(right, left) << "no title drawn";
    EXPECT_NEAR((left + right) / 2.0, 150.0, 3.0);
    EXPECT_GT(left, 100);

    // A skin "bg-color" still repaints the body.
    lumbra_test::XmlText xml(R"(<window x="200" y="150" w="300" h="200" bg-color="0xff00ffff"/>)");
    DeclarativeUI::UIBuilderContext context;
    // Reading a bg-color onto the placed window overrides the window-bg colour it got from
    // KColour.
    SmartComponent::ReadCommonAttributes(xml.Root(), window, context);
    EXPECT_EQ(Snapshot(*window).getPixelAt(5, 100), juce::Colour(0xff00ffffU));
}

TEST_F(WindowTest, TheCloseButtonClosesOtherClicksOnlyLog)
{
    KWindow* window = Place("Settings");
    SmartComponent* backdrop = window->GetTransparentPanel();
    window->Open({});
    ASSERT_TRUE(window->isVisible() && backdrop->isVisible());

    // This window does not close on click, so a backdrop press only logs, and a click on the
    // window itself does nothing.
    backdrop->mouseDown(MouseAt(*backdrop, 10, 10));
    window->onSmartComponentClicked(window, MouseAt(*window, 10, 10));
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(mLog->Count("Click on transparent panel Settings_TransparentPanel"), 1U);

    // A click reported from the close button closes both the window and its backdrop.
    window->onSmartComponentClicked(&window->GetCloseButton(), MouseAt(window->GetCloseButton(), 5, 5));
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(backdrop->isVisible());
}

TEST_F(WindowTest, FactoryNeedsAWindowTitleFromTheNodeOrItsStyle)
{
    lumbra_test::XmlText own(R"(<window window-title="Settings"/>)");
    lumbra_test::XmlText styled(R"(<window predefined-style="S"/>)");
    lumbra_test::XmlText style(R"(<predefined-style title="S" window-title="From style"/>)");
    lumbra_test::XmlText none("<window/>");
    DeclarativeUI::UIBuilderContext context;
    // The style is looked up by the name that predefined-style gives.
    context.mStyles["S"] = style.Root();

    const std::unique_ptr<KWindow> window(KWindow::Create(own.Root(), "W", context));
    EXPECT_EQ(window->getName(), "W");
    EXPECT_EQ(window->GetWindowTitle(), "Settings");
    // The node has no window-title, so the one from the style is used.
    EXPECT_EQ(std::unique_ptr<KWindow>(KWindow::Create(styled.Root(), "W", context))->GetWindowTitle(), "From style");
    EXPECT_NE(lumbra_test::ExceptionText([&] {
                  // The delete frees the window if Create returns instead of throwing.
                  delete KWindow::Create(none.Root(), "W", context);
              }).find("Attribute (window-title) required not defined"),
              std::string::npos);
}
