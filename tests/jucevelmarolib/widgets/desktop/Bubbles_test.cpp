// Tooltip bubbles on a real (virtual) screen under the real pointer: the parameter bubble half a second after
// the pointer enters a knob, its text following a drag, the fade after a release or a leave, the text
// bubble, a combo-box press hiding the bubble at once, and no timer left running once the bubble is gone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "jucevelmarolib/src/DeclarativeUI/IViewControlled.h"
#include "jucevelmarolib/src/widgets/Combobox.h"
#include "jucevelmarolib/src/widgets/Tooltip.h"
#include "jucevelmarolib/src/widgets/TooltipManager.h"
#include "tests/jucevelmarolib/widgets/desktop/DesktopTestSupport.h"

using lumbra_test::FakeParameter;
using lumbra_test::NowMs;
using lumbra_test::PumpUntil;
using lumbra_test::ScreenShot;
using Velmaro::JuceVelmaroLib::Combobox;
using Velmaro::JuceVelmaroLib::Tooltip;
using Velmaro::JuceVelmaroLib::DeclarativeUI::IParameterControllerGenerator;
using Velmaro::JuceVelmaroLib::DeclarativeUI::IViewControlled;
using Velmaro::JuceVelmaroLib::DeclarativeUI::SmartComponent;

namespace
{
// Stops the bubbles' clock where it is until it goes: a stay the test keeps short stays short, however late the
// test's next step comes on a busy machine.
class StoppedBubbleClock
{
public:
    StoppedBubbleClock() : mRunning(Tooltip::Clock())
    {
        const std::uint32_t now = mRunning();
        Tooltip::Clock() = [now] { return now; };
    }
    ~StoppedBubbleClock() { Tooltip::Clock() = mRunning; }
    StoppedBubbleClock(const StoppedBubbleClock&) = delete;
    StoppedBubbleClock& operator=(const StoppedBubbleClock&) = delete;

private:
    std::function<std::uint32_t()> mRunning;
};

constexpr std::uint32_t kCutoff = 1;
constexpr std::uint32_t kMode = 2;

// A knob reduced to what the bubble needs: dragging up by 100 pixels raises its parameter by 1.
class TestKnob : public SmartComponent, public IViewControlled
{
public:
    TestKnob(const std::string& inName, IParameterControllerGenerator* inGenerator)
        : SmartComponent(inName), IViewControlled(inGenerator, kCutoff, this)
    {
    }
    void UpdateView(std::uint32_t /*inParamId*/) override { repaint(); }
    void mouseDown(const juce::MouseEvent& inEvent) override
    {
        mStart = GetParamId(kCutoff)->GetValue();
        SmartComponent::mouseDown(inEvent);
    }
    void mouseDrag(const juce::MouseEvent& inEvent) override
    {
        SmartComponent::mouseDrag(inEvent);
        const float value =
            std::clamp(mStart - static_cast<float>(inEvent.getDistanceFromDragStartY()) / 100.0f, 0.0f, 1.0f);
        SetValue(kCutoff, value, true);
    }

private:
    float mStart = 0.0f;
};

// The knob (60 x 120), a combo box, a label with a text tooltip and, at the root's left edge, a combo box with
// one too, with both tooltip services.
const char* const kSkin = R"(<rootnode>
  <sharedcomponents><param_tooltip/><text_tooltip/></sharedcomponents>
  <components x="0" y="0" w="600" h="400" bg-color="0xffff00ff">
    <testknob title="Knob" x="100" y="100" w="60" h="120" bg-color="0xff008000"/>
    <combobox title="Mode" x="400" y="150" w="100" h="24" param="2" bg-color="0xff808080"/>
    <combobox title="Edge" x="0" y="20" w="100" h="24" param="2" bg-color="0xff808080"
      tooltip="Chooses the waveform that this oscillator plays, from the four it knows"/>
    <label title="Hint" x="100" y="300" w="80" h="30" bg-color="0xff008080" tooltip="Some help"/>
  </components></rootnode>)";

// Counts how often the bubble became visible and notes, when it was hidden, whether its scheduled hide time
// had come.
class ShowCounter : public juce::ComponentListener
{
public:
    void componentVisibilityChanged(juce::Component& inComponent) override
    {
        if (inComponent.isVisible())
        {
            ++mShown;
            return;
        }
        ++mHidden;
        const auto* bubble = dynamic_cast<Tooltip*>(&inComponent);
        mHiddenBeforeHideTime = bubble != nullptr && Tooltip::Clock()() < bubble->GetHideTime();
    }
    int mShown = 0;
    int mHidden = 0;
    bool mHiddenBeforeHideTime = false;
};

