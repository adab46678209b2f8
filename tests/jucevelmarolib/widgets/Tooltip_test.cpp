/*
 * Tests the tooltip bubble (Tooltip) and the ParamTooltip factory. The fixture swaps Tooltip's
 * shared clock for a lambda that returns mNow, so a test moves time by assigning mNow and drives
 * the hide logic by calling timerCallback itself rather than waiting for the timer. The tests
 * cover showing and painting, content sizing against a reference layout, scheduling and cancelling
 * a hide, and 32-bit millisecond wrap-around. The last two tests check that the
 * display-all-notified attribute accepts only "0" or "1".
 */
#include "jucevelmarolib/src/widgets/Tooltip.h"

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "log/CException.h"
#include "tests/jucevelmarolib/DeclarativeUI/DeclarativeUITestSupport.h"

using Velmaro::JuceVelmaroLib::ParamTooltip;
using Velmaro::JuceVelmaroLib::Tooltip;

namespace
{
// The bubble, started headless, on a clock the test moves by hand.
class TooltipBubble : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Clock() returns an assignable shared function, so the original is kept here and restored
        // in TearDown; otherwise later tests would call a lambda that captures a destroyed
        // fixture.
        mSavedClock = Tooltip::Clock();
        // The lambda reads mNow on every call, so each later assignment to mNow is seen by the
        // next HideAfter or timerCallback.
        Tooltip::Clock() = [this] { return mNow; };
    }
    void TearDown() override { Tooltip::Clock() = mSavedClock; }

    // Shown, with a hide scheduled in inDelayMs from mNow.
    void ShowAndHideAfter(std::uint32_t inDelayMs)
    {
        mBubble.ShowTooltip(nullptr, "Cutoff: 440 Hz");
        mBubble.HideAfter(inDelayMs);
    }

    // Declared before mBubble, so JUCE is initialised before the bubble is built and torn down
    // only after the bubble is destroyed.
    juce::ScopedJuceInitialiser_GUI mGui;
    std::function<std::uint32_t()> mSavedClock;
    // Starting at 10000 keeps every hide time nonzero, which matters because a hide time of 0
    // means no hide is pending.
    std::uint32_t mNow = 10000;
    Tooltip mBubble;
};

// The content size of a text laid out like the bubble's: plain 14-high font, centred, at most 256 wide.
juce::Point<int> ReferenceContentSize(const std::string& inText)
{
    juce::AttributedString text;
    text.setJustification(juce::Justification::centred);
    text.append(juce::String(inText), juce::Font(14.0f));
    juce::TextLayout layout;
    layout.createLayout(text, 256.0f);
    // Adds 16 to each layout dimension and truncates through the int cast; getContentSize is
    // expected to give exactly these numbers.
    return {static_cast<int>(layout.getWidth() + 16.0f), static_cast<int>(layout.getHeight() + 16.0f)};
}
} // namespace

TEST_F(TooltipBubble, ShowingPutsTheTextOnAVisibleOpaqueBubble)
{
    EXPECT_FALSE(mBubble.isVisible());
    EXPECT_TRUE(mBubble.isAlwaysOnTop());
    EXPECT_EQ(mBubble.getComponentEffect(), nullptr);
    // The bubble takes presses again: they cancel a pending hide.
    bool takesClicks = false;
    // Both flags start opposite to a plausible answer, so the checks prove that the getter wrote
    // them.
    bool childrenTakeClicks = true;
    mBubble.getInterceptsMouseClicks(takesClicks, childrenTakeClicks);
    EXPECT_TRUE(takesClicks);

    // The alpha is lowered first, so the check below shows that ShowTooltip restores full opacity.
    mBubble.setAlpha(0.25f);
    mBubble.ShowTooltip(nullptr, "Cutoff: 440 Hz");

    EXPECT_EQ(mBubble.GetText(), "Cutoff: 440 Hz");
    EXPECT_TRUE(mBubble.isVisible());
    EXPECT_TRUE(mBubble.isOnDesktop());
    EXPECT_FLOAT_EQ(mBubble.getAlpha(), 1.0f);
    // Showing clears any pending hide.
    EXPECT_EQ(mBubble.GetHideTime(), 0u);
}

