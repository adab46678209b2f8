// "Lumbra Q" as a user sees it: the built program with the real bundle and the demo skin of its runnable tree,
// copied into a temporary tree and run on the Null device inside the virtual X server the test runs in.
// Screenshots of the whole screen (tests/support/ScreenShot.h) are probed at chosen points and kept as PNG
// files under build/test-artifacts/lumbraq/.

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/standalonevst3/support/LumbraQTree.h"
#include "tests/standalonevst3/support/XScreen.h"
#include "tests/support/ScreenShot.h"
#include "tests/support/SkinSpots.h"
#include "tests/support/TestEnv.h"

using lumbra_test::FindWindow;
using lumbra_test::LumbraQTree;
using lumbra_test::ProgramRun;
using lumbra_test::Rgb;
using lumbra_test::ScreenShot;
using lumbra_test::WindowPlace;

namespace
{
// The editor of the demo skin, and the look's menu bar above it.
constexpr int kEditorWidth = 960;
constexpr int kEditorHeight = 640;
constexpr int kMenuBarHeight = 24;
const Rgb kMenuBarBackground{0x1C, 0x1C, 0x1C};
// The dead-line of the runs (LUMBRA_Q_SCREEN_DEAD_LINE, seconds): only a program that never shows what the test
// looks for reaches it. As soon as it shows, the test stops taking screenshots and ends the program.
std::string DeadLine()
{
    return lumbra_test::EnvPath("LUMBRA_Q_SCREEN_DEAD_LINE");
}

std::string Artifact(const std::string& inName)
{
    const std::string folder = std::string(lumbra_test::EnvPath("LUMBRA_BINARY_DIR")) + "/test-artifacts/lumbraq";
    std::filesystem::create_directories(folder);
    return folder + "/" + inName;
}

class LumbraQScreensTest : public ::testing::Test
{
protected:
    LumbraQScreensTest() : mTree(lumbra_test::EnvPath("LUMBRA_Q_PROGRAM"))
    {
        mTree.LinkResources(std::string(lumbra_test::EnvPath("LUMBRA_Q_TREE")) + "/data/resources");
        mTree.SetInterruptWhenSeen(true);
    }

    LumbraQTree mTree;
    lumbra_test::SkinPictures mBitmaps{lumbra_test::EnvPath("LUMBRA_VST3_BUNDLE")};
};
} // namespace

// The main window: the menu bar at its top, in the look's colour with the menus' names on it, and the editor
// right below it showing the demo skin's main page.
TEST_F(LumbraQScreensTest, TheMenuBarAndBelowItTheSkin)
{
    mTree.WritePreferences(LumbraQTree::NullDevice());
    const std::string png = Artifact("main_window.png");
    WindowPlace window;
    ScreenShot screen;
    std::vector<std::string> mismatches = {"the window never showed"};
    // Screenshots until every probe matches: the editor paints over a few turns of its loop.
    const ProgramRun run = mTree.Run({"--dead-line", DeadLine()}, {}, [&] {
        window = FindWindow("Lumbra Q");
        if (!window.viewable)
            return true;
        mismatches.clear();
        if (!screen.Take())
            mismatches.push_back("no screenshot: " + screen.Error());
        screen.SavePng(png);
        const int editorX = window.x;
        const int editorY = window.y + window.height - kEditorHeight;
        auto probe = [&](const std::string& inWhat, int inX, int inY, const Rgb& inExpected) {
            const Rgb seen = screen.At(inX, inY);
            if (!lumbra_test::Near(seen, inExpected, 2))
            {
                std::ostringstream mismatch;
                mismatch << inWhat << ": " << seen << " on the screen at " << inX << "," << inY << ", " << inExpected
                         << " expected";
                mismatches.push_back(mismatch.str());
            }
        };
        probe("the menu bar's right end", window.x + window.width - 20, window.y + kMenuBarHeight / 2,
              kMenuBarBackground);
        probe("the menu bar's last row", window.x + window.width / 2, window.y + kMenuBarHeight - 1,
              kMenuBarBackground);
        // "Setup" and "About" are written on the bar's left.
        if (screen.Colours(window.x, window.y, 120, kMenuBarHeight) < 3)
            mismatches.push_back("no menu names on the menu bar");
        for (const lumbra_test::SkinSpot& spot : lumbra_test::MainPageSpots())
        {
            const ScreenShot& bitmap = mBitmaps.Get(spot.picture);
            if (bitmap.Has(spot.pictureX, spot.pictureY))
                probe(spot.picture, editorX + spot.x, editorY + spot.y, bitmap.At(spot.pictureX, spot.pictureY));
            else
                mismatches.push_back(std::string(spot.picture) + ": not in the bundle's pictures (" + bitmap.Error() +
                                     ")");
        }
        return !mismatches.empty();
    });
    ASSERT_EQ(run.exitCode, 0) << run.Describe();
    for (const std::string& mismatch : mismatches)
        ADD_FAILURE() << mismatch << " (picture: " << png << ")";
    // The window is the editor plus the menu bar (the title bar is the window manager's).
    EXPECT_EQ(window.width, kEditorWidth);
    EXPECT_EQ(window.height, kEditorHeight + kMenuBarHeight);
}

// The first run (no "standalone.pref" yet) shows the "Audio MIDI Settings" dialog over the main window, its
// panel painted; an interrupt still ends the program, dialog and all.
TEST_F(LumbraQScreensTest, TheFirstRunShowsTheAudioMidiSettingsDialog)
{
    const std::string png = Artifact("audio_midi_settings.png");
    WindowPlace dialog;
    WindowPlace window;
    size_t colours = 0;
    Rgb menuBar;
    const ProgramRun run = mTree.Run({"--dead-line", DeadLine()}, {}, [&] {
        dialog = FindWindow("Audio MIDI Settings");
        window = FindWindow("Lumbra Q");
        if (!dialog.viewable || !window.viewable)
            return true;
        ScreenShot screen;
        screen.Take();
        screen.SavePng(png);
        colours = screen.Colours(dialog.x, dialog.y, dialog.width, dialog.height);
        menuBar = screen.At(window.x + window.width - 20, window.y + kMenuBarHeight / 2);
        // A panel of combo boxes and texts shows many colours, a dialog not painted yet one; the main window
        // paints its menu bar behind it over a few turns of the loop.
        return colours < 16 || !lumbra_test::Near(menuBar, kMenuBarBackground, 2);
    });
    ASSERT_EQ(run.exitCode, 0) << run.Describe();
    ASSERT_TRUE(dialog.viewable) << run.output;
    EXPECT_GE(colours, 16U) << "picture: " << png;
    EXPECT_TRUE(lumbra_test::Near(menuBar, kMenuBarBackground, 2))
        << menuBar << " on the menu bar behind the dialog; picture: " << png;
    // The panel's width, over the main window.
    EXPECT_GE(dialog.width, 300);
    EXPECT_GT(dialog.x, window.x);
    EXPECT_GT(dialog.y, window.y);
    EXPECT_LT(dialog.x + dialog.width, window.x + window.width);
    EXPECT_LT(dialog.y + dialog.height, window.y + window.height);
}
