// skinbuild run as a program on the skin the bundle carries and on broken copies of it: its report, exit
// code, state dump and the picture it paints.

#include <gtest/gtest.h>

#include <algorithm>

#include <juce_gui_basics/juce_gui_basics.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"
#include "tests/support/TestEnv.h"
#include "tests/tools/ToolResourcesTestSupport.h"
#include "tests/tools/skinbuild/SkinImageProbe.h"

namespace
{
using lumbra_test::TempFolder;

struct Outcome
{
    int mExitCode = -1;
    std::vector<std::string> mLines;

    bool Has(const std::string& inText) const
    {
        for (const std::string& line : mLines)
            if (line.find(inText) != std::string::npos)
                return true;
        return false;
    }
};

Outcome RunSkinbuild(const std::vector<std::string>& inArguments)
{
    juce::StringArray command;
    command.add(lumbra_test::EnvPath("LUMBRA_SKINBUILD"));
    for (const std::string& argument : inArguments)
        command.add(juce::String::fromUTF8(argument.c_str()));
    juce::ChildProcess process;
    Outcome outcome;
    if (!process.start(command, juce::ChildProcess::wantStdOut))
        return outcome;
    std::istringstream text(process.readAllProcessOutput().toStdString());
    for (std::string line; std::getline(text, line);)
        outcome.mLines.push_back(line);
    process.waitForProcessToFinish(60000);
    outcome.mExitCode = static_cast<int>(process.getExitCode());
    return outcome;
}

// A copy of the bundle's resources (contents file, skin, pictures, fonts) with a log.conf that shows the
// builder's lines.
class SkinbuildTest : public lumbra_test::ToolResourcesTest
{
protected:
    SkinbuildTest() : ToolResourcesTest("LUMBRA_BUNDLE_RESOURCES", "gui notice\n") {}

    Outcome Run(std::vector<std::string> inExtra, const std::string& inSkin = "lumbra_vst3_gui.xml")
    {
        std::vector<std::string> arguments = {"--contents", mResources / "lumbra_vst3.xml", "--resources",
                                              mResources.Path(), mResources / inSkin};
        arguments.insert(arguments.begin(), inExtra.begin(), inExtra.end());
        return RunSkinbuild(arguments);
    }

    // Replaces the first occurrence of a text in a file of the copy.
    void Edit(const std::string& inFile, const std::string& inFrom, const std::string& inTo)
    {
        std::string text = lumbra_test::ReadFile(mResources / inFile);
        const std::size_t at = text.find(inFrom);
        ASSERT_NE(at, std::string::npos) << inFrom;
        lumbra_test::WriteFile(mResources / inFile, text.replace(at, inFrom.size(), inTo));
    }

    TempFolder mOut;
};

using lumbra_test::LightPixels;
using lumbra_test::LoadPng;
} // namespace

// The demo frame builds in both modes, with the same map; the picture shows the frame's background, text, logo
// and CPU meter, the about panel closed.
TEST_F(SkinbuildTest, DemoSkinBuildsItsFrame)
{
    // The frame's pieces; the map holds more, as widgets are added to the demo.
    const std::vector<std::string> frameEntries = {"AboutPanel 300 200 360 240", "AboutPanel_Version 150 80 186 28",
                                                   "Band 20 470 920 130",        "CpuMeter 386 6 44 28",
                                                   "Footer 0 600 960 40",        "Header 0 0 960 56",
                                                   "Panel0 20 76 218 374",       "Panel1 254 76 218 374",
                                                   "Panel2 488 76 218 374",      "Panel3 722 76 218 374",
                                                   "Section3 0 0 218 28",        "VolumeKnob 896 4 32 32"};

    for (const bool strict : {false, true})
    {
        SCOPED_TRACE(strict ? "strict" : "lenient");
        std::filesystem::remove(mResources / "Velmaro/skinbuild/uistate.xml");
        std::vector<std::string> extra = {"--png", mOut / "frame.png"};
        if (strict)
            extra.push_back("--strict");
        const Outcome outcome = Run(extra);

        EXPECT_EQ(outcome.mExitCode, 0);
        ASSERT_FALSE(outcome.mLines.empty());
        EXPECT_EQ(outcome.mLines.front(), "OK");
        EXPECT_TRUE(outcome.Has("[XML] Parse file OK. ("));
        EXPECT_TRUE(outcome.Has("[XML] (0) Add node 0:smartcomponent, attribute = MainPage"));
        EXPECT_TRUE(outcome.Has("attribute = Header"));
        EXPECT_TRUE(outcome.Has("[XML] Add actions tabbed_group (PageTabs)"));
        EXPECT_TRUE(outcome.Has("[XML] Add actions connect (LogoOpensAbout)"));
        EXPECT_TRUE(outcome.Has("[XML] Add actions animation (AboutFadeIn)"));
        for (const std::string& entry : frameEntries)
            EXPECT_NE(std::find(outcome.mLines.begin(), outcome.mLines.end(), entry), outcome.mLines.end()) << entry;
        // The state dump, in the tool's user data folder (its resources folder stands for ProgramData), names the
        // whole tree.
        const std::string state = lumbra_test::ReadFile(mResources / "Velmaro/skinbuild/uistate.xml");
        EXPECT_NE(state.find("name=\"RootWindow\""), std::string::npos);
        EXPECT_NE(state.find("name=\"VolumeKnob\""), std::string::npos);
    }

    const juce::Image frame = LoadPng(mOut / "frame.png");
    ASSERT_TRUE(frame.isValid());
    ASSERT_EQ(frame.getBounds(), juce::Rectangle<int>(0, 0, 960, 640));
    // Between two panels the background picture shows as drawn.
    const juce::Image background = LoadPng(mResources / "bitmap/frame/background.png");
    ASSERT_TRUE(background.isValid());
    EXPECT_EQ(frame.getPixelAt(246, 201).getARGB(), background.getPixelAt(246, 201).getARGB());
    EXPECT_EQ(frame.getPixelAt(10, 300).getARGB(), background.getPixelAt(10, 300).getARGB());
    // The title in the header and a section caption: text where the pictures have none.
    const juce::Rectangle<int> title(64, 8, 100, 40);
    const juce::Rectangle<int> caption(20, 76, 218, 27);
    EXPECT_GT(LightPixels(frame, title), 100);
    EXPECT_GT(LightPixels(frame, caption), 30);
    EXPECT_EQ(LightPixels(LoadPng(mResources / "bitmap/frame/header.png"), title), 0);
    EXPECT_EQ(LightPixels(LoadPng(mResources / "bitmap/frame/panel.png"), caption.withPosition(0, 0)), 0);
    // The logo's tile and the CPU meter's well, opaque, as drawn.
    const juce::Image logo = LoadPng(mResources / "bitmap/about/logo.png");
    const juce::Image well = LoadPng(mResources / "bitmap/meter/cpu_well.png");
    ASSERT_TRUE(logo.isValid());
    ASSERT_TRUE(well.isValid());
    EXPECT_EQ(frame.getPixelAt(14 + 5, 7 + 20).getARGB(), logo.getPixelAt(5, 20).getARGB());
    EXPECT_EQ(frame.getPixelAt(386 + 30 + 4, 606 + 20).getARGB(), well.getPixelAt(4, 20).getARGB());
    // The meter writes its "0 %" left of the well.
    EXPECT_GT(LightPixels(frame, {386, 606, 28, 28}), 10);
    // The about panel stays closed: the panel under its place shows as drawn.
    const juce::Image panel = LoadPng(mResources / "bitmap/frame/panel.png");
    EXPECT_EQ(frame.getPixelAt(254 + 100, 76 + 300).getARGB(), panel.getPixelAt(100, 300).getARGB());
}

