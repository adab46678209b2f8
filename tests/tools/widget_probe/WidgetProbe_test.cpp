// widget_probe run as a program on the demo skin: scripts of mouse, parameter, timer and slot events, and the
// report lines they give.

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"
#include "tests/support/TestEnv.h"
#include "tests/tools/ToolResourcesTestSupport.h"

namespace
{
using lumbra_test::TempFolder;

// The demo's parameter ids.
constexpr int kOsc1Level = 3;
constexpr int kAmpAttack = 10;
constexpr int kAmpRelease = 13;

struct Outcome
{
    int mExitCode = -1;
    std::vector<std::string> mLines;
    std::string mErrors;

    // The lines that start with the prefix.
    std::vector<std::string> With(const std::string& inPrefix) const
    {
        std::vector<std::string> found;
        for (const std::string& line : mLines)
            if (line.compare(0, inPrefix.size(), inPrefix) == 0)
                found.push_back(line);
        return found;
    }
};

struct Edit
{
    std::string mKind;
    int mId = -1;
    double mValue = 0.0;
};

// The PARAM lines in order.
std::vector<Edit> Edits(const Outcome& inOutcome)
{
    std::vector<Edit> edits;
    for (const std::string& line : inOutcome.With("PARAM "))
    {
        std::istringstream in(line.substr(6));
        Edit edit;
        in >> edit.mKind >> edit.mId >> edit.mValue;
        edits.push_back(edit);
    }
    return edits;
}

// Every begin of an id is followed by its end before the next begin of the same id, and every gesture ends.
void ExpectBalanced(const std::vector<Edit>& inEdits)
{
    std::map<int, int> open;
    for (const Edit& edit : inEdits)
    {
        if (edit.mKind == "begin")
        {
            EXPECT_EQ(++open[edit.mId], 1) << "a second begin of " << edit.mId;
        }
        else if (edit.mKind == "end")
        {
            EXPECT_EQ(--open[edit.mId], 0) << "an end without a begin of " << edit.mId;
        }
    }
    for (const auto& [id, count] : open)
        EXPECT_EQ(count, 0) << "gesture of " << id << " left open";
}

// One balanced gesture on Osc 1 level, from 0.8 upward: begin, rising values, end at the last value.
void ExpectUpwardDragOnOsc1Level(const std::vector<Edit>& inEdits)
{
    ASSERT_GE(inEdits.size(), 4U);
    EXPECT_EQ(inEdits.front().mKind, "begin");
    EXPECT_EQ(inEdits.back().mKind, "end");
    double previous = 0.8;
    for (const Edit& edit : inEdits)
    {
        EXPECT_EQ(edit.mId, kOsc1Level);
        if (edit.mKind == "set")
        {
            EXPECT_GT(edit.mValue, previous);
            previous = edit.mValue;
        }
    }
    EXPECT_NEAR(inEdits.back().mValue, previous, 1e-6);
    ExpectBalanced(inEdits);
}

// A copy of the demo skin's resources with a log.conf that shows the gui category's errors.
class WidgetProbeTest : public lumbra_test::ToolResourcesTest
{
protected:
    WidgetProbeTest() : ToolResourcesTest("LUMBRA_DEMO_SKIN_DIR", "gui error\n") {}

    // With inController the skin builds over a real edit controller. Another contents file (empty: the demo's)
    // puts the controller's resources and presets beside it.
    Outcome Run(const std::string& inScript, const std::string& inSkin = "lumbra_vst3_gui.xml",
                bool inController = false, const std::string& inContents = "")
    {
        lumbra_test::WriteFile(mScratch / "script.txt", inScript);
        // Standard error goes to a file of its own: the tool's report is standard output alone.
        juce::StringArray command;
        command.add("/bin/sh");
        command.add("-c");
        command.add(juce::String::fromUTF8(("\"$@\" 2>'" + (mScratch / "errors.txt") + "'").c_str()));
        command.add("sh");
        const std::vector<std::string> arguments = {lumbra_test::EnvPath("LUMBRA_WIDGET_PROBE"),
                                                    "--strict",
                                                    "--contents",
                                                    inContents.empty() ? lumbra_test::EnvPath("LUMBRA_DEMO_CONTENTS")
                                                                       : inContents,
                                                    "--resources",
                                                    mResources.Path(),
                                                    mResources / inSkin,
                                                    "--events",
                                                    mScratch / "script.txt"};
        for (const std::string& argument : arguments)
            command.add(juce::String::fromUTF8(argument.c_str()));
        if (inController)
            command.insert(5, "--controller");
        Outcome outcome;
        juce::ChildProcess process;
        if (!process.start(command, juce::ChildProcess::wantStdOut))
            return outcome;
        std::istringstream text(process.readAllProcessOutput().toStdString());
        for (std::string line; std::getline(text, line);)
            outcome.mLines.push_back(line);
        process.waitForProcessToFinish(60000);
        outcome.mExitCode = static_cast<int>(process.getExitCode());
        outcome.mErrors = lumbra_test::ReadFile(mScratch / "errors.txt");
        return outcome;
    }

