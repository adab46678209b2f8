/*
 * Checks how UIBuilder turns XML skins into a tree of SmartComponents, and what it logs along the
 * way. Each test writes a skin under a temporary resources folder, or points the resources folder
 * at the shared fixtures, and builds it into a root through the probe-aware test builder. It then
 * compares the name-to-component map, the captured "gui" log lines and the exact error texts.
 * SetUp rebuilds the Resources singleton around the temp folder before any skin is read. TearDown
 * drops the log capture, then kills the look-and-feel and Resources singletons, so no test sees
 * state left by another. BuilderProbe appends one line per lifecycle callback to a shared vector,
 * which is how the tests check the order of the build phases.
 */
#include "jucevelmarolib/src/DeclarativeUI/UIBuilder.h"

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "jucevelmarolib/src/DeclarativeUI/SmartComponent.h"
#include "jucevelmarolib/src/KLookAndFeel.h"
#include "jucevelmarolib/src/widgets/TooltipManager.h"
#include "log/CException.h"
#include "log/CLog.h"
#include "log/Resources.h"
#include "tests/jucevelmarolib/DeclarativeUI/DeclarativeUITestSupport.h"
#include "tests/jucevelmarolib/DeclarativeUI/SkinBuildTestSupport.h"
#include "tests/support/ContentsTestBuilder.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestEnv.h"

using namespace Velmaro::JuceVelmaroLib::DeclarativeUI;
using lumbra_test::LogCapture;
using lumbra_test::Report;
using lumbra_test::Reports;
using lumbra_test::TempFolder;
using lumbra_test::WriteFile;

namespace
{
// Attribute text that gives a 10x10 box at the origin. The leading space lets it be pasted
// straight after a title attribute or a tag name.
const char* const kBuilderBox = R"( x="0" y="0" w="10" h="10")";
// Bounds for the components element. They match the 400x200 size that SetUp gives the fixture's
// root.
const char* const kRootBox = R"( x="0" y="0" w="400" h="200")";

// A component that records the builder's calls into it.
class BuilderProbe : public SmartComponent
{
public:
    // The events vector is held by reference, not owned, so it must outlive the probe.
    BuilderProbe(const std::string& inName, std::vector<std::string>& ioEvents)
        : SmartComponent(inName), mEvents(ioEvents)
    {
    }
    void UpdateAfterChildrenLoading() override
    {
        // Runs once the probe's own children are built. For example, a probe B holding one nested
        // probe records "children B 1", after its child's "children Inner 0".
        mEvents.push_back("children " + getName().toStdString() + " " + std::to_string(GetNumChildren()));
    }
    // The init and async lines let a test check that these phases run after every children phase,
    // and in which order the components are visited.
    void InitAfterAllGUILoaded() override { mEvents.push_back("init " + getName().toStdString()); }
    void InitAsynchronouslyAtTheEnd() override { mEvents.push_back("async " + getName().toStdString()); }

private:
    std::vector<std::string>& mEvents;
};

using TestBuilder = lumbra_test::ProbeBuilder<BuilderProbe>;

// A fresh temp folder, log capture, root and builder come with each test. Tests that need a second
// build make their own root and builder so the maps don't mix.
class UIBuilderTest : public ::testing::Test
{
protected:
    // Kill comes first so this test starts from a new Resources instance, whatever the previous
    // test left behind.
    void SetUp() override
    {
        Velmaro::Resources::Kill();
        // An ASSERT here aborts the test before any build if the search folders can't be set up.
        ASSERT_TRUE(Velmaro::Resources::GetInstance()->InitSearchFolders(mTemp / "data", mTemp / "bin/lumbra_vst3.so"));
        // The resources folder must exist before skins are written into it, and it is set
        // explicitly so that relative sub-file names resolve here.
        std::filesystem::create_directories(Resources());
        Velmaro::Resources::GetInstance()->SetResourcesFolder(Resources());
        mRoot.setSize(400, 200);
    }
    void TearDown() override
    {
        mLog.reset();
        Velmaro::JuceVelmaroLib::KLookAndFeel::Kill();
        Velmaro::Resources::Kill();
    }

    // Skins and sub-files written under this path can then be referred to by bare filename.
    std::string Resources() const { return mTemp / "bin/resources"; }

    // Writes the skin into the resources folder and builds it.
    bool Build(const std::string& inSkin, const std::string& inName = "skin.xml")
    {
        // The same name overwrites the earlier skin, so a test can build several skins in turn
        // through this helper.
        WriteFile(Resources() + "/" + inName, inSkin);
        return mBuilder->BuildUI(Resources() + "/" + inName);
    }

    // The messages of the "gui" lines that contain the text.
    std::vector<std::string> Lines(const std::string& inText) const { return lumbra_test::GuiLines(*mLog, inText); }

