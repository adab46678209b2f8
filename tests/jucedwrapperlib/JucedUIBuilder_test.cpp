/*
 * Tests for the declarative UI builder on the editor-binding fixture. Each test writes a one-node
 * skin around a "components" body, sets the builder's options, then builds. It checks that skin
 * names bind widgets to the right parameter controllers, that unknown names or elements fail a
 * strict build with a logged message, and what the parameter dump file holds.
 */
#include "jucedwrapperlib/src/DeclarativeUI/JucedUIBuilder.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "jucedwrapperlib/src/JucedGuiParamController.h"
#include "jucedwrapperlib/src/widgets/VelmaroToolbarMidiConfig.h"
#include "tests/jucedwrapperlib/EditorBindingTestSupport.h"

using Velmaro::JucedWrapperLib::JucedGuiParamController;
using Velmaro::JuceVelmaroLib::DeclarativeUI::kOptionStrict;

namespace
{
using namespace EditorBindingTest;

class EditorBuilderTest : public EditorBindingFixture
{
protected:
    // Builds one "components" body; the builder's outcome.
    bool Build(const std::string& inComponents, int inOptions)
    {
        // The same skin.xml is overwritten on every call, so a test can build several times in a
        // row. The fixed 200x100 "components" node wraps whatever body is passed.
        const std::string path = mDir / "skin.xml";
        lumbra_test::WriteFile(path, "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<rootnode><components x=\"0\" "
                                     "y=\"0\" w=\"200\" h=\"100\">" +
                                         inComponents + "</components></rootnode>\n");
        // Options are set before BuildUI because they decide how "param" names resolve during the
        // build.
        mBuilder->SetOptions(inOptions);
        return mBuilder->BuildUI(path);
    }

    JucedGuiParamController* BoundController(const std::string& inTitle, std::uint32_t inId)
    {
        // Gives null when no component has that title, when it is not an IViewControlled, or when
        // the controller for that id is not a JucedGuiParamController.
        auto* view = dynamic_cast<IViewControlled*>(mBuilder->GetComponent(inTitle));
        return view != nullptr ? dynamic_cast<JucedGuiParamController*>(view->FindController(inId)) : nullptr;
    }