    TempFolder mScratch;
};
} // namespace

// A drag up a knob raises its parameter: one gesture, values rising step by step from the stored 0.8, the knob
// drawn anew.
TEST_F(WidgetProbeTest, KnobDragMovesItsParameter)
{
    const Outcome outcome = Run("probe Osc1Level 42 25\n"
                                "press Osc1Level 24 24\n"
                                "drag Osc1Level 24 14\n"
                                "drag Osc1Level 24 4\n"
                                "release Osc1Level 24 4\n"
                                "probe Osc1Level 42 25\n");
    ASSERT_EQ(outcome.mExitCode, 0);
    ASSERT_FALSE(outcome.mLines.empty());
    EXPECT_EQ(outcome.mLines.front().rfind("BUILD ok ", 0), 0U) << outcome.mLines.front();

    const std::vector<Edit> edits = Edits(outcome);
    ExpectUpwardDragOnOsc1Level(edits);

    const std::vector<std::string> pixels = outcome.With("PIXEL 42 25 ");
    ASSERT_EQ(pixels.size(), 2U);
    EXPECT_NE(pixels[0], pixels[1]);
}

// A press on the attack fader and a drag across the envelope's other faders (a click-and-drag group) sets each
// to the pointer's height; every begin is matched by its end.
TEST_F(WidgetProbeTest, EnvelopeSweepKeepsGesturesBalanced)
{
    const Outcome outcome = Run("press AmpAttack 12 80\n"
                                "drag AmpAttack 62 40\n"
                                "drag AmpAttack 112 60\n"
                                "drag AmpAttack 162 20\n"
                                "release AmpAttack 162 20\n");
    ASSERT_EQ(outcome.mExitCode, 0);
    const std::vector<Edit> edits = Edits(outcome);
    ExpectBalanced(edits);
    std::map<int, double> last;
    for (const Edit& edit : edits)
        if (edit.mKind == "set")
            last[edit.mId] = edit.mValue;
    // The value follows the pointer's height on the 160 pixels of the fader.
    auto at = [](double inY) { return 1.0 - inY / 160.0; };
    ASSERT_EQ(last.size(), 4U);
    EXPECT_NEAR(last[kAmpAttack + 1], at(40), 0.02);
    EXPECT_NEAR(last[kAmpAttack + 2], at(60), 0.02);
    EXPECT_NEAR(last[kAmpRelease], at(20), 0.02);
    EXPECT_EQ(outcome.With("LOG gui error Click on slider AmpDecay on the ClickAndDragSelector : ").size(), 1U);
}

// A press on the band's keyboard writes the key's own parameter (Key60, an internal parameter) with the
// velocity of the press height, and the release writes 0; a glissando onto the next key hands the note over.
TEST_F(WidgetProbeTest, KeyboardKeyWritesItsParameter)
{
    const std::string key60 = std::to_string(0x80000018u);
    const std::string key62 = std::to_string(0x8000001Au);
    // Key 60 (a C) spans x 280 to 320 of the keyboard; the black keys reach down to y 58 of 96.
    const Outcome outcome = Run("press KeyZone_Child 290 90\n"
                                "release KeyZone_Child 290 90\n"
                                "press KeyZone_Child 290 48\n"
                                "drag KeyZone_Child 350 70\n"
                                "release KeyZone_Child 350 70\n");
    ASSERT_EQ(outcome.mExitCode, 0);
    ASSERT_FALSE(outcome.mLines.empty());
    EXPECT_EQ(outcome.mLines.front().rfind("BUILD ok ", 0), 0U) << outcome.mLines.front();
    const std::vector<std::string> params = outcome.With("PARAM ");
    std::vector<std::string> expected;
    for (const auto& [id, value] : std::vector<std::pair<std::string, std::string>>{
             {key60, ""}, {key60, "0"}, {key60, ""}, {key60, "0"}, {key62, ""}, {key62, "0"}})
    {
        expected.push_back("PARAM begin " + id);
        expected.push_back("PARAM set " + id + " " + value);
        expected.push_back("PARAM end " + id);
    }
    ASSERT_EQ(params.size(), expected.size()) << outcome.mLines.size();
    for (std::size_t i = 0; i < params.size(); ++i)
        EXPECT_EQ(params[i].rfind(expected[i], 0), 0U) << params[i] << " / " << expected[i];
    // Velocities from the press heights: 90, 48 and 70 of 96 pixels.
    const auto velocity = [&](std::size_t inLine) {
        return std::stod(params[inLine].substr(params[inLine].rfind(' ') + 1)) * 127.0;
    };
    EXPECT_NEAR(velocity(1), 119.0, 0.01);
    EXPECT_NEAR(velocity(7), 63.0, 0.01);
    EXPECT_NEAR(velocity(13), 92.0, 0.01);
}