    // Every map name answers with a live component of that name inside the root's tree.
    void ExpectConsistentMap() const
    {
        // Checks the map both ways: lookup by name returns the same pointer, and the component's
        // own name matches its key.
        for (const auto& [name, component] : mBuilder->GetComponents())
        {
            SCOPED_TRACE(name);
            ASSERT_EQ(mBuilder->GetComponent(name), component);
            EXPECT_EQ(component->getName().toStdString(), name);
            // isParentOf accepts any ancestor, so nested components pass as long as they are still
            // somewhere in the root's tree.
            EXPECT_TRUE(mRoot.isParentOf(component));
        }
    }

    // Declared first, so JUCE's GUI side is set up before any component member is built and shut
    // down after all of them are gone.
    juce::ScopedJuceInitialiser_GUI mGui;
    TempFolder mTemp;
    // Captures only the "gui" category. TearDown resets it before the singletons are killed.
    std::unique_ptr<LogCapture> mLog = std::make_unique<LogCapture>(std::vector<std::string>{"gui"});
    SmartComponent mRoot{"root"};
    // Declared after mRoot, so the builder is destroyed before the root whose address it holds.
    std::unique_ptr<TestBuilder> mBuilder = std::make_unique<TestBuilder>(&mRoot);
};
} // namespace

TEST_F(UIBuilderTest, TheFileOrderOfTheSectionsDoesNotMatter)
{
    // "#NAME" is substituted inside titles and LEFT names a number used as a coordinate. Each is
    // used in the components section, whichever comes first in the file.
    const std::string constants = R"(<constants><string name="#NAME" value="Filter"/><double name="LEFT" value="30"/>
                                     </constants>)";
    const std::string components = std::string("<components") + kRootBox +
                                   R"(><label title="#NAME_Button" x="LEFT" y="4" w="20" h="10"/></components>)";
    // One map of names to bounds for each section order. The two must come out equal.
    std::map<std::string, juce::Rectangle<int>> built[2];
    const std::string skins[2] = {"<rootnode>" + constants + components + "</rootnode>",
                                  "<rootnode>" + components + constants + "</rootnode>"};
    for (int i = 0; i < 2; ++i)
    {
        SCOPED_TRACE(i);
        // A fresh root and builder on each pass, so the second build can't reuse the first one's
        // constants or components.
        SmartComponent root("root");
        TestBuilder builder(&root);
        WriteFile(Resources() + "/order.xml", skins[i]);
        ASSERT_TRUE(builder.BuildUI(Resources() + "/order.xml"));
        for (const auto& [name, component] : builder.GetComponents())
            built[i][name] = component->getBounds();
    }
    // The trace is: "#NAME_Button" becomes "Filter_Button", x="LEFT" becomes 30, and the rest
    // comes from the literal attributes, giving {30, 4, 20, 10}.
    EXPECT_EQ(built[0], (std::map<std::string, juce::Rectangle<int>>{{"Filter_Button", {30, 4, 20, 10}}}));
    EXPECT_EQ(built[1], built[0]);
}

TEST_F(UIBuilderTest, TheRootIsPlacedWhenItHasNoArea)
{
    struct Case
    {
        int mWidth;
        int mHeight;
        juce::Rectangle<int> mBounds;
    };
    // A root with zero width or zero height is moved to (0, 0, 400, 200) when the builder is
    // constructed. A root with area, here 10x10 at (5, 5), keeps its bounds.
    for (const Case& c :
         std::vector<Case>{{0, 300, {0, 0, 400, 200}}, {300, 0, {0, 0, 400, 200}}, {10, 10, {5, 5, 10, 10}}})
    {
        juce::Component root;
        root.setBounds(5, 5, c.mWidth, c.mHeight);
        TestBuilder builder(&root);
        EXPECT_EQ(root.getBounds(), c.mBounds);
    }
    // A null root is accepted at construction, and the constant table is still filled, with FILL
    // set to -1.
    TestBuilder none(nullptr);
    EXPECT_EQ(none.GetContext().mNumericConstants.at("FILL"), -1.0);

    // The skin's root attributes and children need a smart component to go into.
    juce::Component plain;
    TestBuilder builder(&plain);
    // This build goes through mBuilder, whose root is a SmartComponent, so it succeeds. The same
    // file then fails for a plain Component root and for a null root, and each failure logs its
    // own line, giving two in total.
    ASSERT_TRUE(Build(std::string("<rootnode><components") + kRootBox + "/></rootnode>"));
    EXPECT_FALSE(builder.BuildUI(Resources() + "/skin.xml"));
    EXPECT_FALSE(none.BuildUI(Resources() + "/skin.xml"));
    EXPECT_EQ(Lines("The root component is not a smart component").size(), 2u);
}