    static std::vector<std::string> Lines(const std::string& inText)
    {
        std::vector<std::string> lines;
        std::istringstream in(inText);
        // With getline, a trailing newline adds no empty last element.
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
};

TEST_F(EditorBuilderTest, SkinNamesBindWidgetsToTheControllersParameters)
{
    ASSERT_TRUE(
        Build("<knob title=\"Cutoff\" param=\"FilterCutoff\" x=\"0\" y=\"0\" w=\"40\" h=\"40\"/>"
              "<knob title=\"Enable\" param=\"PluginEnabled\" internal=\"1\" x=\"50\" y=\"0\" w=\"40\" h=\"40\"/>",
              kOptionStrict));
    JucedGuiParamController* cutoff = BoundController("Cutoff", kCutoff);
    ASSERT_NE(cutoff, nullptr);
    EXPECT_EQ(cutoff->GetName(), "FilterCutoff");
    // The widget is placed after it is bound: its MIDI-learn label sits on its bottom all the same.
    EXPECT_EQ(cutoff->GetMidiCCLabel().getBounds().toString(), "0 25 40 15");
    EXPECT_EQ(cutoff->GetMidiCCLabel().getParentComponent(), mBuilder->GetComponent("Cutoff"));
    // Resizing re-lays the label: 50 - 15 puts it at y 35, and its width follows the widget's 60.
    mBuilder->GetComponent("Cutoff")->setSize(60, 50);
    EXPECT_EQ(cutoff->GetMidiCCLabel().getBounds().toString(), "0 35 60 15");
    EXPECT_NE(BoundController("Enable", Ids::kParamIdPluginEnabled), nullptr);
}

TEST_F(EditorBuilderTest, UnknownParameterNamesEndAStrictBuild)
{
    struct Case
    {
        std::string mElement;
        std::string mText;
    };
    // The printed idx 4294967295 is the unresolved id, the same 0xFFFFFFFF that ResolveParameterId
    // returns for "12" in the next test.
    const Case cases[] = {
        {"<knob title=\"Cutoff\" param=\"Cutof\" x=\"0\" y=\"0\" w=\"40\" h=\"40\"/>",
         "Vst Parameter (id:Cutof,idx:4294967295) not defined for component Cutoff"},
        {"<knob title=\"Hidden\" param=\"NoSuch\" internal=\"1\" x=\"0\" y=\"0\" w=\"40\" h=\"40\"/>",
         "Internal Parameter (id:NoSuch,idx:4294967295) not defined for component Hidden"},
    };
    for (const Case& c : cases)
    {
        // A fresh capture for each case, so Contains sees only the messages of this build.
        lumbra_test::LogCapture log({"gui"});
        EXPECT_FALSE(Build(c.mElement, kOptionStrict)) << c.mText;
        EXPECT_TRUE(log.Contains("[XML] Error on parse file " + (mDir / "skin.xml") + " : " + c.mText)) << c.mText;
    }
}

TEST_F(EditorBuilderTest, WithoutTheStrictOptionAnUnknownNameIsReadAsANumber)
{
    // Called directly, "12" with false gives the unresolved id, while a known name with true
    // resolves to its id.
    EXPECT_EQ(mBuilder->ResolveParameterId("Knob", "12", false), 0xFFFFFFFFu);
    EXPECT_EQ(mBuilder->ResolveParameterId("Knob", "FilterCutoff", true), kCutoff);
    ASSERT_TRUE(Build("<knob title=\"Sustain\" param=\"12\" x=\"0\" y=\"0\" w=\"40\" h=\"40\"/>", 0));
    // Without kOptionStrict the build still binds "12" as id 12, the demo's AmpSustain.
    JucedGuiParamController* sustain = BoundController("Sustain", 12);
    ASSERT_NE(sustain, nullptr);
    EXPECT_EQ(sustain->GetName(), "AmpSustain");
}

TEST_F(EditorBuilderTest, OnlyTheExactToolbarElementIsKnown)
{
    ASSERT_TRUE(Build("<toolbar_midiconfig title=\"Midi\" x=\"0\" y=\"0\" w=\"100\" h=\"20\"/>"
                      "<toolbar_midiconfig title=\"MidiExt\" extension=\"midi\" x=\"0\" y=\"30\" w=\"100\" "
                      "h=\"20\"/>",
                      kOptionStrict));
    using Velmaro::JucedWrapperLib::VelmaroToolbarMidiConfig;
    auto* toolbar = dynamic_cast<VelmaroToolbarMidiConfig*>(mBuilder->GetComponent("Midi"));
    ASSERT_NE(toolbar, nullptr);
    EXPECT_EQ(toolbar->getName(), "Midi");
    // With no extension attribute, the extension is empty.
    EXPECT_EQ(toolbar->GetExtension(), "");
    auto* extended = dynamic_cast<VelmaroToolbarMidiConfig*>(mBuilder->GetComponent("MidiExt"));
    ASSERT_NE(extended, nullptr);
    EXPECT_EQ(extended->GetExtension(), "midi");

    // The unknown-element message is looked for across both the "description" and "gui" channels.
    lumbra_test::LogCapture log({"description", "gui"});
    EXPECT_FALSE(Build("<toolbar_midiconfigX title=\"Other\" x=\"0\" y=\"0\" w=\"100\" h=\"20\"/>", kOptionStrict));
    EXPECT_TRUE(log.Contains("[XML] Node not existing toolbar_midiconfigX title = Other"));
}

TEST_F(EditorBuilderTest, TheDumpListsEveryParameterWithItsValue)
{
    // Wave is set to 0.5 so the first dump line shows "Val: 0.5" rather than a default.
    Controller().setParamNormalized(kWave, 0.5);
    mBuilder->DumpParametersInfo(false);
    const std::vector<std::string> lines = Lines(lumbra_test::ReadFile(mDir / "Desktop/param.txt"));
    // At least five lines are needed because lines[4] is read: the parameter line plus its list
    // items.
    ASSERT_GE(lines.size(), 5u);
    // Left-justified fields: the name padded to 20, the id to 6, the value to 6; a list's items follow.
    EXPECT_EQ(lines[0], "Param: Osc1_Wave            - Id:0      - Val: 0.5   ");
    EXPECT_EQ(lines[1], " ---- Sine");
    EXPECT_EQ(lines[4], " ---- Triangle");
    // Internal ids read as signed numbers; no helper without the flag.
    std::string internal;
    for (const std::string& line : lines)
    {
        EXPECT_EQ(line.find("MIDI CC helper "), std::string::npos) << line;
        // rfind from position 0 is a prefix test.
        if (line.rfind("Param: MIDI Assign ", 0) == 0)
            internal = line;
    }
    // The signed id is wider than six characters, so no padding follows it.
    EXPECT_EQ(internal, "Param: MIDI Assign          - Id:-2147483647 - Val: 0     ");

    // With true, the MIDI CC helper parameters are dumped as well, up to controller 127 of channel
    // [16].
    mBuilder->DumpParametersInfo(true);
    const std::string all = lumbra_test::ReadFile(mDir / "Desktop/param.txt");
    EXPECT_NE(all.find("Param: MIDI CC helper 127 [16]"), std::string::npos);
}

TEST_F(EditorBuilderTest, ADumpThatCannotBeWrittenIsLogged)
{
    // A plain file named "file" blocks creating the Desktop folder beneath it, so the dump cannot
    // be opened.
    lumbra_test::WriteFile(mDir / "file", "");
    ::setenv("XDG_DESKTOP_DIR", (mDir / "file/Desktop").c_str(), 1);
    lumbra_test::LogCapture log({"gui"});
    mBuilder->DumpParametersInfo(false);
    // The failure is logged, and the dump still runs on to its closing message.
    EXPECT_TRUE(log.Contains("cannot open the parameter dump " + (mDir / "file/Desktop/param.txt")));
    EXPECT_TRUE(log.Contains("Parameters Infos Done"));
}
} // namespace