// The bubble windows the X server shows: its mapped override-redirect windows (this program's are the only
// ones), as screen rectangles.
std::vector<juce::Rectangle<int>> MappedBubbleWindows()
{
    std::vector<juce::Rectangle<int>> found;
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr)
        return found;
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count) != 0)
    {
        for (unsigned int i = 0; i < count; ++i)
        {
            XWindowAttributes attributes;
            if (XGetWindowAttributes(display, children[i], &attributes) != 0 && attributes.map_state == IsViewable &&
                attributes.override_redirect != 0)
                found.emplace_back(attributes.x, attributes.y, attributes.width, attributes.height);
        }
        XFree(children);
    }
    XCloseDisplay(display);
    return found;
}

// Checks its condition on every tick of whichever message loop runs (a menu's modal loop too) until it holds.
class Watch : public juce::Timer
{
public:
    explicit Watch(std::function<bool()> inCondition) : mCondition(std::move(inCondition)) { startTimer(1); }
    void timerCallback() override
    {
        if (mCondition())
        {
            mDone = true;
            stopTimer();
        }
    }
    bool Done() const { return mDone; }

private:
    std::function<bool()> mCondition;
    bool mDone = false;
};

class BubblesTest : public lumbra_test::DesktopSkinTest
{
protected:
    void SetUp() override
    {
        DesktopSkinTest::SetUp();
        BuildAndShow(kSkin,
                     {{kCutoff, FakeParameter{"Cutoff", {}, 0.0f, 0.25f}},
                      {kMode, FakeParameter{"Mode", {"Sine", "Saw", "Square"}, 0.0f, 0.5f}}},
                     {{"testknob", [](lumbra_test::DesktopBuilder& ioBuilder, auto*, const std::string& inTitle) {
                           auto* knob = new TestKnob(inTitle, &ioBuilder);
                           ioBuilder.GetParamTooltipManager()->RecordComponent(knob, knob);
                           return knob;
                       }}});
        mKnob = Find<TestKnob>("Knob");
        mCombo = Find<Combobox>("Mode");
        mHint = Find<SmartComponent>("Hint");
        ASSERT_TRUE(mKnob != nullptr && mCombo != nullptr && mHint != nullptr);
        ASSERT_NE(mBuilder->GetParamTooltipManager(), nullptr);
        ASSERT_NE(mBuilder->GetTextTooltipManager(), nullptr);
        mBubble = mBuilder->GetParamTooltipManager()->GetBubble();
        mTextBubble = mBuilder->GetTextTooltipManager()->GetBubble();
        mBubble->addComponentListener(&mShows);
        // A fresh build leaves no tooltip timer running.
        ASSERT_TRUE(Idle());
    }
    void TearDown() override
    {
        if (mBuilder != nullptr && mBubble != nullptr)
            mBubble->removeComponentListener(&mShows);
        DesktopSkinTest::TearDown();
    }

    // Moves the pointer there; answers the time just before.
    double MoveTo(juce::Point<int> inScreen)
    {
        const double before = NowMs();
        mPointer.MoveTo(inScreen);
        return before;
    }

    // Waits for the bubble to show; answers when it was seen (0 when it never showed).
    static double WhenShown(Tooltip& inBubble)
    {
        return PumpUntil([&] { return inBubble.isShowing(); }, lumbra_test::kHangBound, 2) ? NowMs() : 0.0;
    }
    static double WhenHidden(Tooltip& inBubble)
    {
        return PumpUntil([&] { return !inBubble.isVisible(); }, lumbra_test::kHangBound, 2) ? NowMs() : 0.0;
    }

    // How much of the bubble the screen shows: the share of the bubble's opaque pixels found on the screen
    // where the bubble lies.
    static double ShareOnScreen(const juce::Image& inPicture, juce::Rectangle<int> inWhere)
    {
        ScreenShot shot;
        if (!shot.Take())
            return -1.0;
        int opaque = 0;
        int found = 0;
        for (int y = 0; y < inPicture.getHeight(); y += 2)
            for (int x = 0; x < inPicture.getWidth(); x += 2)
            {
                const juce::Colour pixel = inPicture.getPixelAt(x, y);
                if (pixel.getAlpha() != 255)
                    continue;
                ++opaque;
                const lumbra_test::Rgb seen = shot.At(inWhere.getX() + x, inWhere.getY() + y);
                const auto near = [](int inA, int inB) { return std::abs(inA - inB) <= 8; };
                if (near(seen.mRed, pixel.getRed()) && near(seen.mGreen, pixel.getGreen()) &&
                    near(seen.mBlue, pixel.getBlue()))
                    ++found;
            }
        return opaque > 0 ? static_cast<double>(found) / opaque : -1.0;
    }