// Children are finished before they are registered; the init phases follow the map's order.
TEST_F(UIBuilderTest, PhasesRunInMapOrderAndTheCountLeavesTheRootOut)
{
    // The unknown action "note" makes the build return false, but every component is still built
    // and all phases run. The children phase runs bottom-up as each probe is finished, so Inner
    // comes before B. Init and async then visit the components in the map's name order, A, B,
    // Inner. The component count of 3 leaves the root out.
    ASSERT_FALSE(Build(std::string("<rootnode><components") + kRootBox + "><probe title=\"B\"" + kBuilderBox +
                       "><probe title=\"Inner\"" + kBuilderBox +
                       "/></probe><probe title=\"A\" x=\"20\" y=\"0\" w=\"5\" h=\"5\"/>" +
                       "</components><actions><note title=\"L\"/></actions></rootnode>"));
    EXPECT_EQ(mBuilder->mEvents,
              (std::vector<std::string>{"children Inner 0", "children B 1", "children A 0", "init A", "init B",
                                        "init Inner", "async A", "async B", "async Inner"}));
    // The unknown action returned false but took its name, without an object.
    EXPECT_EQ(Lines("[XML] Actions"), std::vector<std::string>{"[XML] Actions - Node not existing note"});
    // The failed action is not filed as a listener, so looking up its name gives null.
    EXPECT_EQ(mBuilder->GetListener("L"), nullptr);
    EXPECT_EQ(Lines("Parse file OK"), std::vector<std::string>{"[XML] Parse file OK. (3 Components)"});
    EXPECT_EQ(mBuilder->GetComponent("Inner")->getParentComponent(), mBuilder->GetComponent("B"));
    ExpectConsistentMap();
}

// A step that returns false lets the build run to its end; a throw stops it where it is.
TEST_F(UIBuilderTest, AFalseStepRunsOnAndAThrowStops)
{
    // The build returns false, yet the components after the constants section are still built,
    // every phase runs, the success line is logged, and no parse error appears.
    ASSERT_FALSE(Build(std::string("<rootnode><constants><int name=\"N\" value=\"1\"/></constants><components") +
                       kRootBox + "><probe title=\"A\"" + kBuilderBox + "/></components></rootnode>"));
    EXPECT_EQ(mBuilder->mEvents, (std::vector<std::string>{"children A 0", "init A", "async A"}));
    EXPECT_EQ(Lines("Parse file OK").size(), 1u);
    EXPECT_TRUE(Lines("Error on parse file").empty());

    SmartComponent root("root");
    TestBuilder builder(&root);
    mLog->Clear();
    const std::string path = Resources() + "/throws.xml";
    // The unknown gadget element throws. A is built before it, and C, after it, is never reached.
    WriteFile(path, std::string("<rootnode><components") + kRootBox + "><probe title=\"A\"" + kBuilderBox +
                        "/><gadget title=\"G\"" + kBuilderBox + "/><probe title=\"C\"" + kBuilderBox +
                        "/></components></rootnode>");
    ASSERT_FALSE(builder.BuildUI(path));
    // Only A's children phase ran: the throw ends the build before the init and async phases.
    EXPECT_EQ(builder.mEvents, std::vector<std::string>{"children A 0"});
    // The parse error line carries the thrown message, which names the node that failed and its
    // title.
    EXPECT_EQ(Lines("Error on parse file"),
              std::vector<std::string>{"[XML] Error on parse file " + path +
                                       " : [XML] (0) Node not existing gadget title = G"
                                       "(Velmaro::JuceVelmaroLib::DeclarativeUI::UIBuilder::BuildComponentsNode::Line "
                                       "494)"});
    EXPECT_TRUE(Lines("Parse file OK").empty());
    // What was built before the throw stays.
    ASSERT_NE(builder.GetComponent("A"), nullptr);
    EXPECT_EQ(builder.GetComponent("A")->getParentComponent(), &root);
    EXPECT_EQ(builder.GetComponents().size(), 1u);
}

