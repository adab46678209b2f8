// widget_probe run as a program on the demo skin: scripts of mouse, parameter, timer and slot events, and the
// report lines they give.

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"
#include "tests/support/TestEnv.h"

namespace
{
using lumbra_test::TempFolder;

// The demo's parameter ids.
constexpr int kOsc1Level = 3;
constexpr int kAmpAttack = 10;
constexpr int kAmpRelease = 13;
constexpr int kSustain = 20;
constexpr int kAllNotesOff = 21;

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

// A copy of the demo skin's resources with a log.conf that shows the gui category's errors.
class WidgetProbeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::filesystem::copy(lumbra_test::EnvPath("LUMBRA_DEMO_SKIN_DIR"), mResources.Path(),
                              std::filesystem::copy_options::recursive);
        lumbra_test::WriteFile(mResources / "log.conf", "gui error\n");
    }

    Outcome Run(const std::string& inScript, const std::string& inSkin = "lumbra_vst3_gui.xml")
    {
        lumbra_test::WriteFile(mScratch / "script.txt", inScript);
        juce::StringArray command;
        const std::vector<std::string> arguments = {lumbra_test::EnvPath("LUMBRA_WIDGET_PROBE"),
                                                    "--strict",
                                                    "--contents",
                                                    lumbra_test::EnvPath("LUMBRA_DEMO_CONTENTS"),
                                                    "--resources",
                                                    mResources.Path(),
                                                    mResources / inSkin,
                                                    "--events",
                                                    mScratch / "script.txt"};
        for (const std::string& argument : arguments)
            command.add(juce::String::fromUTF8(argument.c_str()));
        Outcome outcome;
        juce::ChildProcess process;
        if (!process.start(command, juce::ChildProcess::wantStdOut))
            return outcome;
        std::istringstream text(process.readAllProcessOutput().toStdString());
        for (std::string line; std::getline(text, line);)
            outcome.mLines.push_back(line);
        process.waitForProcessToFinish(60000);
        outcome.mExitCode = static_cast<int>(process.getExitCode());
        return outcome;
    }

    TempFolder mResources;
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
    ASSERT_GE(edits.size(), 4U);
    EXPECT_EQ(edits.front().mKind, "begin");
    EXPECT_EQ(edits.back().mKind, "end");
    double previous = 0.8;
    for (const Edit& edit : edits)
    {
        EXPECT_EQ(edit.mId, kOsc1Level);
        if (edit.mKind == "set")
        {
            EXPECT_GT(edit.mValue, previous);
            previous = edit.mValue;
        }
    }
    EXPECT_NEAR(edits.back().mValue, previous, 1e-6);
    ExpectBalanced(edits);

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