    // Waits until the screen shows the bubble as it draws itself now (share above 0.9) or, with inGone,
    // until it shows none of it (share below 0.2).
    static bool ScreenShowsBubble(Tooltip& inBubble, bool inGone = false)
    {
        const juce::Image picture = inBubble.createComponentSnapshot(inBubble.getLocalBounds());
        const juce::Rectangle<int> where = inBubble.getScreenBounds();
        return PumpUntil(
            [&] {
                const double share = ShareOnScreen(picture, where);
                return share >= 0.0 && (inGone ? share < 0.2 : share > 0.9);
            },
            lumbra_test::kHangBound, 100);
    }

    // No tooltip timer runs: the services are idle.
    bool Idle() const
    {
        return !mBuilder->GetParamTooltipManager()->isTimerRunning() && !mBubble->isTimerRunning() &&
               !mBuilder->GetTextTooltipManager()->isTimerRunning() && !mTextBubble->isTimerRunning();
    }

    TestKnob* mKnob = nullptr;
    Combobox* mCombo = nullptr;
    SmartComponent* mHint = nullptr;
    Tooltip* mBubble = nullptr;
    Tooltip* mTextBubble = nullptr;
    ShowCounter mShows;
};
} // namespace

TEST_F(BubblesTest, TheParameterBubbleShowsAfterHalfASecondFollowsADragAndFadesAfterTheRelease)
{
    const juce::Point<int> centre = CentreOf(*mKnob);
    const double entered = MoveTo(centre);
    const double shown = WhenShown(*mBubble);
    ASSERT_GT(shown, 0.0);
    // The manager checks the wait itself: the framework's timer thread may fire a fresh timer early.
    EXPECT_GE(shown - entered, 499.0); // the millisecond counter counts whole milliseconds
    EXPECT_EQ(mBubble->GetText(), "Cutoff: 0.25");
    // Beside the knob (its transparent margin may reach over the knob's edge).
    EXPECT_FALSE(mKnob->getScreenBounds().contains(mBubble->getScreenBounds().getCentre()));
    EXPECT_TRUE(ScreenShowsBubble(*mBubble));

    mPointer.Press();
    for (const char* text : {"Cutoff: 0.45", "Cutoff: 0.65"})
    {
        mPointer.MoveTo(centre.translated(0, std::string(text) == "Cutoff: 0.45" ? -20 : -40));
        EXPECT_TRUE(PumpUntil([&] { return mBubble->GetText() == text; })) << mBubble->GetText();
        EXPECT_TRUE(mBubble->isVisible());
    }
    EXPECT_TRUE(ScreenShowsBubble(*mBubble));

    const double released = NowMs();
    mPointer.Release();
    const double hidden = WhenHidden(*mBubble);
    ASSERT_GT(hidden, 0.0);
    EXPECT_GE(hidden - released, 495.0);
    EXPECT_TRUE(ScreenShowsBubble(*mBubble, true));
    EXPECT_TRUE(PumpUntil([&] { return Idle(); }));
    EXPECT_EQ(mShows.mShown, 1);
}

TEST_F(BubblesTest, LeavingFadesTheBubbleAndAShortVisitShowsNone)
{
    MoveTo(CentreOf(*mKnob));
    ASSERT_GT(WhenShown(*mBubble), 0.0);
    ASSERT_TRUE(ScreenShowsBubble(*mBubble));

    const double left = MoveTo(mKnob->getScreenBounds().getBottomRight().translated(40, 40));
    const double hidden = WhenHidden(*mBubble);
    ASSERT_GT(hidden, 0.0);
    EXPECT_GE(hidden - left, 45.0);
    EXPECT_TRUE(ScreenShowsBubble(*mBubble, true));
    EXPECT_TRUE(PumpUntil([&] { return Idle(); }));

    // In and out again as soon as the knob hears the pointer: no bubble.
    const int shown = mShows.mShown;
    {
        const StoppedBubbleClock stopped;
        MoveTo(CentreOf(*mKnob));
        ASSERT_TRUE(PumpUntil([&] { return mBuilder->GetParamTooltipManager()->GetCurrentComponent() == mKnob; },
                              lumbra_test::kHangBound, 1));
        MoveTo(mKnob->getScreenBounds().getBottomRight().translated(40, 40));
        ASSERT_TRUE(PumpUntil([&] { return mBuilder->GetParamTooltipManager()->GetCurrentComponent() != mKnob; },
                              lumbra_test::kHangBound, 1));
    }
    EXPECT_TRUE(PumpUntil([&] { return Idle(); }));
    EXPECT_EQ(mShows.mShown, shown);
}

