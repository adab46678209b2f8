// The updater's panel without a window: its layout at the window's size and at a low height, the progress bar
// as the updater's look paints it (indeterminate, over-full, half), the buttons shown in place of the bar,
// and clicks reaching the owner's callbacks. Each painted state is also kept as a PNG under
// build/test-artifacts/updater/ to be looked at.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

#include <juce_gui_basics/juce_gui_basics.h>

#include "tests/support/TestEnv.h"
#include "tests/support/WaitUntil.h"
#include "tests/updatemanager/support/UpdaterLogSession.h"
#include "updater/src/UpdaterLookAndFeel.h"
#include "updater/src/UpdaterPanel.h"

namespace
{
using Velmaro::Updater::UpdaterLookAndFeel;
using Velmaro::Updater::UpdaterPanel;

// The foreground colour the look is expected to use for the bar; the progress test asserts it
// first, so pixel counts can match it exactly.
const juce::Colour kLightBlue(0xFFADD8E6);

void SavePng(const juce::Image& image, const std::string& name)
{
    // The folder sits under the build directory named by LUMBRA_BINARY_DIR and is created if
    // missing.
    const std::string folder = std::string(lumbra_test::EnvPath("LUMBRA_BINARY_DIR")) + "/test-artifacts/updater";
    std::filesystem::create_directories(folder);
    const juce::File file(folder + "/" + name);
    // The old file is deleted first because a JUCE FileOutputStream on an existing file writes
    // from its end, which would append to the previous image.
    file.deleteFile();
    juce::FileOutputStream stream(file);
    juce::PNGImageFormat().writeImageToStream(image, stream);
}

// Every pixel of the area, or the count of those that match.
int CountPixels(const juce::Image& image, const juce::Rectangle<int>& area,
                const std::function<bool(juce::Colour)>& match)
{
    // Rows run top to bottom over the area, whose right and bottom edges are exclusive.
    int count = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
    {
        for (int x = area.getX(); x < area.getRight(); ++x)
            count += match(image.getPixelAt(x, y)) ? 1 : 0;
    }
    return count;
}

class UpdaterPanelTest : public ::testing::Test
{
protected:
    UpdaterPanelTest()
        : mPanel(
              "main", [this] { ++mLaunches; }, [this] { ++mQuits; })
    {
        // The look is set before the size, so the layout done by setSize already has the panel's
        // look in place.
        mPanel.setLookAndFeel(&mLook);
        mPanel.setSize(300, 100);
    }
    // Clears the look while the panel still exists, so the panel no longer refers to mLook when
    // the members are destroyed.
    ~UpdaterPanelTest() override { mPanel.setLookAndFeel(nullptr); }

    static void RunMessages(int milliseconds)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil(milliseconds);
    }

    // Scale 1.0 keeps snapshot pixels at the panel's own coordinates, which the bar rectangles in
    // the tests rely on.
    juce::Image Paint() { return mPanel.createComponentSnapshot(mPanel.getLocalBounds(), true, 1.0F); }

    // The bar reads the value on its own timer, which a loaded machine may run late: painted, with the message
    // loop running between looks, until `settled` holds. The bound only ends a hang; the caller's checks decide.
    juce::Image PaintWhen(const std::function<bool(const juce::Image&)>& settled)
    {
        juce::Image image;
        lumbra_test::WaitUntil(
            [&] {
                image = Paint();
                return settled(image);
            },
            lumbra_test::kHangBound, [] { RunMessages(10); });
        return image;
    }

    // Declared first so JUCE's GUI is set up before the look and the panel are built, and torn
    // down after them.
    juce::ScopedJuceInitialiser_GUI mGui;
    UpdaterLookAndFeel mLook;
    int mLaunches = 0;
    int mQuits = 0;
    // Built last, after the counters its callbacks increment.
    UpdaterPanel mPanel;
};