TEST_F(UIBuilderTest, AddNodeLinesShowDepthIndentAndCounter)
{
    ASSERT_TRUE(Build(
        std::string("<rootnode><constants><string name=\"#I\" value=\"\"/></constants><components") + kRootBox +
        "><label title=\"Top\" x=\"0\" y=\"0\" w=\"100\" h=\"100\"><label title=\"Sub\"" + kBuilderBox +
        "/><array><replace src=\"#I\" from=\"1\" to=\"2\"/><components><label title=\"K#I\"" +
        " x=\"20*#I\" y=\"20\" w=\"10\" h=\"10\"><label title=\"Deep#I\"" + kBuilderBox +
        "/></label></components></array><label title=\"Last\" x=\"80\" y=\"0\" w=\"10\" h=\"10\"/>" +
        "</label><knob title=\"Knob\" param=\"Volume\" x=\"200\" y=\"0\" w=\"10\" h=\"10\"><label title=\"Ignored\"/>" +
        "</knob></components></rootnode>"));
    // Each line shows the depth in parentheses, indented four spaces per level. The counter is the
    // element's index among its parent's children. K1 and K2 are each index 0 inside the array's
    // components. Last is 2 because the array element itself takes index 1 under Top.
    EXPECT_EQ(Lines("Add node"), (std::vector<std::string>{
                                     "[XML] (0) Add node 0:label, attribute = Top",
                                     "[XML]     (1) Add node 0:label, attribute = Sub",
                                     "[XML]     (1) Add node 0:label, attribute = K1",
                                     "[XML]         (2) Add node 0:label, attribute = Deep1",
                                     "[XML]     (1) Add node 0:label, attribute = K2",
                                     "[XML]         (2) Add node 0:label, attribute = Deep2",
                                     "[XML]     (1) Add node 2:label, attribute = Last",
                                     "[XML] (0) Add node 1:knob, attribute = Knob",
                                 }));
    // The knob's children are not built and raise nothing.
    ASSERT_NE(mBuilder->GetComponent("Knob"), nullptr);
    // A knob's child elements are skipped without an error, so Ignored is never built.
    EXPECT_EQ(mBuilder->GetComponent("Knob")->GetNumChildren(), 0u);
    EXPECT_EQ(mBuilder->GetComponent("Ignored"), nullptr);
    EXPECT_EQ(mBuilder->GetComponent("K2")->getBounds(), juce::Rectangle<int>(40, 20, 10, 10));
    // The eight entries are Top, Sub, K1, Deep1, K2, Deep2, Last and Knob.
    EXPECT_EQ(mBuilder->GetComponents().size(), 8u);
    ExpectConsistentMap();
}

TEST_F(UIBuilderTest, SubFilesWithAndWithoutAWrapper)
{
    const std::string fixtures =
        std::string(lumbra_test::EnvPath("LUMBRA_TEST_DATA_DIR")) + "/jucevelmarolib/DeclarativeUI/fixtures/builder";
    // The sub-files must sit in the resources folder, because the skin names them by bare
    // filename.
    for (const char* name : {"sub_wrapped.xml", "sub_plain.xml"})
        std::filesystem::copy_file(fixtures + "/" + name, Resources() + "/" + name);
    ASSERT_TRUE(Build(
        std::string("<rootnode><components") + kRootBox +
        R"(><xmlfile_component title="Wrap" filename="sub_wrapped.xml"/><label title="Mid" x="100" y="0" w="10" h="10"/>
                         <xmlfile_component title="Plain" filename="sub_plain.xml"/></components></rootnode>)"));
    // The wrapped sub-file becomes a component named Wrap, with In1 one level below it. The plain
    // one is spliced into the root at depth 0 with its counter starting again at 0, and leaves no
    // component named Plain.
    EXPECT_EQ(Lines("Add node"), (std::vector<std::string>{
                                     "[XML] (0) Add node 0:xmlfile_component, attribute = Wrap",
                                     "[XML]     (1) Add node 0:label, attribute = In1",
                                     "[XML] (0) Add node 1:label, attribute = Mid",
                                     "[XML] (0) Add node 2:xmlfile_component, attribute = Plain",
                                     "[XML] (0) Add node 0:label, attribute = P1",
                                     "[XML] (0) Add node 1:label, attribute = P2",
                                 }));
    SmartComponent* wrap = mBuilder->GetComponent("Wrap");
    ASSERT_NE(wrap, nullptr);
    EXPECT_EQ(wrap->getBounds(), juce::Rectangle<int>(10, 5, 50, 20));
    EXPECT_EQ(mBuilder->GetComponent("In1")->getParentComponent(), wrap);
    EXPECT_EQ(mBuilder->GetComponent("P1")->getParentComponent(), &mRoot);
    EXPECT_EQ(mBuilder->GetComponent("Plain"), nullptr);
    // Five entries: Wrap, In1, Mid, P1 and P2.
    EXPECT_EQ(mBuilder->GetComponents().size(), 5u);
    // The sub-file's constants joined the tables, and its actions ran.
    EXPECT_EQ(mBuilder->GetContext().mStringConstants.at("#SUB"), "In");
    EXPECT_EQ(Lines("[XML] Actions"), std::vector<std::string>{"[XML] Actions - Node not existing note"});
    ExpectConsistentMap();
}

// A second use of a name fails before the component is filed; its subtree leaves the map before it is
// destroyed, so no name is left pointing at a freed component.
TEST_F(UIBuilderTest, DuplicateNamesLeaveAConsistentMap)
{
    struct Case
    {
        const char* mName;
        const char* mComponents;
        std::vector<std::string> mRemaining;
    };
    // The expected remaining names are in the map's order. A duplicate removes the failing
    // component's whole top-level branch, so in "other branch" P stays but Q goes. In "failing
    // child", the throw inside Bad removes A with Kept, Bad and Inner, leaving the map empty.
    const std::vector<Case> cases = {
        {"same parent",
         R"(<label title="OK" x="0" y="0" w="10" h="10"/><label title="OK" x="20" y="0" w="10" h="10"/>)",
         {"OK"}},
        {"other branch",
         R"(<label title="P" x="0" y="0" w="50" h="50"><label title="OK" x="0" y="0" w="10" h="10"/></label>
            <label title="Q" x="60" y="0" w="50" h="50"><label title="OK" x="0" y="0" w="10" h="10"/></label>)",
         {"OK", "P"}},
        {"with a subtree",
         R"(<label title="OK" x="0" y="0" w="50" h="50"/>
            <label title="OK" x="60" y="0" w="50" h="50"><label title="Child" x="0" y="0" w="10" h="10">
            <label title="Grandchild" x="0" y="0" w="5" h="5"/></label></label>)",
         {"OK"}},
        {"failing child",
         R"(<label title="A" x="0" y="0" w="50" h="50"><label title="Kept" x="0" y="0" w="10" h="10"/>
            <label title="Bad" x="0" y="0" w="10" h="10"><label title="Inner" x="0" y="0" w="5" h="5"/>
            <gadget title="G" x="0" y="0" w="5" h="5"/></label></label>)",
         {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mName);
        SmartComponent root("root");
        // Sized like the fixture's root so that the 400x200 components box fits.
        root.setSize(400, 200);
        TestBuilder builder(&root);
        const std::string path = Resources() + "/duplicate.xml";
        WriteFile(path,
                  std::string("<rootnode><components") + kRootBox + ">" + c.mComponents + "</components></rootnode>");
        mLog->Clear();
        // ASSERT inside the loop stops the whole test at the first case that builds without
        // failing.
        ASSERT_FALSE(builder.BuildUI(path));
        std::vector<std::string> names;
        for (const auto& [name, component] : builder.GetComponents())
        {
            names.push_back(name);
            ASSERT_EQ(builder.GetComponent(name), component);
            EXPECT_EQ(component->getName().toStdString(), name);
            EXPECT_TRUE(root.isParentOf(component));
        }
        EXPECT_EQ(names, c.mRemaining);
        // The failing-child case fails on the unknown gadget, not on a duplicate name, so the
        // duplicate message is checked only for the other three cases.
        if (std::string(c.mName) != "failing child")
        {
            EXPECT_EQ(Lines("Error on parse file").at(0),
                      "[XML] Error on parse file " + path + " : Component OK already found.(UIBuilder::Line 529)");
        }
    }
}