// A row of parameter buttons that switch on the press, one click-and-drag group; they lie 30 pixels apart.
constexpr const char* kButtonRow = R"(<?xml version="1.0" encoding="utf-8"?>
<rootnode>
  <components x="0" y="0" w="300" h="60">
    <smartcomponent title="Row" x="10" y="10" w="280" h="30">
      <buttoncontrolled title="B0" param="Osc1_Coarse" istrigonmousedown="1" x="0" y="0" w="30" h="30"
        bg-color="ff303030" bg-active-color="ff30c0a0"/>
      <buttoncontrolled title="B1" param="Osc1_Fine" istrigonmousedown="1" x="30" y="0" w="30" h="30"
        bg-color="ff303030" bg-active-color="ff30c0a0"/>
      <buttoncontrolled title="B2" param="Osc1_Level" istrigonmousedown="1" x="60" y="0" w="30" h="30"
        bg-color="ff303030" bg-active-color="ff30c0a0"/>
      <buttoncontrolled title="B3" param="Osc2_Level" istrigonmousedown="1" x="90" y="0" w="30" h="30"
        bg-color="ff303030" bg-active-color="ff30c0a0"/>
    </smartcomponent>
  </components>
  <actions>
    <click_and_drag_selector title="Steps" parent-name="Row">
      <children component="B0"/><children component="B1"/><children component="B2"/><children component="B3"/>
    </click_and_drag_selector>
  </actions>
</rootnode>
)";

// Pressing the first button switches it on; the drag switches on each other button once, each write in a
// gesture of its own, and dragging back changes nothing. A press on a button that is on switches the drag
// to off.
TEST_F(WidgetProbeTest, ButtonSweepWritesEachParameterOnceInBalancedGestures)
{
    lumbra_test::WriteFile(mResources / "row.xml", kButtonRow);
    const std::string allOff = "set Osc1_Coarse 0\nset Osc1_Fine 0\nset Osc1_Level 0\nset Osc2_Level 0\n";
    const Outcome on = Run(allOff + "press B0 15 15\n"
                                    "drag B0 45 15\n"
                                    "drag B0 75 15\n"
                                    "drag B0 105 15\n"
                                    "drag B0 45 15\n"
                                    "release B0 105 15\n"
                                    "probe B3 15 15\n",
                           "row.xml");
    ASSERT_EQ(on.mExitCode, 0);
    std::vector<Edit> edits = Edits(on);
    ExpectBalanced(edits);
    std::map<int, std::vector<double>> sets;
    for (const Edit& edit : edits)
        if (edit.mKind == "set")
            sets[edit.mId].push_back(edit.mValue);
    EXPECT_EQ(sets, (std::map<int, std::vector<double>>{{1, {1.0}}, {2, {1.0}}, {3, {1.0}}, {7, {1.0}}}));
    EXPECT_EQ(on.With("PIXEL 15 15 FF30C0A0").size(), 1U);

    const Outcome off = Run(allOff + "press B0 15 15\n"
                                     "drag B0 45 15\n"
                                     "drag B0 75 15\n"
                                     "release B0 15 15\n"
                                     "press B1 15 15\n"
                                     "drag B1 45 15\n"
                                     "release B1 45 15\n",
                            "row.xml");
    ASSERT_EQ(off.mExitCode, 0);
    edits = Edits(off);
    ExpectBalanced(edits);
    ASSERT_FALSE(edits.empty());
    EXPECT_EQ(edits.back().mKind, "end");
    EXPECT_EQ(edits.back().mId, 3);
    EXPECT_EQ(edits.back().mValue, 0.0);
}

