// The colour picker window on a real (virtual) X screen: its title, what the chooser shows, color.txt on the
// Desktop after each change, the signal, and stepping through the entries.
#include "jucevelmarolib/src/widgets/ColorSelector.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "jucevelmarolib/src/DeclarativeUI/SmartComponent.h"
#include "tests/support/PumpUntil.h"
#include "tests/support/ScreenShot.h"
#include "tests/support/TempDir.h"
#include "tests/support/XInput.h"

// Last: the X headers define short macro names.
#include <X11/Xlib.h>
#include <X11/keysym.h>

using lumbra_test::Rgb;
using lumbra_test::ScreenShot;
using lumbra_test::TempFolder;
using Velmaro::JuceVelmaroLib::ColorSelector;
using Velmaro::JuceVelmaroLib::DeclarativeUI::SmartComponent;

namespace
{
// Counts the colour changes it is told about.
class ColourUser : public SmartComponent
{
public:
    ColourUser() : SmartComponent("user") {}
    void UpdateOnColorChanged() override { ++mChanges; }
    int mChanges = 0;
};

// The output of a shell command.
std::string CommandOutput(const std::string& inCommand)
{
    std::string output;
    if (std::FILE* pipe = ::popen(inCommand.c_str(), "r"))
    {
        char buffer[4096];
        std::size_t read = 0;
        while ((read = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0)
            output.append(buffer, read);
        ::pclose(pipe);
    }
    return output;
}

class ColorSelectorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run through tests/support/xvfb_window.sh";
        ::setenv("XDG_DESKTOP_DIR", mDesktop.Path().c_str(), 1);
    }

    // Runs the message loop until the condition holds; false only after a hang.
    static bool PumpUntil(const std::function<bool()>& inCondition, int inTurnMs = 10)
    {
        return lumbra_test::PumpUntil(inCondition, lumbra_test::kHangBound, inTurnMs);
    }

    std::string ColourFile() const { return lumbra_test::ReadFile(mDesktop / "color.txt"); }

    bool FileHolds(const std::string& inText)
    {
        return PumpUntil([&] { return ColourFile() == inText; });
    }

    juce::ScopedJuceInitialiser_GUI mGui;
    TempFolder mDesktop;
};

TEST_F(ColorSelectorTest, OpensAWindowTitledByTheEntryShowingItsColour)
{
    ColorSelector selector(nullptr);
    selector.SetColours({{0xffff0000U, "MyColor"}});
    selector.Open();

    EXPECT_EQ(selector.getName(), "Color Selector : MyColor");
    ASSERT_TRUE(selector.isOnDesktop());
    ASSERT_TRUE(PumpUntil([&] { return selector.isShowing(); }));
    EXPECT_EQ(selector.getWidth(), 400);
    EXPECT_EQ(selector.getHeight(), 200);
    EXPECT_EQ(selector.GetChooser().getWidth(), 400);
    EXPECT_EQ(selector.GetChooser().getHeight(), selector.getHeight() * 2);

    // The X server's own idea of the title.
    const auto window = reinterpret_cast<std::uintptr_t>(selector.getWindowHandle());
    const std::string title = CommandOutput("xprop -id " + std::to_string(window) + " WM_NAME 2>&1");
    EXPECT_NE(title.find("\"Color Selector : MyColor\""), std::string::npos) << title;

    // The chooser's colour strip at the top of the window, on the screen.
    const juce::Point<int> strip = selector.GetChooser().localPointToGlobal(juce::Point<int>(12, 12));
    ScreenShot shot;
    Rgb seen;
    const bool red = PumpUntil(
        [&] {
            if (!shot.Take())
                return false;
            seen = shot.At(strip.x, strip.y);
            return seen == Rgb{255, 0, 0};
        },
        100);
    EXPECT_TRUE(red) << seen << " at " << strip.x << "," << strip.y << " " << shot.Error();

    // Showing the entry moved the chooser, which saved the list.
    EXPECT_TRUE(FileHolds("MyColor : ffff0000\n")) << ColourFile();
}

TEST_F(ColorSelectorTest, AChooserChangeIsStoredSavedAndSignalled)
{
    ColourUser user;
    ColorSelector selector(&user);
    selector.SetColours({{0xffff0000U, "MyColor"}, {0x80112233U, "Half"}, {0x000000ffU, "Clear"}});
    selector.Open();
    // Lower-case hexadecimal without leading zeros.
    ASSERT_TRUE(FileHolds("MyColor : ffff0000\nHalf : 80112233\nClear : ff\n")) << ColourFile();
    const int changes = user.mChanges;
    EXPECT_GE(changes, 1);

    selector.GetChooser().setCurrentColour(juce::Colour(0xff00ff00U));
    EXPECT_TRUE(FileHolds("MyColor : ff00ff00\nHalf : 80112233\nClear : ff\n")) << ColourFile();
    EXPECT_EQ(selector.GetColours()[0].first, 0xff00ff00U);
    EXPECT_GT(user.mChanges, changes);

    // The close button only hides the window: the builder owns it.
    selector.closeButtonPressed();
    EXPECT_FALSE(selector.isVisible());
}

TEST_F(ColorSelectorTest, KeysOnTheWindowStepThroughTheEntries)
{
    ColorSelector selector(nullptr);
    selector.SetColours({{0xffff0000U, "A"}, {0xff00ff00U, "B"}, {0xff0000ffU, "C"}});
    selector.Open();
    ASSERT_TRUE(PumpUntil([&] { return selector.isShowing(); }));
    selector.toFront(true);
    selector.grabKeyboardFocus();
    ASSERT_TRUE(PumpUntil([&] { return selector.hasKeyboardFocus(true); }));

    lumbra_test::XInput keyboard;
    struct Case
    {
        KeySym key;
        const char* title;
    };
    const Case cases[] =
        {
            {XK_BackSpace, "Color Selector : C"}, {XK_space, "Color Selector : A"},
            {XK_space, "Color Selector : B"},     {XK_a, "Color Selector : B"},
            {XK_BackSpace, "Color Selector : A"}, // from B: the "a" before moved nothing
        };
    for (const Case& c : cases)
    {
        ASSERT_TRUE(keyboard.Type(c.key));
        EXPECT_TRUE(PumpUntil([&] { return selector.getName() == c.title; })) << c.title << ": " << selector.getName();
    }
}

TEST_F(ColorSelectorTest, BackspaceWinsOverSpaceAndAnEmptyListHasNothingToStep)
{
    ColorSelector selector(nullptr);
    selector.SetColours({{0xffff0000U, "A"}, {0xff00ff00U, "B"}, {0xff0000ffU, "C"}});
    selector.Open();
    selector.StepThroughColours(true, true);
    EXPECT_EQ(selector.getName(), "Color Selector : C");
    EXPECT_EQ(selector.GetChooser().getCurrentColour().getARGB(), 0xff0000ffU);
    selector.StepThroughColours(false, false);
    EXPECT_EQ(selector.GetCurrentIndex(), 2);
    // Every key is taken by the window.
    EXPECT_TRUE(selector.keyStateChanged(true));

    ColorSelector empty(nullptr);
    empty.StepThroughColours(true, false);
    EXPECT_EQ(empty.GetCurrentIndex(), -1);
    EXPECT_EQ(empty.getName(), "Color Selector");
}
} // namespace