TEST_F(UIBuilderTest, BadSkinsFailWithTheirText)
{
    const std::string fixtures =
        std::string(lumbra_test::EnvPath("LUMBRA_TEST_DATA_DIR")) + "/jucevelmarolib/DeclarativeUI/fixtures/builder";
    // Points the resources folder at the fixtures, so the sub-files that the bad skins name are
    // looked up there.
    Velmaro::Resources::GetInstance()->SetResourcesFolder(fixtures);
    const std::string kMethod = "(Velmaro::JuceVelmaroLib::DeclarativeUI::UIBuilder::BuildComponentsNode::Line ";
    struct Case
    {
        const char* mFile;
        std::string mText;    // after "[XML] Error on parse file <path> : "
        bool mPrefix = false; // the text is how the line goes on: the source line is not pinned
    };
    const std::vector<Case> cases = {
        {"text_child.xml", "Attribute (title) required not defined(UIBuilder::Line 364)"},
        {"unknown_element.xml", "[XML]     (1) Node not existing gadget title = G" + kMethod + "494)"},
        {"unknown_element_without_title.xml", "Attribute (title) required not defined(UIBuilder::Line 364)"},
        {"subfile_without_filename.xml", "Attribute (filename) required not defined(UIBuilder::Line 380)"},
        {"subfile_missing.xml", "File not found " + fixtures + "/nowhere.xml" + kMethod + "404)"},
        {"subfile_not_rootnode.xml",
         "Node (rootnode in file " + fixtures + "/sub_not_rootnode.xml) required not defined (UIBuilder::Line 384)"},
        {"subfile_without_components.xml", "Node (components) required not defined (", true},
        {"subfile_including_itself.xml",
         "Skin nested deeper than 64 levels of components, sub-files and arrays" + kMethod, true},
        {"style_twice.xml", "Style S already found on sharedcomponents(UIBuilder::Line 252)"},
        {"shared_unknown.xml", "sharedcomponent - Node not existing gizmo(UIBuilder::Line 258)"},
        {"shared_modulations_missing.xml", "Node (modulations) required not defined (", true},
        {"no_components.xml", "Node (components) required not defined (UIBuilder::Line 158)"},
        {"not_rootnode.xml", "Node (rootnode) required not defined (UIBuilder::Line 140)"},
        {"action_named_like_component.xml", "Name already used for component A.(UIBuilder::Line 668)"},
        {"action_twice.xml", "ComponentListener N already found.(UIBuilder::Line 672)"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mFile);
        SmartComponent root("root");
        TestBuilder builder(&root);
        mLog->Clear();
        const std::string path = fixtures + "/" + c.mFile;
        EXPECT_FALSE(builder.BuildUI(path));
        const std::vector<std::string> errors = Lines("[XML] Error on parse file ");
        ASSERT_EQ(errors.size(), 1u);
        // The comparison covers everything after the fixed prefix, which includes the full path of
        // the skin being built.
        const std::string expected = "[XML] Error on parse file " + path + " : " + c.mText;
        // For prefix cases, only the start of the message is pinned: the expected text is compared
        // against that many leading characters.
        if (c.mPrefix)
            EXPECT_EQ(errors[0].substr(0, expected.size()), expected);
        else
            EXPECT_EQ(errors[0], expected);
        // Any failure suppresses the success line.
        EXPECT_TRUE(Lines("Parse file OK").empty());
    }

    // No root element: the opening error comes first.
    mLog->Clear();
    EXPECT_FALSE(mBuilder->BuildUI(fixtures + "/not_rootnode.xml"));
    // A missing rootnode logs three XML lines. The second is the error from opening the document,
    // before the usual parse error.
    const std::vector<std::string> lines = Lines("XML");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1], "UIBuilder:138 [ Velmaro::JuceVelmaroLib::DeclarativeUI::UIBuilder::BuildUI ]  Error on "
                        "opening XML document " +
                            fixtures + "/not_rootnode.xml");

    // A missing file stops at once, with one line.
    mLog->Clear();
    EXPECT_FALSE(mBuilder->BuildUI(fixtures + "/absent.xml"));
    // The empty filter matches every captured line, so this checks that a missing file logs one
    // line and nothing else.
    EXPECT_EQ(Lines(""), std::vector<std::string>{"[XML] File not existing " + fixtures + "/absent.xml"});
    // The skin path is recorded even though the file was never read.
    EXPECT_EQ(mBuilder->GetSkinPath(), fixtures + "/absent.xml");
}