// What the script does wrong stops the run with the line's number; a skin that does not build is reported
// and no event runs.
TEST_F(WidgetProbeTest, ScriptAndBuildErrors)
{
    struct Case
    {
        const char* mScript;
        const char* mError;
    };
    const Case cases[] = {
        {"press Nobody 1 1\n", "script.txt:1: no component Nobody"},
        {"# a comment\n\nwiggle Cutoff\n", "script.txt:3: unknown command wiggle"},
        {"drag Cutoff 1 1\n", "script.txt:1: drag without a press"},
        {"set NoSuchParam 0.5\n", "script.txt:1: no parameter NoSuchParam"},
        {"press Cutoff 1 x\n", "script.txt:1: not a number: x"},
        {"slot AboutPanel NoSlot\n", "script.txt:1: AboutPanel has no slot NoSlot"},
        {"probe Cutoff 5000 5\n", "script.txt:1: probe outside the editor"},
        {"choose Nobody samples/bell.wav\n", "script.txt:1: no component Nobody"},
        {"choose Cutoff samples/bell.wav\n", "script.txt:1: Cutoff is not a file navigator"},
        {"choose SampleNavigator samples/none.wav\n", "script.txt:1: SampleNavigator does not take samples/none.wav"},
        {"choose SampleNavigator samples\n", "script.txt:1: SampleNavigator does not take samples"},
        {"choose SampleNavigator\n", "script.txt:1: wrong number of words for choose"},
        {"menu\n", "script.txt:1: wrong number of words for menu"},
        {"dialog x\n", "script.txt:1: not an integer: x"},
        {"menu 0\nopenfile a.xml\n", "script.txt: unused answers at the end: 1 menu answer(s), 1 file(s) to open"},
        {"row Name Soft Pad\ndialog 1\nrow Bank\n",
         "script.txt: unused answers at the end: 1 dialog answer(s), 1 dialog row(s)"},
    };
    for (const Case& entry : cases)
    {
        SCOPED_TRACE(entry.mScript);
        const Outcome outcome = Run(entry.mScript);
        EXPECT_EQ(outcome.mExitCode, 2);
        EXPECT_NE(outcome.mErrors.find(entry.mError), std::string::npos) << outcome.mErrors;
    }

    lumbra_test::WriteFile(
        mResources / "broken.xml",
        "<rootnode><components x=\"0\" y=\"0\" w=\"10\" h=\"10\"><knob title=\"K\" x=\"0\" y=\"0\" w=\"9\" h=\"9\" "
        "param=\"Nope\"/></components></rootnode>");
    const Outcome broken = Run("press K 1 1\n", "broken.xml");
    EXPECT_EQ(broken.mExitCode, 1);
    ASSERT_EQ(broken.mLines.size(), 1U);
    EXPECT_EQ(broken.mLines[0].rfind("BUILD fail [XML] Error on parse file ", 0), 0U) << broken.mLines[0];
    EXPECT_NE(broken.mLines[0].find("Param id not found Nope"), std::string::npos);
}

// A resources folder without a log.conf (the bundle's own) runs on the logger's defaults.
TEST_F(WidgetProbeTest, RunsWithoutALogConf)
{
    std::filesystem::remove(mResources / "log.conf");
    const Outcome outcome = Run("probe Osc1Level 42 25\n");
    EXPECT_EQ(outcome.mExitCode, 0) << outcome.mErrors;
    ASSERT_FALSE(outcome.mLines.empty());
    EXPECT_EQ(outcome.mLines.front().rfind("BUILD ok ", 0), 0U) << outcome.mLines.front();
    EXPECT_EQ(outcome.With("PIXEL 42 25 ").size(), 1U);
    EXPECT_NE(outcome.mErrors.find("holds no log.conf: the logger's defaults apply"), std::string::npos);
}

// The host's value reaches the knob's picture; a slot opens the help panel over it; ticks step the about
// panel's fade-in only while it runs.
TEST_F(WidgetProbeTest, SetSlotAndTick)
{
    const Outcome outcome = Run("set FilterCutoff 0\n"
                                "probe Cutoff 42 25\n"
                                "set FilterCutoff 1\n"
                                "probe Cutoff 42 25\n"
                                "probe HelpPanel 200 20\n"
                                "slot HelpPanel OpenComponent\n"
                                "probe HelpPanel 200 20\n"
                                "tick AboutFadeIn 3\n");
    ASSERT_EQ(outcome.mExitCode, 0) << outcome.mErrors;
    const std::vector<std::string> pixels = outcome.With("PIXEL ");
    ASSERT_EQ(pixels.size(), 4U);
    EXPECT_NE(pixels[0], pixels[1]);
    EXPECT_NE(pixels[2], pixels[3]);
    EXPECT_TRUE(outcome.With("PARAM ").empty());
}