TEST_F(TooltipBubble, ContentIsTheTextLayoutPlusSixteenAndWrapsAt256)
{
    const std::string shortText = "Gain: -3.0 dB";
    const std::string longText = "A text far wider than two hundred and fifty six pixels, which the bubble has to "
                                 "break onto several centred lines";
    int width = 0;
    int height = 0;

    mBubble.ShowTooltip(nullptr, shortText);
    mBubble.getContentSize(width, height);
    EXPECT_EQ(juce::Point<int>(width, height), ReferenceContentSize(shortText));
    const int oneLineHeight = height;

    mBubble.ShowTooltip(nullptr, longText);
    mBubble.getContentSize(width, height);
    EXPECT_EQ(juce::Point<int>(width, height), ReferenceContentSize(longText));
    EXPECT_LE(width, 256 + 16);
    // The long text wraps onto at least two lines: the text height without the 16 of padding is at
    // least twice that of one line.
    EXPECT_GE(height - 16, 2 * (oneLineHeight - 16));
}

TEST_F(TooltipBubble, PaintsTheTextInTheTooltipTextColour)
{
    mBubble.ShowTooltip(nullptr, "MMMM");
    int width = 0;
    int height = 0;
    mBubble.getContentSize(width, height);

    // The last argument clears the image to transparent, so only pixels that paintContent draws
    // can match the ink colour.
    juce::Image image(juce::Image::ARGB, width, height, true);
    {
        juce::Graphics g(image);
        mBubble.paintContent(g, width, height);
    }
    const juce::Colour ink = mBubble.findColour(juce::TooltipWindow::textColourId);
    int inked = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            inked += image.getPixelAt(x, y) == ink ? 1 : 0;
    // Only exact matches count, and anti-aliased edges do not match, so the bar is a small count
    // of fully inked pixels.
    EXPECT_GT(inked, 20);
}

TEST_F(TooltipBubble, HideAfterSetsTheHideTimeAndStartsThe77MsTimerWhenIdle)
{
    mBubble.HideAfter(50);
    // 10000 + 50; the timer starts because none was running.
    EXPECT_EQ(mBubble.GetHideTime(), 10050u);
    EXPECT_TRUE(mBubble.isTimerRunning());
    EXPECT_EQ(mBubble.getTimerInterval(), 77);

    // A running timer keeps its phase.
    mBubble.startTimer(1000);
    mNow = 20000;
    mBubble.HideAfter(500);
    EXPECT_EQ(mBubble.GetHideTime(), 20500u);
    EXPECT_EQ(mBubble.getTimerInterval(), 1000);

    mBubble.HideAfter(0);
    // A delay of 0 clears the hide time instead of setting it to mNow.
    EXPECT_EQ(mBubble.GetHideTime(), 0u);
}

TEST_F(TooltipBubble, FadesOutOnTheFirstTickPastTheHideTime)
{
    ShowAndHideAfter(50);

    mNow = 10050;
    mBubble.timerCallback();
    // At exactly the hide time the bubble stays up: it hides only once the clock is strictly past
    // that time.
    EXPECT_TRUE(mBubble.isVisible());
    EXPECT_TRUE(mBubble.isTimerRunning());

    mNow = 10051;
    mBubble.timerCallback();
    EXPECT_FALSE(mBubble.isVisible());
    EXPECT_FALSE(mBubble.isTimerRunning());
}