// Components nest 64 deep (depth 0 to 63); one more level fails with a logged error, never a crash.
TEST_F(UIBuilderTest, NestingIsBounded)
{
    // Builds a chain of nested labels L0 to L(n-1), with closing tags matching the opening ones.
    auto chain = [](int inLevels) {
        std::string open;
        std::string close;
        for (int i = 0; i < inLevels; ++i)
        {
            open += "<label title=\"L" + std::to_string(i) + "\" x=\"0\" y=\"0\" w=\"10\" h=\"10\">";
            close += "</label>";
        }
        return std::string("<rootnode><components") + kRootBox + ">" + open + close + "</components></rootnode>";
    };
    ASSERT_TRUE(Build(chain(UIBuilder::kMaxNesting)));
    // At the limit, every level is built, giving one map entry per level.
    EXPECT_EQ(mBuilder->GetComponents().size(), static_cast<std::size_t>(UIBuilder::kMaxNesting));

    SmartComponent root("root");
    TestBuilder builder(&root);
    mLog->Clear();
    WriteFile(Resources() + "/deep.xml", chain(UIBuilder::kMaxNesting + 1));
    EXPECT_FALSE(builder.BuildUI(Resources() + "/deep.xml"));
    ASSERT_EQ(Lines("Error on parse file").size(), 1u);
    EXPECT_NE(Lines("Error on parse file")[0].find("Skin nested deeper than 64 levels"), std::string::npos);
    // One level too many removes the whole chain, not just the level past the limit.
    EXPECT_TRUE(builder.GetComponents().empty());
}

// Arrays of arrays multiply: the build stops at its step budget instead of running for hours.
TEST_F(UIBuilderTest, MultiplyingArraysAreBounded)
{
    // Errors only: every expansion logs a notice per build.
    const TempFolder conf;
    // Only errors are kept, since each array expansion would otherwise log a notice.
    lumbra_test::ReadLogConf(conf, "gui error\n");
    // Two nested arrays of 65536 steps each would expand 65536*65536 times. The build has to stop
    // at the step budget and report it.
    EXPECT_FALSE(
        Build(std::string("<rootnode><constants><string name=\"#I\" value=\"\"/><string name=\"#J\" value=\"\"/>"
                          "</constants><components") +
              kRootBox +
              "><array><replace src=\"#I\" from=\"0\" to=\"65535\"/><components><array><replace src=\"#J\" "
              "from=\"0\" to=\"65535\"/><components/></array></components></array></components></rootnode>"));
    ASSERT_EQ(Lines("Error on parse file").size(), 1u);
    EXPECT_NE(Lines("Error on parse file")[0].find("Skin needs more than " + std::to_string(UIBuilder::kMaxBuildSteps) +
                                                   " build steps"),
              std::string::npos);
}