// The voice panel's buttons open the settings window, which its close button closes, and the help panel, which
// a press beside it closes; the title bars show while they are open.
TEST_F(WidgetProbeTest, SettingsWindowAndHelpPanelOpenAndClose)
{
    const Outcome outcome = Run("probe SettingsWindow 100 13\n"
                                "press SettingsButton 30 12\n"
                                "release SettingsButton 30 12\n"
                                "probe SettingsWindow 100 13\n"
                                "press SettingsWindow_Close 10 10\n"
                                "release SettingsWindow_Close 10 10\n"
                                "probe SettingsWindow 100 13\n"
                                "probe HelpPanel 200 20\n"
                                "press HelpButton 30 12\n"
                                "release HelpButton 30 12\n"
                                "probe HelpPanel 200 20\n"
                                "press Osc1Coarse 5 5\n"
                                "release Osc1Coarse 5 5\n"
                                "probe HelpPanel 200 20\n");
    ASSERT_EQ(outcome.mExitCode, 0) << outcome.mErrors;
    const std::vector<std::string> pixels = outcome.With("PIXEL ");
    ASSERT_EQ(pixels.size(), 6U);
    EXPECT_NE(pixels[1], pixels[0]);
    EXPECT_EQ(pixels[2], pixels[0]);
    EXPECT_NE(pixels[4], pixels[3]);
    EXPECT_EQ(pixels[5], pixels[3]);
    EXPECT_EQ(outcome.With("LOG gui error Click on transparent panel HelpPanel_TransparentPanel").size(), 1U);
    // The press beside the help panel reaches no knob.
    EXPECT_TRUE(outcome.With("PARAM ").empty());
}

// The settings window's three kinds of parameter button, each pressed and released, with a probe between the
// two as a marker: the toggle writes on the release, the monostable one writes on at the press and off at the
// release, the one that switches on the press writes there (it shows the enabled instrument, so it goes off).
TEST_F(WidgetProbeTest, TheThreeKindsOfParameterButton)
{
    const Outcome outcome = Run("slot SettingsWindow OpenComponent\n"
                                "press SustainButton 30 12\nprobe SettingsWindow 1 1\nrelease SustainButton 30 12\n"
                                "press PanicButton 30 12\nprobe SettingsWindow 1 1\nrelease PanicButton 30 12\n"
                                "press EnableButton 30 12\nprobe SettingsWindow 1 1\nrelease EnableButton 30 12\n");
    ASSERT_EQ(outcome.mExitCode, 0) << outcome.mErrors;
    std::vector<std::string> sequence;
    for (const std::string& line : outcome.mLines)
        if (line.rfind("PARAM ", 0) == 0)
            sequence.push_back(line);
        else if (line.rfind("PIXEL ", 0) == 0)
            sequence.emplace_back("|");
    const std::vector<std::string> expected = {
        "|",
        "PARAM begin 20 0",
        "PARAM set 20 1",
        "PARAM end 20 1",
        "PARAM begin 21 0",
        "PARAM set 21 1",
        "PARAM end 21 1",
        "|",
        "PARAM begin 21 1",
        "PARAM set 21 0",
        "PARAM end 21 0",
        "PARAM begin 2147483648 1",
        "PARAM set 2147483648 0",
        "PARAM end 2147483648 0",
        "|",
    };
    EXPECT_EQ(sequence, expected);
}

// The Utility tab shows the page with the log card, the Main tab hides it again.
TEST_F(WidgetProbeTest, UtilityTabShowsTheLogCard)
{
    const Outcome outcome = Run("probe LogCard 460 120\n"
                                "press UtilityTab 50 9\n"
                                "release UtilityTab 50 9\n"
                                "probe LogCard 460 120\n"
                                "press MainTab 50 9\n"
                                "release MainTab 50 9\n"
                                "probe LogCard 460 120\n");
    ASSERT_EQ(outcome.mExitCode, 0) << outcome.mErrors;
    const std::vector<std::string> pixels = outcome.With("PIXEL ");
    ASSERT_EQ(pixels.size(), 3U);
    EXPECT_NE(pixels[1], pixels[0]);
    EXPECT_EQ(pixels[2], pixels[0]);
}