TEST_F(UpdaterPanelTest, BuiltWithTheLabelAndBarShownAndTheButtonsHidden)
{
    EXPECT_EQ(mPanel.getName(), "main");
    EXPECT_EQ(mPanel.GetMessageLabel().getName(), "message");
    EXPECT_EQ(mPanel.GetMessageLabel().getText(), "");
    EXPECT_EQ(mPanel.GetMessageLabel().getJustificationType(), juce::Justification(juce::Justification::centred));
    // A new panel's progress is 0, not indeterminate.
    EXPECT_EQ(mPanel.GetProgress(), 0.0);
    EXPECT_TRUE(mPanel.GetMessageLabel().isVisible());
    EXPECT_TRUE(mPanel.GetProgressBar().isVisible());
    EXPECT_EQ(mPanel.GetLaunchInstallerButton().getButtonText(), "Launch Installer");
    EXPECT_EQ(mPanel.GetQuitButton().getButtonText(), "Quit");
    for (const juce::TextButton* button : {&mPanel.GetLaunchInstallerButton(), &mPanel.GetQuitButton()})
    {
        EXPECT_FALSE(button->isVisible());
        EXPECT_EQ(const_cast<juce::TextButton*>(button)->getTooltip(), ""); // no const getter
    }
    mPanel.SetMessage("Downloading...");
    EXPECT_EQ(mPanel.GetMessageLabel().getText(), "Downloading...");
}