TEST_F(TooltipBubble, APressOnTheBubbleCancelsThePendingHide)
{
    ShowAndHideAfter(50);
    // Stopping the timer first makes its restart by mouseDown observable.
    mBubble.stopTimer();

    // A single-click press whose event component and originator are both the bubble.
    const juce::MouseEvent press(juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 1.0f, 0.0f, 0.0f, 0.0f,
                                 0.0f, &mBubble, &mBubble, juce::Time(), {}, juce::Time(), 1, false);
    mBubble.mouseDown(press);
    EXPECT_EQ(mBubble.GetHideTime(), 0u);
    EXPECT_TRUE(mBubble.isTimerRunning());
    EXPECT_EQ(mBubble.getTimerInterval(), 77);

    // Without a hide time, even a large jump in time does not hide the bubble.
    mNow += 100000;
    mBubble.timerCallback();
    EXPECT_TRUE(mBubble.isVisible());
    // A pinned bubble keeps no timer running until the next hide is scheduled.
    EXPECT_FALSE(mBubble.isTimerRunning());
    mBubble.HideAfter(50);
    EXPECT_TRUE(mBubble.isTimerRunning());
}

TEST_F(TooltipBubble, HideTimesSurviveTheWrapOfTheMillisecondCounter)
{
    // 16 ms before the counter wraps: the hide time lies just after the wrap.
    mNow = 0xFFFFFFF0u;
    ShowAndHideAfter(50);
    // 0xFFFFFFF0 + 50 wraps modulo 2^32 to 0x22 (50 − 16 = 34), which compares as later than the
    // current time, so the first tick leaves the bubble up.
    EXPECT_EQ(mBubble.GetHideTime(), 0x22u);
    mBubble.timerCallback();
    EXPECT_TRUE(mBubble.isVisible());

    mNow = 0x23u;
    mBubble.timerCallback();
    EXPECT_FALSE(mBubble.isVisible());

    // A hide time that lands exactly on 0 still counts as a pending hide.
    mNow = 0u - 50u;
    ShowAndHideAfter(50);
    EXPECT_NE(mBubble.GetHideTime(), 0u);
    mNow = 2u;
    mBubble.timerCallback();
    EXPECT_FALSE(mBubble.isVisible());
}

TEST(ParamTooltipCreate, ReadsDisplayAllNotifiedAsZeroOrOne)
{
    struct Case
    {
        const char* mXml;
        bool mDisplayAll;
    };
    // A missing attribute reads as false.
    const Case cases[] = {
        {R"(<param_tooltip/>)", false},
        {R"(<param_tooltip display-all-notified="0"/>)", false},
        {R"(<param_tooltip display-all-notified="1"/>)", true},
    };
    const juce::ScopedJuceInitialiser_GUI gui;
    for (const Case& c : cases)
    {
        const lumbra_test::XmlText xml(c.mXml);
        // Create returns a raw pointer, which the unique_ptr frees.
        const std::unique_ptr<ParamTooltip> bubble(ParamTooltip::Create(xml.Root(), "ParamTooltip"));
        ASSERT_NE(bubble, nullptr) << c.mXml;
        EXPECT_EQ(bubble->GetDisplayAllNotified(), c.mDisplayAll) << c.mXml;
    }
}

TEST(ParamTooltipCreate, ABadDisplayAllNotifiedThrowsTheBooleanReadersError)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    // Only "0" and "1" are accepted, so "true" and the empty string fail too.
    for (const char* value : {"yes", "", "2", "true"})
    {
        const lumbra_test::XmlText xml(std::string(R"(<param_tooltip display-all-notified=")") + value + R"("/>)");
        try
        {
            // The delete frees the widget if Create returns instead of throwing.
            delete ParamTooltip::Create(xml.Root(), "ParamTooltip");
            ADD_FAILURE() << "no error for \"" << value << "\"";
        }
        catch (const Velmaro::CException& e)
        {
            // find is used because the message may carry more than this text.
            EXPECT_NE(std::string(e.what()).find(
                          "Invalid argument for attribute display-all-notified in node ParamTooltip: required 0 or 1"),
                      std::string::npos)
                << e.what();
        }
    }
}