// A zoom container's buttons: zooming in makes the content wider than the view, so the view's horizontal scroll
// bar shows over the content's bottom row; zooming out brings the content back to the view's width.
TEST_F(WidgetProbeTest, ZoomButtonsStretchTheContent)
{
    lumbra_test::WriteFile(mResources / "zoom.xml",
                           R"(<rootnode><components x="0" y="0" w="400" h="200">)"
                           R"(<zoomablecomponent title="Z" x="0" y="0" w="300" h="100" attached_comp="C">)"
                           R"(<label title="C" x="0" y="0" w="300" h="100" bg-color="ffff0000"/>)"
                           R"(<button title="h_zoom_in" x="250" y="60" w="20" h="20" bg-color="ff808080"/>)"
                           R"(<button title="h_zoom_out" x="275" y="60" w="20" h="20" bg-color="ff808080"/>)"
                           R"(</zoomablecomponent></components></rootnode>)");
    const Outcome outcome = Run("probe Z 20 97\n"
                                "press h_zoom_in 10 10\nrelease h_zoom_in 10 10\n"
                                "probe Z 20 97\n"
                                "press h_zoom_out 10 10\nrelease h_zoom_out 10 10\n"
                                "probe Z 20 97\n",
                                "zoom.xml");
    ASSERT_EQ(outcome.mExitCode, 0) << outcome.mErrors;
    const std::vector<std::string> pixels = outcome.With("PIXEL ");
    ASSERT_EQ(pixels.size(), 3U);
    EXPECT_EQ(pixels[0], "PIXEL 20 97 FFFF0000");
    EXPECT_NE(pixels[1], pixels[0]);
    EXPECT_EQ(pixels[2], pixels[0]);
}

// The Utility tab shows the samples card, its viewer empty; the sound picked in the chooser and the
// ones the navigator's buttons step to are announced and shown by the waveform viewer in its zoomable view; a
// double click on the waveform selects it.
TEST_F(WidgetProbeTest, SamplesNavigatorFeedsTheWaveformViewer)
{
    const Outcome outcome = Run("probe SamplesCard 100 200\n"
                                "press UtilityTab 50 9\n"
                                "release UtilityTab 50 9\n"
                                "probe SamplesCard 100 200\n"
                                "probe SampleWaveform 20 77\n"
                                "choose SampleNavigator samples/bell.wav\n"
                                "probe SampleWaveform 20 77\n"
                                "press previous_file 20 12\n"
                                "release previous_file 20 12\n"
                                "press next_file 20 12\n"
                                "release next_file 20 12\n"
                                "probe SampleWaveform 20 77\n"
                                "dblclick SampleWaveform 20 77\n");
    ASSERT_EQ(outcome.mExitCode, 0) << outcome.mErrors;
    const std::vector<std::string> pixels = outcome.With("PIXEL ");
    ASSERT_EQ(pixels.size(), 5U);
    EXPECT_NE(pixels[1], pixels[0]) << "the page shows";
    // The waveform in the skin's accent colour (its "fg-color"), not the viewer's own blue.
    EXPECT_NE(pixels[2], "PIXEL 20 77 FF3CC8B4") << "no sound yet";
    EXPECT_EQ(pixels[3], "PIXEL 20 77 FF3CC8B4") << "the bell's waveform";
    EXPECT_EQ(pixels[4], "PIXEL 20 77 FF3CC8B4") << "the bell's waveform again";

    const std::vector<std::string> files = outcome.With("SIGNAL SampleNavigator FileChanged ");
    ASSERT_EQ(files.size(), 3U);
    const auto endsWith = [](const std::string& inText, const std::string& inEnd) {
        return inText.size() >= inEnd.size() && inText.compare(inText.size() - inEnd.size(), inEnd.size(), inEnd) == 0;
    };
    EXPECT_EQ(files[0], "SIGNAL SampleNavigator FileChanged " + mResources / "samples/bell.wav");
    EXPECT_TRUE(endsWith(files[1], "/samples/pluck.wav")) << files[1];
    EXPECT_TRUE(endsWith(files[2], "/samples/bell.wav")) << files[2];
    EXPECT_EQ(outcome.With("SIGNAL SampleWaveform SelectWaveform "),
              std::vector<std::string>{"SIGNAL SampleWaveform SelectWaveform 0"});
    EXPECT_TRUE(outcome.With("PARAM ").empty());
}

// A FIFO picked in the navigator is refused by the viewer with a log line, and the sound shown before stays
// (opening it would have hung the editor's thread).
TEST_F(WidgetProbeTest, APickedFifoLeavesTheWaveformAsItWas)
{
    const std::string fifo = mScratch / "zz.wav";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const Outcome outcome = Run("press UtilityTab 50 9\n"
                                "release UtilityTab 50 9\n"
                                "choose SampleNavigator samples/bell.wav\n"
                                "choose SampleNavigator " +
                                fifo +
                                "\n"
                                "probe SampleWaveform 20 77\n");
    ASSERT_EQ(outcome.mExitCode, 0) << outcome.mErrors;
    EXPECT_EQ(outcome.With("PIXEL "), std::vector<std::string>{"PIXEL 20 77 FF3CC8B4"}) << "the bell's waveform";
    EXPECT_EQ(outcome.With("LOG gui error Waveform " + fifo + " refused: not a regular file").size(), 1U);
}