TEST_F(UIBuilderTest, SharedStylesAndTooltipsReachTheComponents)
{
    // The predefined style Box gives Styled its bounds without x/y/w/h of its own. The
    // text_tooltip and param_tooltip elements create the two tooltip managers.
    ASSERT_TRUE(Build(
        std::string("<rootnode><sharedcomponents><predefined-style title=\"Box\" x=\"0\" y=\"0\" w=\"30\" "
                    "h=\"12\"/><text_tooltip/><param_tooltip/></sharedcomponents><components") +
        kRootBox +
        R"(><label title="Styled" predefined-style="Box" tooltip="Hello"/><label title="Plain" x="50" y="0" w="5" h="5"/>)"
        R"(<knob title="Told" param="Volume" tooltip="Turn me" x="60" y="0" w="10" h="10"/>)"
        R"(<knob title="Bare" param="Volume" x="80" y="0" w="10" h="10"/></components></rootnode>)"));
    SmartComponent* styled = mBuilder->GetComponent("Styled");
    ASSERT_NE(styled, nullptr);
    EXPECT_EQ(styled->getBounds(), juce::Rectangle<int>(0, 0, 30, 12));
    ASSERT_NE(mBuilder->GetTextTooltipManager(), nullptr);
    // Only components with a tooltip attribute are recorded by the text manager.
    EXPECT_TRUE(mBuilder->GetTextTooltipManager()->IsRecorded(styled));
    EXPECT_FALSE(mBuilder->GetTextTooltipManager()->IsRecorded(mBuilder->GetComponent("Plain")));
    EXPECT_EQ(mBuilder->GetContext().mParamTooltipManager, mBuilder->GetParamTooltipManager());
    ASSERT_NE(mBuilder->GetParamTooltipManager(), nullptr);
    // One bubble per widget: a bound widget's value bubble gives way to the text written for it.
    SmartComponent* told = mBuilder->GetComponent("Told");
    SmartComponent* bare = mBuilder->GetComponent("Bare");
    ASSERT_TRUE(told != nullptr && bare != nullptr);
    // Told has both a parameter and tooltip text, so only the text manager records it. Bare has
    // only the parameter, so only the parameter manager records it.
    EXPECT_TRUE(mBuilder->GetTextTooltipManager()->IsRecorded(told));
    EXPECT_FALSE(mBuilder->GetParamTooltipManager()->IsRecorded(told));
    EXPECT_FALSE(mBuilder->GetTextTooltipManager()->IsRecorded(bare));
    EXPECT_TRUE(mBuilder->GetParamTooltipManager()->IsRecorded(bare));
    // The style nodes went with the document.
    EXPECT_TRUE(mBuilder->GetContext().mStyles.empty());
}

TEST_F(UIBuilderTest, OptionsReachTheContextAndTheComponents)
{
    ASSERT_TRUE(Build(std::string("<rootnode><components") + kRootBox + "><label title=\"A\"" + kBuilderBox +
                      "/></components></rootnode>"));
    // Options set after the build still reach the root and every built component, and the strict
    // flag in the context follows the kOptionStrict bit.
    mBuilder->SetOptions(kOptionStrict | kOptionDebugDisplay);
    EXPECT_TRUE(mBuilder->GetContext().mStrict);
    EXPECT_EQ(mRoot.GetOptions(), kOptionStrict | kOptionDebugDisplay);
    EXPECT_EQ(mBuilder->GetComponent("A")->GetOptions(), kOptionStrict | kOptionDebugDisplay);
    // Setting options without the strict bit clears it again.
    mBuilder->SetOptions(kOptionDebugDisplay);
    EXPECT_FALSE(mBuilder->GetContext().mStrict);
    EXPECT_EQ(mBuilder->GetComponent("nothing"), nullptr);

    mLog->Clear();
    // With no component named AboutPanel, the builder logs one error and nothing else.
    mBuilder->FindAboutPanel();
    EXPECT_EQ(Reports(*mLog), (std::vector<Report>{{"gui", "error", "No component called AboutPanel"}}));
}

TEST_F(UIBuilderTest, TheDefaultParameterIdIsADecimalNumber)
{
    struct Case
    {
        const char* mText;
        std::uint32_t mId;
        const char* mError;
    };
    // The expected values follow std::stoi. Leading spaces are skipped and parsing stops at the
    // first non-digit, so " 12abc" gives 12. -1 wraps to 0xFFFFFFFF when cast to unsigned.
    // 2147483648 is out of range for int.
    const std::vector<Case> cases = {
        {" 12abc", 12U, nullptr},
        {"-1", 0xFFFFFFFFU, nullptr},
        {"2147483647", 0x7FFFFFFFU, nullptr},
        {"abc", 0, "invalid stoi argument"},
        {"", 0, "invalid stoi argument"},
        {"2147483648", 0, "stoi argument out of range"},
    };
    // The base builder's own reading, reached past the test builder's override.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mText);
        if (c.mError == nullptr)
        {
            // The qualified call skips virtual dispatch, so the base builder's reading is tested
            // instead of the test builder's name lookup.
            EXPECT_EQ(mBuilder->UIBuilder::ResolveParameterId("K", c.mText, false), c.mId);
            continue;
        }
        try
        {
            // Both stoi failures derive from std::logic_error, so one catch covers the invalid and
            // the out-of-range case.
            mBuilder->UIBuilder::ResolveParameterId("K", c.mText, true);
            ADD_FAILURE() << "no error";
        }
        catch (const std::logic_error& e)
        {
            EXPECT_STREQ(e.what(), c.mError);
        }
    }
}