TEST_F(BubblesTest, TheTextBubbleShowsTheTooltipText)
{
    MoveTo(CentreOf(*mHint));
    ASSERT_GT(WhenShown(*mTextBubble), 0.0);
    EXPECT_EQ(mTextBubble->GetText(), "Some help");
    EXPECT_TRUE(ScreenShowsBubble(*mTextBubble));

    MoveTo({1200, 1000});
    EXPECT_GT(WhenHidden(*mTextBubble), 0.0);
    EXPECT_TRUE(PumpUntil([&] { return Idle(); }));

    // This server has no compositing manager: the bubble fills its whole window (clear corners would show dark)
    // and goes at once, without the translucent fading copy such a display would show as a dark box. Deleted,
    // it leaves the screen.
    MoveTo(CentreOf(*mHint));
    ASSERT_GT(WhenShown(*mTextBubble), 0.0);
    EXPECT_TRUE(mTextBubble->IsDrawnOpaque());
    MoveTo({1200, 1000});
    EXPECT_GT(WhenHidden(*mTextBubble), 0.0);
    EXPECT_FALSE(juce::Desktop::getInstance().getAnimator().isAnimating(mTextBubble));
    const int onDesktop = juce::Desktop::getInstance().getNumComponents();
    mBuilder.reset();
    EXPECT_LT(juce::Desktop::getInstance().getNumComponents(), onDesktop);
}

TEST_F(BubblesTest, APressOnAComboBoxHidesTheBubbleAtOnce)
{
    MoveTo(CentreOf(*mCombo));
    ASSERT_GT(WhenShown(*mBubble), 0.0);
    EXPECT_EQ(mBubble->GetText(), "Mode: Saw");
    ASSERT_TRUE(ScreenShowsBubble(*mBubble));

    // The press opens the combo box's menu, whose own loop runs until the menu goes: the bubble is watched,
    // and the menu dismissed, from inside that loop.
    // The bubbles' clock stands still meanwhile: a scheduled hide never comes due, so a bubble that goes went
    // at once, however late the watch looks.
    {
        const StoppedBubbleClock stopped;
        double hiddenAt = 0.0;
        Watch watch([&] {
            if (mBubble->isVisible())
                return false;
            hiddenAt = Tooltip::Clock()();
            juce::PopupMenu::dismissAllActiveMenus();
            return true;
        });
        mPointer.Press();
        ASSERT_TRUE(PumpUntil([&] { return watch.Done(); }, lumbra_test::kHangBound, 1));
        // Gone before its scheduled hide could have faded it.
        EXPECT_LT(hiddenAt, mBubble->GetHideTime());
        EXPECT_TRUE(ScreenShowsBubble(*mBubble, true));
    }

    mPointer.Release();
    MoveTo({1200, 1000});
    EXPECT_TRUE(PumpUntil([&] { return Idle(); }));
}

// A bound widget with a tooltip text, at the screen's left edge: its text bubble alone shows, inside the
// screen, though the bubble is wider than twice the room left of the widget's centre.
TEST_F(BubblesTest, AtTheScreensEdgeOneBubbleShowsInsideTheScreen)
{
    mRoot->setTopLeftPosition(0, 100);
    lumbra_test::Rgb seen;
    ASSERT_TRUE(lumbra_test::ScreenShows({1, 101}, lumbra_test::ToRgb(mRoot->GetBackgroundColour()), seen)) << seen;
    auto* edge = Find<Combobox>("Edge");
    ASSERT_NE(edge, nullptr);
    ASSERT_EQ(edge->getScreenX(), 0);

    MoveTo(CentreOf(*edge));
    ASSERT_GT(WhenShown(*mTextBubble), 0.0);
    EXPECT_EQ(mTextBubble->GetText(), "Chooses the waveform that this oscillator plays, from the four it knows");
    // Both services heard the pointer come in: a value bubble comes at its manager's first tick past the wait,
    // and that manager stays busy until then.
    const auto* values = mBuilder->GetParamTooltipManager();
    EXPECT_TRUE(PumpUntil([&] { return mBubble->isShowing() || !values->isTimerRunning(); }));
    EXPECT_FALSE(mBubble->isShowing()) << mBubble->GetText();
    // What the server maps catches up with what the program shows.
    const auto shown = [&] { return static_cast<std::size_t>(mBubble->isShowing() ? 1 : 0) + 1; };
    EXPECT_TRUE(PumpUntil([&] { return MappedBubbleWindows().size() == shown(); }));
    const std::vector<juce::Rectangle<int>> windows = MappedBubbleWindows();
    EXPECT_EQ(windows.size(), 1u);
    const juce::Rectangle<int> screen = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->totalArea;
    for (const juce::Rectangle<int>& window : windows)
        EXPECT_TRUE(screen.contains(window)) << window.toString() << " on a screen of " << screen.toString();
    EXPECT_TRUE(screen.contains(mTextBubble->getScreenBounds())) << mTextBubble->getScreenBounds().toString();
    EXPECT_TRUE(ScreenShowsBubble(*mTextBubble));

    MoveTo({1200, 1000});
    EXPECT_GT(WhenHidden(*mTextBubble), 0.0);
    EXPECT_TRUE(PumpUntil([&] { return Idle(); }));
}