// The Utility tab shows the engine card with the sound tag box. Escape goes back without applying the typed
// text; Return applies it (a number that does not read is logged).
TEST_F(WidgetProbeTest, SoundTagBoxEscapesAndApplies)
{
    const Outcome outcome = Run("probe EngineCard 160 60\n"
                                "press UtilityTab 50 9\nrelease UtilityTab 50 9\n"
                                "probe EngineCard 160 60\n"
                                "type SoundTagBox 1x2\n"
                                "key SoundTagBox escape\n"
                                "type SoundTagBox 1x2\n"
                                "key SoundTagBox return\n");
    ASSERT_EQ(outcome.mExitCode, 0) << outcome.mErrors;
    const std::vector<std::string> pixels = outcome.With("PIXEL ");
    ASSERT_EQ(pixels.size(), 2U);
    EXPECT_NE(pixels[1], pixels[0]);
    EXPECT_EQ(outcome.With("SIGNAL SoundTagBox "),
              (std::vector<std::string>{"SIGNAL SoundTagBox EscapeKeyPressed", "SIGNAL SoundTagBox ReturnKeyPressed"}));
    EXPECT_EQ(outcome.With("LOG gui error the text entered in datamessagebox encode is non hexadecimal : 1x2").size(),
              1U);
}

// Over a real edit controller the PARAM lines are what the host hears: a knob drag is one gesture on its id, the
// begin with the stored value and the end with the last one; keys of the on-screen keyboard are internal
// parameters, which the host never hears of.
TEST_F(WidgetProbeTest, ControllerGesturesAreTheHosts)
{
    const Outcome outcome = Run("press Osc1Level 24 24\n"
                                "drag Osc1Level 24 14\n"
                                "drag Osc1Level 24 4\n"
                                "release Osc1Level 24 4\n"
                                "press KeyZone_Child 290 90\n"
                                "release KeyZone_Child 290 90\n",
                                "lumbra_vst3_gui.xml", true);
    ASSERT_EQ(outcome.mExitCode, 0) << outcome.mErrors;
    ASSERT_FALSE(outcome.mLines.empty());
    EXPECT_EQ(outcome.mLines.front().rfind("BUILD ok ", 0), 0U) << outcome.mLines.front();
    const std::vector<Edit> edits = Edits(outcome);
    ExpectUpwardDragOnOsc1Level(edits);
    EXPECT_NEAR(edits.front().mValue, 0.8, 1e-6);
}

// A value the host sets reaches the knob through the controller's listeners; the host does not hear it back.
// Unknown names end the strict build with the editor's text.
TEST_F(WidgetProbeTest, ControllerSetAndStrictBuild)
{
    const Outcome outcome = Run("set FilterCutoff 0\n"
                                "probe Cutoff 42 25\n"
                                "set FilterCutoff 1\n"
                                "probe Cutoff 42 25\n",
                                "lumbra_vst3_gui.xml", true);
    ASSERT_EQ(outcome.mExitCode, 0) << outcome.mErrors;
    const std::vector<std::string> pixels = outcome.With("PIXEL ");
    ASSERT_EQ(pixels.size(), 2U);
    EXPECT_NE(pixels[0], pixels[1]);
    EXPECT_TRUE(outcome.With("PARAM ").empty());

    lumbra_test::WriteFile(
        mResources / "broken.xml",
        "<rootnode><components x=\"0\" y=\"0\" w=\"10\" h=\"10\"><knob title=\"K\" x=\"0\" y=\"0\" w=\"9\" h=\"9\" "
        "param=\"Cutof\"/></components></rootnode>");
    const Outcome broken = Run("press K 1 1\n", "broken.xml", true);
    EXPECT_EQ(broken.mExitCode, 1);
    ASSERT_EQ(broken.mLines.size(), 1U);
    EXPECT_EQ(broken.mLines[0].rfind("BUILD fail [XML] Error on parse file ", 0), 0U) << broken.mLines[0];
    EXPECT_NE(broken.mLines[0].find(" : Vst Parameter (id:Cutof,idx:4294967295) not defined for component K"),
              std::string::npos)
        << broken.mLines[0];
}