TEST_F(UpdaterPanelTest, LayoutFollowsTheSize)
{
    using R = juce::Rectangle<int>;
    struct Case
    {
        int w, h;
        R label, bar, launch, quit;
    };
    // At each size the label spans the full width and half the height (201 gives 100), and the
    // buttons are 110x24. Launch and quit mirror each other: at 300 wide there is a 20 px margin
    // on each side, and at 400 wide a 45 px margin.
    const Case cases[] = {
        {300, 100, {0, 0, 300, 50}, {10, 45, 280, 30}, {20, 51, 110, 24}, {170, 51, 110, 24}},
        {300, 40, {0, 0, 300, 20}, {10, 10, 280, 20}, {20, 6, 110, 24}, {170, 6, 110, 24}},
        {400, 201, {0, 0, 400, 100}, {10, 120, 380, 30}, {45, 126, 110, 24}, {245, 126, 110, 24}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        mPanel.setSize(c.w, c.h);
        EXPECT_EQ(mPanel.GetMessageLabel().getBounds(), c.label);
        EXPECT_EQ(mPanel.GetProgressBar().getBounds(), c.bar);
        EXPECT_EQ(mPanel.GetLaunchInstallerButton().getBounds(), c.launch);
        EXPECT_EQ(mPanel.GetQuitButton().getBounds(), c.quit);
    }
}

TEST_F(UpdaterPanelTest, ProgressPaintsTheBar)
{
    const juce::Colour background = mLook.findColour(juce::ProgressBar::backgroundColourId);
    ASSERT_EQ(mLook.findColour(juce::ProgressBar::foregroundColourId), kLightBlue);
    ASSERT_NE(background, kLightBlue);
    const juce::Rectangle<int> bar(10, 45, 280, 30);
    const auto isBackground = [&](juce::Colour c) { return c == background; };
    const auto isForeground = [](juce::Colour c) { return c == kLightBlue; };
    const int all = bar.getWidth() * bar.getHeight();
    mPanel.SetMessage("Downloading...");

    // Indeterminate: background only, no text and no moving pattern.
    mPanel.SetProgress(-1);
    // Waits until every pixel of the bar is background, since the bar picks up the new value on
    // its own timer.
    juce::Image image = PaintWhen([&](const juce::Image& i) { return CountPixels(i, bar, isBackground) == all; });
    SavePng(image, "progress_indeterminate.png");
    EXPECT_EQ(CountPixels(image, bar, isBackground), all);

    // Over-full: the whole bar, no text.
    mPanel.SetProgress(1.5);
    image = PaintWhen([&](const juce::Image& i) { return CountPixels(i, bar, isForeground) == all; });
    SavePng(image, "progress_overfull.png");
    EXPECT_EQ(CountPixels(image, bar, isForeground), all);

    // Half: the left half in the foreground, the right half in the background, "50%" in the middle.
    mPanel.SetProgress(0.5);
    const juce::Rectangle<int> left(10, 45, 140, 30);
    const juce::Rectangle<int> right(150, 45, 140, 30);
    // For 0.5 the fill ends near x 150. It settles on the rightmost 40 columns (x 250 to 290)
    // being background, then checks the leftmost 40 as foreground. Pixels of neither colour are
    // taken as the "50%" text. Columns 10 to 140 hold no background at all.
    image = PaintWhen(
        [&](const juce::Image& i) { return CountPixels(i, right.withTrimmedLeft(100), isBackground) == 40 * 30; });
    SavePng(image, "progress_half.png");
    EXPECT_EQ(CountPixels(image, left.withWidth(40), isForeground), 40 * 30);
    EXPECT_EQ(CountPixels(image, right.withTrimmedLeft(100), isBackground), 40 * 30);
    const int text = CountPixels(image, bar, [&](juce::Colour c) { return !isForeground(c) && !isBackground(c); });
    EXPECT_GT(text, 20);
    EXPECT_EQ(CountPixels(image, left.withTrimmedRight(10), [&](juce::Colour c) { return isBackground(c); }), 0);
}

TEST_F(UpdaterPanelTest, ButtonsTakeTheBarsPlace)
{
    mPanel.SetMessage("Install failed.");
    mPanel.SetProgress(1.5);
    mPanel.ShowButtons(true);
    EXPECT_FALSE(mPanel.GetProgressBar().isVisible());
    EXPECT_TRUE(mPanel.GetLaunchInstallerButton().isVisible());
    EXPECT_TRUE(mPanel.GetQuitButton().isVisible());
    // Lets pending messages run so the hidden bar would have had a chance to paint before the
    // snapshot.
    RunMessages(50);
    const juce::Image image = Paint();
    SavePng(image, "buttons.png");
    // The bar's area outside the buttons is not painted by the bar.
    EXPECT_EQ(CountPixels(image, {10, 45, 10, 30}, [](juce::Colour c) { return c == kLightBlue; }), 0);

    mPanel.ShowButtons(false);
    EXPECT_TRUE(mPanel.GetProgressBar().isVisible());
    EXPECT_FALSE(mPanel.GetLaunchInstallerButton().isVisible());
    EXPECT_FALSE(mPanel.GetQuitButton().isVisible());
}

TEST_F(UpdaterPanelTest, ClicksReachTheirCallbacks)
{
    // Captures updater log lines, so the throwing quit callback can be checked as logged exactly
    // once.
    lumbra_test::updater::UpdaterLogSession log;
    int launches = 0;
    bool throwOnQuit = true;
    UpdaterPanel withThrow(
        "main", [&] { ++launches; },
        [&] {
            if (throwOnQuit)
                throw std::runtime_error("boom");
        });
    // A null launch callback and an empty quit callback; clicking either must do nothing and not
    // throw.
    UpdaterPanel empty("main", nullptr, {});
    // Only mPanel's buttons are shown. The other panels' buttons stay hidden, yet triggerClick
    // still reaches their callbacks, as the withThrow launch row shows.
    mPanel.ShowButtons(true);
    struct Case
    {
        UpdaterPanel* panel;
        bool launch; // else quit
        int launches, quits, otherLaunches;
    };
    const Case cases[] = {
        {&mPanel, true, 1, 0, 0}, {&mPanel, false, 1, 1, 0},    {&empty, true, 1, 1, 0},
        {&empty, false, 1, 1, 0}, {&withThrow, false, 1, 1, 0}, {&withThrow, true, 1, 1, 1},
    };
    for (const auto& c : cases)
    {
        // The getters return const references, and triggerClick needs a mutable button.
        auto& button =
            const_cast<juce::TextButton&>(c.launch ? c.panel->GetLaunchInstallerButton() : c.panel->GetQuitButton());
        button.triggerClick();
        // triggerClick is delivered through the message loop, so the loop runs before the counters
        // are read.
        RunMessages(20);
        EXPECT_EQ(mLaunches, c.launches);
        EXPECT_EQ(mQuits, c.quits);
        EXPECT_EQ(launches, c.otherLaunches);
    }
    EXPECT_EQ(log.LinesContaining("Button action of 'Quit' failed: boom").size(), 1U);
}
} // namespace