TEST_F(SkinbuildTest, StrictBuildRefusesAMisspeltParameter)
{
    Edit("lumbra_vst3_gui_footer.xml", "param=\"Volume\"", "param=\"Volumme\"");
    const Outcome outcome = Run({"--strict"});
    EXPECT_EQ(outcome.mExitCode, 1);
    ASSERT_FALSE(outcome.mLines.empty());
    EXPECT_EQ(outcome.mLines.front(), "FAIL");
    EXPECT_TRUE(outcome.Has("[XML] Error on parse file "));
    EXPECT_TRUE(outcome.Has("Param id not found Volumme"));
}

// Over a real edit controller the skin builds to the same components; a misspelt name ends the strict build
// with the editor's own text.
TEST_F(SkinbuildTest, TheEditorsBuilderOverARealController)
{
    const Outcome plain = Run({"--strict"});
    const Outcome controller = Run({"--strict", "--controller"});
    ASSERT_EQ(controller.mExitCode, 0);
    ASSERT_FALSE(controller.mLines.empty());
    EXPECT_EQ(controller.mLines.front(), "OK");
    EXPECT_EQ(controller.mLines, plain.mLines);

    Edit("lumbra_vst3_gui_footer.xml", "param=\"Volume\"", "param=\"Volumme\"");
    const Outcome misspelt = Run({"--strict", "--controller"});
    EXPECT_EQ(misspelt.mExitCode, 1);
    ASSERT_FALSE(misspelt.mLines.empty());
    EXPECT_EQ(misspelt.mLines.front(), "FAIL");
    EXPECT_TRUE(misspelt.Has(" : Vst Parameter (id:Volumme,idx:4294967295) not defined for component "));
}

TEST_F(SkinbuildTest, FailuresAndBadCalls)
{
    struct Case
    {
        const char* mName;
        std::vector<std::string> mExtra;
        std::string mSkin;
        int mExitCode;
        std::string mLine;
    };
    const std::vector<Case> cases = {
        {"missing skin", {}, "nothing.xml", 1, "[XML] File not existing "},
        {"unknown option", {"--fast"}, "lumbra_vst3_gui.xml", 2, ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mName);
        const Outcome outcome = Run(c.mExtra, c.mSkin);
        EXPECT_EQ(outcome.mExitCode, c.mExitCode);
        if (!c.mLine.empty())
        {
            EXPECT_TRUE(outcome.Has(c.mLine));
        }
    }

    // A folder that is not there builds nothing.
    const Outcome absent = RunSkinbuild({"--contents", mResources / "lumbra_vst3.xml", "--resources",
                                         mResources / "absent", mResources / "lumbra_vst3_gui.xml"});
    EXPECT_EQ(absent.mExitCode, 2);
    EXPECT_TRUE(absent.mLines.empty());
}

// The bundle's own resources carry no log.conf: the logger's defaults apply and the skin builds.
TEST_F(SkinbuildTest, BuildsWithoutALogConf)
{
    std::filesystem::remove(mResources / "log.conf");
    const Outcome outcome = Run({});
    EXPECT_EQ(outcome.mExitCode, 0);
    ASSERT_FALSE(outcome.mLines.empty());
    EXPECT_EQ(outcome.mLines.front(), "OK");
    EXPECT_TRUE(outcome.Has("CpuMeter 386 6 44 28"));
}