// The menu of a preset slot over the demo's factory presets (the controller reads "preset" beside the folder of
// its contents file) answered from the script: by item path a preset is chosen, by id 0 the menu is dismissed.
// A path the menu lacks stops the script at its line.
TEST_F(WidgetProbeTest, MenuAnswersReachThePresetSlot)
{
    std::filesystem::create_directories(mResources / "res");
    std::filesystem::copy_file(lumbra_test::EnvPath("LUMBRA_DEMO_CONTENTS"), mResources / "res/lumbra_vst3.xml");
    std::filesystem::copy(lumbra_test::EnvPath("LUMBRA_DEMO_PRESETS"), mResources / "preset",
                          std::filesystem::copy_options::recursive);
    lumbra_test::WriteFile(mResources / "slot.xml",
                           "<rootnode><components x=\"0\" y=\"0\" w=\"300\" h=\"100\"><presetloader title=\"Slot\" "
                           "x=\"10\" y=\"10\" w=\"200\" h=\"20\" mode=\"single\"/></components></rootnode>");
    const std::string contents = mResources / "res/lumbra_vst3.xml";

    const Outcome outcome = Run("menu Demo/Lead/Bright Lead\n"
                                "press Slot 5 5\n"
                                "release Slot 5 5\n"
                                "menu 0\n"
                                "press Slot 5 5\n"
                                "release Slot 5 5\n",
                                "slot.xml", true, contents);
    ASSERT_EQ(outcome.mExitCode, 0) << outcome.mErrors;
    std::vector<std::string> events;
    for (const std::string& line : outcome.mLines)
    {
        if (line.rfind("SIGNAL Slot PresetLoader_OpenPopup", 0) == 0 ||
            line.rfind("SIGNAL Slot ComponentChanged", 0) == 0)
            events.push_back(line);
        else if (line.rfind("MENU ", 0) == 0)
            events.push_back(line == "MENU 0" ? line : "MENU chosen");
    }
    EXPECT_EQ(events, (std::vector<std::string>{"SIGNAL Slot PresetLoader_OpenPopup Slot", "MENU chosen",
                                                "SIGNAL Slot ComponentChanged Slot",
                                                "SIGNAL Slot PresetLoader_OpenPopup Slot", "MENU 0"}));

    const Outcome missing = Run("menu Demo/Lead/Nothing\npress Slot 5 5\n", "slot.xml", true, contents);
    EXPECT_EQ(missing.mExitCode, 2);
    EXPECT_NE(missing.mErrors.find("script.txt:2: no menu item Demo/Lead/Nothing"), std::string::npos)
        << missing.mErrors;
}

// The settings window's number fields show the items of list parameters: a field opens with the text it shows,
// and a typed value is read as what the field shows (an item, by its text or number), never as the
// parameter's normalized value; a text that names no item changes nothing.
TEST_F(WidgetProbeTest, TypedValuesAreReadInTheUnitTheFieldShows)
{
    const Outcome outcome = Run("press SettingsButton 30 12\nrelease SettingsButton 30 12\n"
                                "dblclick Voices 30 12\ntext Voices\ntype Voices 8\nkey Voices return\n"
                                "dblclick Voices 30 12\ntext Voices\ntype Voices 0.5\nkey Voices return\n"
                                "dblclick Voices 30 12\ntext Voices\nkey Voices escape\n"
                                "dblclick BendRangeText 30 12\ntext BendRangeText\ntype BendRangeText 12\n"
                                "key BendRangeText return\n",
                                "lumbra_vst3_gui.xml", true);
    ASSERT_EQ(outcome.mExitCode, 0) << outcome.mErrors;
    EXPECT_EQ(outcome.With("TEXT "),
              (std::vector<std::string>{"TEXT Voices 16", "TEXT Voices 8", "TEXT Voices 8", "TEXT BendRangeText 2"}));
    const std::vector<Edit> edits = Edits(outcome);
    ExpectBalanced(edits);
    std::vector<std::pair<int, double>> sets;
    for (const Edit& edit : edits)
        if (edit.mKind == "set")
            sets.emplace_back(edit.mId, edit.mValue);
    // Item i of n stands for i / (n - 1): voices 1..16, bend range 0..24.
    ASSERT_EQ(sets.size(), 2U);
    EXPECT_EQ(sets[0].first, 17);
    EXPECT_NEAR(sets[0].second, 7.0 / 15.0, 1e-6);
    EXPECT_EQ(sets[1].first, 18);
    EXPECT_NEAR(sets[1].second, 12.0 / 24.0, 1e-6);
}