TEST_F(UIBuilderTest, TheTestBuilderResolvesNamesFromTheContentsFile)
{
    ASSERT_TRUE(mBuilder->IsLoaded());
    // Volume must be a name known to the test builder's contents file, otherwise the rest of the
    // test has no valid id.
    const std::uint32_t volume = mBuilder->FindId("Volume", false);
    ASSERT_NE(volume, lumbra_test::ContentsTestBuilder::kUnknownId);
    EXPECT_EQ(mBuilder->GetContext().mResolveParameterId("K", "Volume", false), volume);
    // With the last argument true, the id for CPU has its top bit set. With false, the same name
    // gives -1.
    const std::uint32_t cpu = mBuilder->GetContext().mResolveParameterId("K", "CPU", true);
    EXPECT_NE(cpu & 0x80000000U, 0U);
    EXPECT_EQ(mBuilder->GetContext().mResolveParameterId("K", "CPU", false), 0xFFFFFFFFU);
    // A misspelt name gives -1 rather than failing the lookup.
    EXPECT_EQ(mBuilder->GetContext().mResolveParameterId("K", "Cutof", false), 0xFFFFFFFFU);

    // Strict or not, an unknown name is -1: the parameter reader reports it.
    mBuilder->SetOptions(kOptionStrict);
    EXPECT_EQ(mBuilder->GetContext().mResolveParameterId("Knob", "Cutof", false), 0xFFFFFFFFU);
    // In strict mode a known name such as Volume still gives -1 when the last argument is true.
    EXPECT_EQ(mBuilder->GetContext().mResolveParameterId("Knob", "Volume", true), 0xFFFFFFFFU);

    // Values stay in memory; a notifying set shows at once; gestures are recorded.
    std::unique_ptr<Velmaro::JuceVelmaroLib::IParameterController> controller(
        mBuilder->CreateParameterController(volume, nullptr, nullptr));
    EXPECT_EQ(controller->GetName(), "Volume");
    EXPECT_TRUE(controller->BeginEdit());
    controller->SetValue(0.25f, true);
    EXPECT_TRUE(controller->EndEdit());
    EXPECT_EQ(mBuilder->GetValue(volume), 0.25f);
    EXPECT_EQ(mBuilder->GetGestures(), (std::vector<lumbra_test::Gesture>{{volume, true}, {volume, false}}));
}

// The state dump is a debugging aid: with log.conf found it goes into the user data folder (the bundle is
// read-only), and nothing about it, however it fails, changes the build's result, at any log level.
TEST_F(UIBuilderTest, TheStateDumpGoesToTheUserDataFolderAndNeverFailsTheBuild)
{
    const std::string skin = std::string("<rootnode><components") + kRootBox + "><label title=\"A\"" + kBuilderBox +
                             "/></components></rootnode>";
    // Written once and reused by every build below.
    WriteFile(Resources() + "/skin.xml", skin);
    const std::filesystem::path userData = Velmaro::Resources::GetInstance()->GetUserDataFolder();
    // At both a verbose and a quiet level, with no log.conf in the resources folder, no dump file
    // appears.
    for (const char* level : {"debug", "except"})
    {
        SCOPED_TRACE(level);
        TempFolder confFolder;
        lumbra_test::ReadLogConf(confFolder, std::string("gui ") + level + "\ninit " + level + "\n");
        SmartComponent root("root");
        TestBuilder builder(&root);
        EXPECT_TRUE(builder.BuildUI(Resources() + "/skin.xml")) << "no log.conf";
        EXPECT_FALSE(std::filesystem::exists(userData / "uistate.xml"));
    }

    // A log.conf placed in the resources folder and read is what turns the dump on.
    WriteFile(Resources() + "/log.conf", "gui except\ninit except\n");
    CLog::GetInstance()->ReadConf(Resources() + "/log.conf");
    {
        SmartComponent root("root");
        TestBuilder builder(&root);
        ASSERT_TRUE(builder.BuildUI(Resources() + "/skin.xml"));
    }
    // The dump lands in the user data folder, never beside the skin.
    EXPECT_FALSE(std::filesystem::exists(Resources() + "/uistate.xml"));
    const std::string dump = lumbra_test::ReadFile(userData / "uistate.xml");
    EXPECT_NE(dump.find("\"A\""), std::string::npos) << dump;

    // A user data folder that cannot be made: no dump, the same build.
    std::filesystem::remove_all(mTemp / "data");
    // A plain file where the data folder should be stops the folder from being made. The build
    // must still succeed.
    WriteFile(mTemp / "data", "in the way");
    SmartComponent root("root");
    TestBuilder builder(&root);
    EXPECT_TRUE(builder.BuildUI(Resources() + "/skin.xml"));
}
