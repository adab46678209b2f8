// The shipped skin uses every kind the skin vocabulary offers: built by skinbuild over a real edit controller
// (strict), the builder's records name each component's element and each action's kind; every kind of the
// tables below must reach the component map (or the actions). The colour selector stays out: it opens a window
// at every build.

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"
#include "tests/support/TestEnv.h"
#include "tests/tools/skinbuild/DemoSkinTestSupport.h"

namespace
{
// The elements of the widget factory, the editor's own MIDI toolbar and the sub-file include.
const char* const kShippedComponentKinds[] = {"label",
                                              "smartcomponent",
                                              "button",
                                              "buttoncontrolled",
                                              "combobox",
                                              "combobox-custom",
                                              "knob",
                                              "fader",
                                              "toplevel",
                                              "dialog",
                                              "window",
                                              "aboutpanel",
                                              "keyboard",
                                              "rangeselector",
                                              "sclist",
                                              "toolbar_preset",
                                              "presetloader",
                                              "presetmultiloader",
                                              "presetlivemap",
                                              "vumeter",
                                              "data_message_textbox",
                                              "cpumeter",
                                              "file_navigator",
                                              "waveform_viewer",
                                              "zoomablecomponent",
                                              "logger_output",
                                              "modulations-dest-panel",
                                              "toolbar_midiconfig",
                                              "xmlfile_component"};
const char* const kShippedActionKinds[] = {"connect", "tabbed_group", "view_linked", "click_and_drag_selector",
                                           "animation"};

// What skinbuild reported: its lines, split into the builder's records and the component map.
struct ShippedSkinReport
{
    int mExitCode = -1;
    std::vector<std::string> mLines;
    // Element of each component title the builder added.
    std::map<std::string, std::string> mElements;
    // Titles of the map's "name x y w h" lines.
    std::set<std::string> mMapped;
    std::set<std::string> mActionKinds;
    bool mComponentArray = false;
    bool mActionArray = false;
    std::vector<std::string> mUnexpectedXmlLines;
};

ShippedSkinReport RunShippedSkinbuild(const std::vector<std::string>& inArguments)
{
    juce::StringArray command;
    command.add(lumbra_test::EnvPath("LUMBRA_SKINBUILD"));
    for (const std::string& argument : inArguments)
        command.add(juce::String::fromUTF8(argument.c_str()));
    ShippedSkinReport report;
    juce::ChildProcess process;
    if (!process.start(command, juce::ChildProcess::wantStdOut))
        return report;
    std::istringstream text(process.readAllProcessOutput().toStdString());
    for (std::string line; std::getline(text, line);)
        report.mLines.push_back(line);
    process.waitForProcessToFinish(60000);
    report.mExitCode = static_cast<int>(process.getExitCode());

    const std::string addNode = "Add node ";
    const std::string addActions = "[XML] Add actions ";
    bool afterArray = false;
    for (const std::string& line : report.mLines)
    {
        if (line.rfind("[XML]", 0) != 0)
        {
            // "name x y w h"
            std::istringstream fields(line);
            std::string name;
            if (fields >> name)
                report.mMapped.insert(name);
            continue;
        }
        if (const std::size_t at = line.find(addNode); at != std::string::npos)
        {
            // "[XML]   (depth) Add node <index>:<element>, attribute = <title>"
            const std::size_t colon = line.find(':', at);
            const std::size_t comma = line.find(", attribute = ", at);
            if (colon != std::string::npos && comma != std::string::npos)
                report.mElements[line.substr(comma + 14)] = line.substr(colon + 1, comma - colon - 1);
            report.mComponentArray = report.mComponentArray || afterArray;
            afterArray = false;
        }
        else if (line.rfind(addActions, 0) == 0)
        {
            // "[XML] Add actions <kind> (<title>)"
            const std::string rest = line.substr(addActions.size());
            report.mActionKinds.insert(rest.substr(0, rest.find(' ')));
            report.mActionArray = report.mActionArray || afterArray;
            afterArray = false;
        }
        else if (line.rfind("[XML] Array - Duplicate node", 0) == 0)
        {
            afterArray = true;
        }
        else if (line.rfind("[XML] Parse file", 0) != 0)
        {
            report.mUnexpectedXmlLines.push_back(line);
        }
    }
    return report;
}
} // namespace

// Built strictly over the editor's controller, with no error line; then one failure per kind that no built
// component (or action) has.
TEST(ShippedSkinKindsTest, EveryElementAndActionKindIsBuilt)
{
    lumbra_test::TempFolder resources;
    std::filesystem::copy(lumbra_test::EnvPath("LUMBRA_BUNDLE_RESOURCES"), resources.Path(),
                          std::filesystem::copy_options::recursive);
    lumbra_test::WriteFile(resources / "log.conf", "gui notice\n");
    const ShippedSkinReport report =
        RunShippedSkinbuild({"--strict", "--controller", "--contents", resources / "lumbra_vst3.xml", "--resources",
                             resources.Path(), resources / "lumbra_vst3_gui.xml"});
    ASSERT_EQ(report.mExitCode, 0);
    ASSERT_FALSE(report.mLines.empty());
    EXPECT_EQ(report.mLines.front(), "OK");
    for (const std::string& line : report.mUnexpectedXmlLines)
        ADD_FAILURE() << "builder line: " << line;

    std::set<std::string> built;
    for (const auto& [title, element] : report.mElements)
        if (report.mMapped.count(title) != 0)
            built.insert(element);
    for (const char* kind : kShippedComponentKinds)
        EXPECT_EQ(built.count(kind), 1U) << "no component of kind " << kind;
    for (const char* kind : kShippedActionKinds)
        EXPECT_EQ(report.mActionKinds.count(kind), 1U) << "no action of kind " << kind;
    EXPECT_TRUE(report.mComponentArray) << "no array of components";
    EXPECT_TRUE(report.mActionArray) << "no array of actions";
}

namespace
{
using ShippedSkinSharedTest = lumbra_test::DemoSkinFixture;
} // namespace

// The skin's shared components: both tooltip kinds and the modulation matrices; no colour selector.
TEST_F(ShippedSkinSharedTest, SharesTooltipsAndMatricesButNoColourSelector)
{
    EXPECT_NE(mBuild->Builder().GetParamTooltipManager(), nullptr);
    EXPECT_NE(mBuild->Builder().GetTextTooltipManager(), nullptr);
    EXPECT_NE(mBuild->Builder().GetContext().mMultiModulationsCache, nullptr);
    EXPECT_EQ(mBuild->Builder().GetColorSelector(), nullptr);
}
