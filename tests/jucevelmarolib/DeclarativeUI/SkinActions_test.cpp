// The skin's shared objects and actions as the builder makes them: connections, tabbed groups, view links,
// click-and-drag selectors, animations, their names beside the components' names, the about panel and the
// CPU meter, and the order in which the builder and the tree may go.
#include "jucevelmarolib/src/DeclarativeUI/UIBuilder.h"

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "jucevelmarolib/src/DeclarativeUI/Animation.h"
#include "jucevelmarolib/src/DeclarativeUI/BuildInfo.h"
#include "jucevelmarolib/src/DeclarativeUI/Signals.h"
#include "jucevelmarolib/src/DeclarativeUI/SmartComponent.h"
#include "jucevelmarolib/src/DeclarativeUI/ViewLinked.h"
#include "jucevelmarolib/src/KLookAndFeel.h"
#include "jucevelmarolib/src/widgets/AboutPanel.h"
#include "jucevelmarolib/src/widgets/Button.h"
#include "jucevelmarolib/src/widgets/ClickAndDragSelector.h"
#include "jucevelmarolib/src/widgets/CpuMeter.h"
#include "jucevelmarolib/src/widgets/TabbedGroup.h"
#include "jucevelmarolib/src/widgets/TooltipManager.h"
#include "log/Resources.h"
#include "tests/jucevelmarolib/DeclarativeUI/DeclarativeUITestSupport.h"
#include "tests/jucevelmarolib/DeclarativeUI/SkinBuildTestSupport.h"
#include "tests/support/ContentsTestBuilder.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestEnv.h"

using namespace Velmaro::JuceVelmaroLib;
using namespace Velmaro::JuceVelmaroLib::DeclarativeUI;
using lumbra_test::LogCapture;
using lumbra_test::Report;
using lumbra_test::Reports;
using lumbra_test::TempFolder;
using lumbra_test::WriteFile;
using lumbra_test::XmlText;

namespace
{
// Fixed position and size added to every generated element so that each one carries the geometry
// attributes the builder reads.
const char* const kBox = R"( x="0" y="0" w="10" h="10")";

// A component with a signal the test fires and a slot that records what reaches it.
class Probe : public SmartComponent
{
public:
    // ioEvents is the shared event list that the tests read back as mBuilder->mEvents; each probe
    // appends to it, so order across probes is kept.
    Probe(const std::string& inName, std::vector<std::string>& ioEvents) : SmartComponent(inName), mEvents(ioEvents)
    {
        RegisterSignal("Fire", kSignalInt, &mFire);
        RegisterSignal("FirePair", kSignalIntInt, &mFirePair);
        // Records "<name> <value>", the form the connect tests compare against, for example "Knob
        // 7" when Src fires 7.
        RegisterSlot("SetActive", kSignalInt, SlotInt([this](int inValue) {
                         mEvents.push_back(getName().toStdString() + " " + std::to_string(inValue));
                     }));
    }
    // Recording the init call lets ComponentsAreToldBeforeActions check that every component is
    // told before the first action signal arrives.
    void InitAfterAllGUILoaded() override { mEvents.push_back("init " + getName().toStdString()); }
    void Fire(int inValue) { mFire(inValue); }
    void FirePair(int inFirst, int inSecond) { mFirePair(inFirst, inSecond); }

private:
    std::vector<std::string>& mEvents;
    SignalInt mFire;
    SignalIntInt mFirePair;
};

using ActionsBuilder = lumbra_test::ProbeBuilder<Probe>;

// A mouse event at (2, 2) with the component as both event and originating component and a click
// count of 1. Tests pass it straight to mouseDown and mouseUp without a window or real input.
juce::MouseEvent MouseOn(juce::Component& inComponent)
{
    const juce::Time now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), {2.0f, 2.0f}, juce::ModifierKeys(), 0.0f,
                            0.0f, 0.0f, 0.0f, 0.0f, &inComponent, &inComponent, now, {2.0f, 2.0f}, now, 1, false);
}

// Element builders: the tag picks the widget kind the builder makes, the title becomes the
// component's name, and kBox supplies its geometry.
std::string Label(const std::string& inTitle)
{
    return "<label title=\"" + inTitle + "\"" + kBox + "/>";
}
std::string ButtonElement(const std::string& inTitle)
{
    return "<button title=\"" + inTitle + "\"" + kBox + "/>";
}
std::string ProbeElement(const std::string& inTitle)
{
    return "<probe title=\"" + inTitle + "\"" + kBox + "/>";
}

// Assembles the three sections the builder reads, with components inside a 400 by 200 box;
// constants defined here can be referenced by "#" names in the other two sections.
std::string Skin(const std::string& inComponents, const std::string& inActions, const std::string& inConstants = "")
{
    return "<rootnode><constants>" + inConstants + R"(</constants><components x="0" y="0" w="400" h="200">)" +
           inComponents + "</components><actions>" + inActions + "</actions></rootnode>";
}

class SkinActionsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The resources singleton is killed first so that each test starts with search folders
        // inside its own temporary folder.
        Velmaro::Resources::Kill();
        ASSERT_TRUE(Velmaro::Resources::GetInstance()->InitSearchFolders(mTemp / "data", mTemp / "bin/lumbra_vst3.so"));
        // The resources folder is created before it is set; Build writes skin.xml into it.
        std::filesystem::create_directories(mTemp / "bin/resources");
        Velmaro::Resources::GetInstance()->SetResourcesFolder(mTemp / "bin/resources");
    }
    void TearDown() override
    {
        // The builder goes before the root, the order that TheBuilderMayGoBeforeTheTree requires,
        // and the log capture is released before the singletons are killed.
        mBuilder.reset();
        mRoot.reset();
        mLog.reset();
        KLookAndFeel::Kill();
        Velmaro::Resources::Kill();
    }

    // A new root and builder, then the skin built; the builder's result.
    bool Build(const std::string& inSkin, int inOptions = 0)
    {
        // The old builder is reset before mRoot is reassigned, so it is always destroyed before
        // the tree it built.
        mBuilder.reset();
        mRoot = std::make_unique<SmartComponent>("root");
        mRoot->setSize(400, 200);
        mBuilder = std::make_unique<ActionsBuilder>(mRoot.get());
        mBuilder->SetOptions(inOptions);
        // The log is cleared after the builder is made, so Lines and Error see only what BuildUI
        // logged.
        mLog->Clear();
        const std::string path = mTemp / "bin/resources/skin.xml";
        WriteFile(path, inSkin);
        return mBuilder->BuildUI(path);
    }

    // The messages of the "gui" lines that contain the text.
    std::vector<std::string> Lines(const std::string& inText) const { return lumbra_test::GuiLines(*mLog, inText); }

    // What the build stopped on, after "[XML] Error on parse file <path> : "; empty when it did not stop.
    std::string Error() const
    {
        // For a line such as "[XML] Error on parse file …/skin.xml : Attribute (title) required…",
        // the text after the first " : " is returned.
        const std::vector<std::string> errors = Lines("[XML] Error on parse file ");
        if (errors.empty())
            return {};
        const std::string& line = errors.front();
        return line.substr(line.find(" : ") + 3);
    }

    // dynamic_cast yields null when the action has another type, so callers can assert on the kind
    // as well as the lookup.
    template <typename T>
    T* Listener(const std::string& inName) const
    {
        return dynamic_cast<T*>(mBuilder->GetListener(inName));
    }
    template <typename T>
    T* Component(const std::string& inName) const
    {
        return dynamic_cast<T*>(mBuilder->GetComponent(inName));
    }

    // Declared first so the GUI framework is up before the other members are built and is shut
    // down after they are destroyed.
    juce::ScopedJuceInitialiser_GUI mGui;
    TempFolder mTemp;
    // Captures only the "gui" category, where the builder writes its parse lines and errors.
    std::unique_ptr<LogCapture> mLog = std::make_unique<LogCapture>(std::vector<std::string>{"gui"});
    std::unique_ptr<SmartComponent> mRoot;
    std::unique_ptr<ActionsBuilder> mBuilder;
};
} // namespace

// One fixture per failure: each file of the folder has its row, and each row its file.
TEST_F(SkinActionsTest, EachFixtureFailsWithItsText)
{
    struct Expected
    {
        std::string mText;    // after "[XML] Error on parse file <path> : "; empty: the build did not stop
        bool mPrefix = false; // a text of another source, whose line is not pinned here
    };
    // Keyed by fixture file name. The loop checks both directions: every file must have a row
    // (ASSERT_NE) and every row a file (the seen count).
    const std::map<std::string, Expected> expected = {
        {"style_without_title.xml", {"Attribute (title) required not defined(UIBuilder::Line 249)"}},
        {"style_twice.xml", {"Style S already found on sharedcomponents(UIBuilder::Line 252)"}},
        {"shared_unknown.xml", {"sharedcomponent - Node not existing gizmo(UIBuilder::Line 258)"}},
        {"action_without_title.xml", {"Attribute (title) required not defined(UIBuilder::Line 640)"}},
        {"action_unknown_kind.xml", {""}},
        {"action_named_like_component.xml", {"Name already used for component A.(UIBuilder::Line 668)"}},
        {"action_twice.xml", {"ComponentListener N already found.(UIBuilder::Line 672)"}},
        {"actions_array_without_actions.xml", {"Node (actions) required not defined (UIBuilder::Line 613)"}},
        {"connect_without_src.xml", {"Attribute (src) required not defined(UIBuilder::Line 780)"}},
        {"connect_without_signal.xml", {"Attribute (signal) required not defined(UIBuilder::Line 792)"}},
        {"connect_without_slot.xml", {"Attribute (slot) required not defined(UIBuilder::Line 796)"}},
        {"connect_without_dest.xml", {"Attribute (dest) required not defined(UIBuilder::Line 800)"}},
        {"connect_unknown_src.xml", {"Connector src (Nobody) not found on component or listener(UIBuilder::Line 788)"}},
        {"connect_src_without_signals.xml",
         {"Connector src (Link) not found on component or listener(UIBuilder::Line 788)"}},
        {"connect_unknown_dest.xml",
         {"Component dest (Nobody) not found on component or listener(UIBuilder::Line 813)"}},
        {"connect_dest_without_slots.xml",
         {"Component dest (Plain) not found on component or listener(UIBuilder::Line 813)"}},
        {"connect_refused.xml",
         {"Cannot connect signal ToggleStateChanged from component  (B) to slot OpenComponentVoid for component (A)"
          "(UIBuilder::Line 817)"}},
        {"connect_star_refused.xml",
         {"Cannot connect signal ToggleStateChanged from component  (B) to slot ChangeToggleState for component (C)"
          "(UIBuilder::Line 826)"}},
        {"connect_subname_refused.xml",
         {"Cannot connect signal ToggleStateChanged from component  (Knob1) to slot ChangeToggleState for "
          "component (Knob2)(UIBuilder::Line 826)"}},
        {"tabbed_controller_not_button.xml",
         {"Controller (L) on group G should be a toggle button(UIBuilder::Line 724)"}},
        {"tabbed_controller_without_control.xml", {"Attribute (control) required not defined(UIBuilder::Line 108)"}},
        {"tabbed_unknown_page.xml", {"Widget (Nobody) not found on node G(UIBuilder::Line 114)"}},
        {"tabbed_idx_out_of_range.xml", {"Idx 3 not valid for tabbed button group G(TabbedGroup::Line ", true}},
        {"animation_without_component.xml", {"Attribute (component) required not defined(UIBuilder::Line 108)"}},
        {"animation_unknown_component.xml", {"Widget (Nobody) not found on node animation(UIBuilder::Line 114)"}},
        {"subfile_animation_on_later_component.xml",
         {"Widget (Later) not found on node animation(UIBuilder::Line 114)"}},
    };

    // The fixtures folder comes from the environment, so the test reads data files installed
    // beside the build.
    const std::filesystem::path folder = std::filesystem::path(lumbra_test::EnvPath("LUMBRA_TEST_DATA_DIR")) /
                                         "jucevelmarolib/DeclarativeUI/fixtures/actions";
    // Sub-files are named relative to the resources folder.
    Velmaro::Resources::GetInstance()->SetResourcesFolder(folder.string());
    // Counts regular files only, so subfolders in the fixtures folder are neither required to have
    // rows nor counted.
    std::size_t seen = 0;
    for (const auto& file : std::filesystem::directory_iterator(folder))
    {
        if (!file.is_regular_file())
            continue;
        const std::string name = file.path().filename().string();
        SCOPED_TRACE(name);
        ++seen;
        const auto row = expected.find(name);
        ASSERT_NE(row, expected.end()) << "fixture without an expected result";

        // A local root and builder for each file, so one failed build leaves no components or
        // listeners for the next.
        SmartComponent root("root");
        ActionsBuilder builder(&root);
        mLog->Clear();
        // Every fixture fails, including action_unknown_kind, whose empty text means the build ran
        // to the end yet still returned false.
        EXPECT_FALSE(builder.BuildUI(file.path().string()));
        const std::string error = Error();
        // Texts from another source are compared only up to their pinned prefix.
        if (row->second.mPrefix)
            EXPECT_EQ(error.substr(0, row->second.mText.size()), row->second.mText);
        else
            EXPECT_EQ(error, row->second.mText);
        // "Parse file OK" is logged exactly once when the build did not stop, and never when it
        // stopped on an error.
        EXPECT_EQ(Lines("Parse file OK").size(), row->second.mText.empty() ? 1U : 0U);
    }
    EXPECT_EQ(seen, expected.size()) << "a row without its fixture";

    // The unknown kind is logged, and the actions after it still run.
    SmartComponent root("root");
    // action_unknown_kind is built again to show its logging. The unknown "anim" node is reported,
    // and both the action before it and the connect after it are still added.
    ActionsBuilder builder(&root);
    mLog->Clear();
    EXPECT_FALSE(builder.BuildUI((folder / "action_unknown_kind.xml").string()));
    EXPECT_EQ(Lines("[XML] Actions"), std::vector<std::string>{"[XML] Actions - Node not existing anim"});
    EXPECT_EQ(Lines("[XML] Add actions"),
              (std::vector<std::string>{"[XML] Add actions anim (T)", "[XML] Add actions connect (C)"}));
}

// A signal reaches the component or action of the exact name, every component and every action that has
// the slot ("*"), or those whose name contains the text (subname 1 or more); components first, in name order.
TEST_F(SkinActionsTest, ConnectReachesExactNamesEveryoneOrSubnames)
{
    struct Case
    {
        const char* mDest;
        // A null subname leaves the attribute out entirely, which behaves the same as subname 0.
        const char* mSubname; // null: no attribute
        std::vector<std::string> mComponents;
        std::vector<std::string> mListeners;
    };
    // The cases show matching is case-sensitive: "knob" with subname 1 reaches nothing. Subname 1
    // or " 2x" turns on substring matching, so Knob, Knob1, MainKnob and the group KnobGroup are
    // reached. "*" reaches all five probes, the source included, then both groups in name order.
    // "#DEST" resolves through the constant to MainKnob.
    const std::vector<Case> cases = {
        {"Knob", nullptr, {"Knob 7"}, {}},
        {"Knob", "0", {"Knob 7"}, {}},
        {"Knob", "1", {"Knob 7", "Knob1 7", "MainKnob 7"}, {"KnobGroup"}},
        {"Knob", " 2x", {"Knob 7", "Knob1 7", "MainKnob 7"}, {"KnobGroup"}},
        {"knob", "1", {}, {}},
        {"*", nullptr, {"Knob 7", "Knob1 7", "MainKnob 7", "Other 7", "Src 7"}, {"Group", "KnobGroup"}},
        {"*", "0", {"Knob 7", "Knob1 7", "MainKnob 7", "Other 7", "Src 7"}, {"Group", "KnobGroup"}},
        {"KnobGroup", nullptr, {}, {"KnobGroup"}},
        {"#DEST", nullptr, {"MainKnob 7"}, {}},
    };
    // Src is itself a probe with the SetActive slot, which is why it appears among the "*"
    // targets.
    const std::string components = ProbeElement("Src") + ProbeElement("Knob") + ProbeElement("Knob1") +
                                   ProbeElement("MainKnob") + ProbeElement("Other");
    // The empty groups tell a call of their slot by logging the index they cannot show; the view link has no
    // such slot and is left out.
    const std::string actions = R"(<tabbed_group title="KnobGroup"/><tabbed_group title="Group"/>
                                   <view_linked title="KnobLink"><multiple_params param="Volume"/><multiple_params param="Pan"/></view_linked>)";
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.mDest) + " " + (c.mSubname != nullptr ? c.mSubname : "-"));
        const std::string subname = c.mSubname != nullptr ? std::string(" subname=\"") + c.mSubname + "\"" : "";
        ASSERT_TRUE(Build(Skin(components,
                               actions + R"(<connect title="Con" src="Src" signal="Fire" slot="SetActive" dest=")" +
                                   c.mDest + "\"" + subname + "/>",
                               R"(<string name="#DEST" value="MainKnob"/>)")));
        // The list is cleared after the build to drop the "init …" entries, so only the slot calls
        // from Fire(7) remain.
        mBuilder->mEvents.clear();
        mLog->Clear();
        Component<Probe>("Src")->Fire(7);
        EXPECT_EQ(mBuilder->mEvents, c.mComponents);
        std::vector<std::string> listeners;
        // The empty groups reject index 7 and log it; the group name captured from "Tabbed group
        // <name>: Idx 7 not valid" shows which listeners the signal reached.
        static const std::regex group(R"(^Tabbed group (\w+): Idx 7 not valid)");
        for (const std::string& line : Lines("Tabbed group"))
        {
            std::smatch match;
            if (std::regex_search(line, match, group))
                listeners.push_back(match[1]);
        }
        EXPECT_EQ(listeners, c.mListeners);
    }
}

// An action's title may name neither a component nor an earlier action. The object made for the refused
// title is deleted, and stops listening to the components it had joined.
TEST_F(SkinActionsTest, ActionTitlesShareTheComponentsNameSpace)
{
    struct Case
    {
        const char* mName;
        std::string mActions;
        std::string mError;
    };
    // Refusal when an action's title equals a component's name; A is the label inside Box.
    const std::string onComponent = "Name already used for component A.(UIBuilder::Line 668)";
    // Refusal when two actions share a title; the first one of that title was already filed.
    const std::string twice = "ComponentListener N already found.(UIBuilder::Line 672)";
    // Every kind is refused with the same text, even the unknown "note" node and a title given as
    // the constant "#NAME", which resolves to A before the check.
    const std::vector<Case> cases = {
        {"animation", R"(<animation title="A" component="B1" time-ms="100" nb-step="2" type="on"/>)", onComponent},
        {"tabbed group",
         R"(<tabbed_group title="A"><controller control="B1"/><controller control="B2"/></tabbed_group>)", onComponent},
        {"click and drag", R"(<click_and_drag_selector title="A" parent-name="Box"><children component="B1"/>
                              </click_and_drag_selector>)",
         onComponent},
        {"view link",
         R"(<view_linked title="A"><multiple_params param="Volume"/><multiple_params param="Pan"/></view_linked>)",
         onComponent},
        {"connect", R"(<connect title="A" src="B1" signal="ToggleStateChanged" slot="ChangeToggleState" dest="B2"/>)",
         onComponent},
        {"unknown kind", R"(<note title="A"/>)", onComponent},
        {"title from a constant",
         R"(<view_linked title="#NAME"><multiple_params param="Volume"/><multiple_params param="Pan"/></view_linked>)",
         onComponent},
        {"connect then view link",
         R"(<connect title="N" src="B1" signal="ToggleStateChanged" slot="ChangeToggleState" dest="B2"/>
            <view_linked title="N"><multiple_params param="Volume"/><multiple_params param="Pan"/></view_linked>)",
         twice},
        {"tabbed group twice", R"(<tabbed_group title="N"><controller control="B1"/></tabbed_group>
            <tabbed_group title="N"><controller control="B2"/></tabbed_group>)",
         twice},
        {"unknown kind then animation", R"(<note title="N"/>
            <animation title="N" component="B1" time-ms="100" nb-step="2" type="on"/>)",
         twice},
    };
    // Box contains A and both buttons, so click-and-drag and tabbed groups have children and
    // controllers to join before the refusal.
    const std::string components = R"(<label title="Box" x="0" y="0" w="100" h="100">)" + Label("A") +
                                   R"(<button title="B1" istrigonmousedown="1" x="20" y="0" w="10" h="10"/>)" +
                                   R"(<button title="B2" istrigonmousedown="1" x="40" y="0" w="10" h="10"/></label>)";
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mName);
        EXPECT_FALSE(Build(Skin(components, c.mActions, R"(<string name="#NAME" value="A"/>)")));
        EXPECT_EQ(Error(), c.mError);
        // None of the three components may keep a listener from the refused object; the single
        // exception is the first "tabbed group twice" group, which was accepted and still listens
        // to B1.
        for (const char* name : {"A", "B1", "B2"})
        {
            const std::set<ISmartComponentListener*>& listeners = mBuilder->GetComponent(name)->GetListeners();
            // The first of two tabbed groups was kept; it listens to its button.
            if (std::string(c.mName) == "tabbed group twice" && std::string(name) == "B1")
                EXPECT_EQ(listeners, std::set<ISmartComponentListener*>{mBuilder->GetListener("N")}) << name;
            else
                EXPECT_TRUE(listeners.empty()) << name;
        }
        // The components still work without the deleted object.
        Component<Button>("B1")->SetToggleState(true);
        mBuilder->GetComponent("B1")->setVisible(false);
    }
}

// Tabbed groups from the skin: the default names a page or an index, a parameter-controlled group shows its
// parameter's page, and the strict option checks the parameter against the pages.
TEST_F(SkinActionsTest, TabbedGroupsActivateTheirDefault)
{
    struct Case
    {
        const char* mName;
        std::string mGroup; // inside tabbed_group
        int mActive;        // the index whose button is on and whose page alone is shown
        bool mControlled = false;
        int mOptions = 0;
    };
    // Three button and page pairs; index i here stands for the buttons and pages numbered i + 1.
    const std::string pairs = R"(<controller control="B1" component="P1"/><controller control="B2" component="P2"/>
                                 <controller control="B3" component="P3"/>)";
    const std::vector<Case> cases = {
        {"no default", pairs, 0},
        {"index", pairs + R"(<default idx="2"/>)", 2},
        {"page", pairs + R"(<default component="P2"/>)", 1},
        {"page from a constant", pairs + R"(<default component="#PAGE"/>)", 1},
        {"array of pairs", R"(<replace src="#I" from="1" to="3"/><controller control="B#I" component="P#I"/>
                              <default idx="1"/>)",
         1},
        // Saw, the second of the parameter's four waveforms, whatever the index.
        {"parameter", pairs + R"(<default param="Osc1_Wave" idx="0"/>)", 1, true},
        {"parameter, pages only", R"(<controller component="P1"/><controller component="P2"/>
                                     <controller component="P3"/><controller/><default param="Osc1_Wave"/>)",
         1, true, kOptionStrict},
        {"strict plain group", pairs + R"(<default idx="1"/>)", 1, false, kOptionStrict},
    };
    // Builds B1, P1, B2, P2, B3, P3 in that order.
    std::string components;
    for (const char* name : {"1", "2", "3"})
        components += ButtonElement(std::string("B") + name) + Label(std::string("P") + name);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mName);
        ASSERT_TRUE(Build(Skin(components, "<tabbed_group title=\"G\">" + c.mGroup + "</tabbed_group>",
                               R"(<string name="#PAGE" value="P2"/><string name="#I" value=""/>)"),
                          c.mOptions));
        auto* group = Listener<TabbedGroup>("G");
        ASSERT_NE(group, nullptr);
        // A default with a param attribute makes the group a TabbedGroupControlled; the other
        // defaults leave it a plain TabbedGroup.
        EXPECT_EQ(dynamic_cast<TabbedGroupControlled*>(group) != nullptr, c.mControlled);
        for (int i = 0; i < 3; ++i)
        {
            const std::string index = std::to_string(i + 1);
            EXPECT_EQ(mBuilder->GetComponent("P" + index)->isVisible(), i == c.mActive) << i;
            // Buttons are checked only where the group has them: plain groups, or controlled
            // groups whose controllers name a control.
            if (!c.mControlled || c.mGroup.find("control=") != std::string::npos)
            {
                EXPECT_EQ(Component<Button>("B" + index)->GetToggleState(), i == c.mActive) << i;
            }
        }
    }

    // Strict: four waveforms do not fit three pages.
    EXPECT_FALSE(
        Build(Skin(components, "<tabbed_group title=\"G\">" + pairs + R"(<default param="Osc1_Wave"/></tabbed_group>)"),
              kOptionStrict));
    // Strict mode compares the buttons with the parameter's values: 3 buttons against 4 waveforms
    // is refused.
    const std::string mismatch =
        "There is no as many parameter id as buttons in the radio button comp: 3 param: 4(TabbedGroup::Line ";
    EXPECT_EQ(Error().substr(0, mismatch.size()), mismatch);

    // Selecting on mouse entry is a boolean of its own.
    ASSERT_TRUE(Build(Skin(components, R"(<tabbed_group title="G" select-on-mouse-entry="1"/>)")));
    EXPECT_TRUE(Listener<TabbedGroup>("G")->GetSelectOnMouseEntry());
    // The attribute must parse as a boolean; "yes" is not accepted and stops the build.
    EXPECT_FALSE(Build(Skin(components, R"(<tabbed_group title="G" select-on-mouse-entry="yes"/>)")));
    EXPECT_FALSE(Error().empty());
}

// Each action kind lands in the listener map under its title, arrays of actions included.
TEST_F(SkinActionsTest, EveryActionKindIsFiledUnderItsTitle)
{
    ASSERT_TRUE(
        Build(Skin(R"(<label title="Box" x="0" y="0" w="100" h="100">)" +
                       std::string(R"(<button title="B1" istrigonmousedown="1" x="0" y="0" w="10" h="10"/>)") +
                       R"(<button title="B2" istrigonmousedown="1" x="20" y="0" w="10" h="10"/></label>)" +
                       Label("Panel") + ProbeElement("Src"),
                   R"(<tabbed_group title="Tabs"><controller control="B1"/><controller control="B2"/></tabbed_group>
                <view_linked title="Link" mode="increasing"><multiple_params param="Volume"/><multiple_params param="Pan"/></view_linked>
                <click_and_drag_selector title="Drag" parent-name="Box"><children component="B1"/>
                  <children component="B2"/></click_and_drag_selector>
                <array><replace src="#I" from="1" to="2"/><actions>
                  <animation title="Blink#I" component="B#I" time-ms="100" nb-step="2" type="on"/></actions></array>
                <animation title="Fade" component="Panel" time-ms="100" nb-step="4" type="show" alpha-fading="1"/>
                <connect title="Wire" src="Tabs" signal="SwitchVisible" slot="OpenOrClose" dest="Panel"/>
                <connect title="Notify" src="Src" signal="FirePair" slot="Parameter_NotifyIdx" dest="Link"/>)",
                   R"(<string name="#I" value=""/>)")));
    // One connection per controller, so the two buttons give 2.
    EXPECT_EQ(Listener<TabbedGroup>("Tabs")->GetConnectionCount(), 2U);
    EXPECT_TRUE(Listener<ViewLinked>("Link")->IsIncreasing());
    EXPECT_EQ(Listener<ClickAndDragSelector>("Drag")->GetChildCount(), 2U);
    EXPECT_EQ(Listener<Animation>("Blink1")->GetTarget(), mBuilder->GetComponent("B1"));
    EXPECT_EQ(Listener<Animation>("Blink2")->GetTarget(), mBuilder->GetComponent("B2"));
    EXPECT_EQ(Listener<Animation>("Fade")->GetSteps(), 4);
    // The connection works: each activation tells the panel the index.
    Listener<TabbedGroup>("Tabs")->SetActive(1);
    EXPECT_TRUE(mBuilder->GetComponent("Panel")->isVisible());
    Listener<TabbedGroup>("Tabs")->SetActive(0);
    EXPECT_FALSE(mBuilder->GetComponent("Panel")->isVisible());
    // A view link takes parameters out of the link through its slot.
    ASSERT_TRUE(Listener<ViewLinked>("Link")->IsNotified(1));
    Component<Probe>("Src")->FirePair(1, 0);
    EXPECT_FALSE(Listener<ViewLinked>("Link")->IsNotified(1));
    EXPECT_TRUE(Listener<ViewLinked>("Link")->IsNotified(0));
}

// After the build the components are told first, then the actions; here a group's first signal reaches a
// component only once every component has been told.
TEST_F(SkinActionsTest, ComponentsAreToldBeforeActions)
{
    // Four pages for the four waveforms of Osc1_Wave; the group's first SwitchVisible carries
    // index 1 and is wired to Sink.
    ASSERT_TRUE(Build(Skin(ProbeElement("PageA") + ProbeElement("PageB") + ProbeElement("PageC") +
                               ProbeElement("PageD") + ProbeElement("Sink"),
                           R"(<tabbed_group title="Tabs"><controller component="PageA"/><controller component="PageB"/>
                                <controller component="PageC"/><controller component="PageD"/>
                                <default param="Osc1_Wave"/></tabbed_group>
                              <connect title="Wire" src="Tabs" signal="SwitchVisible" slot="SetActive" dest="Sink"/>)")));
    // "Sink 1" comes after all five inits, so the group's first signal is sent only after every
    // component has been told.
    EXPECT_EQ(mBuilder->mEvents, (std::vector<std::string>{"init PageA", "init PageB", "init PageC", "init PageD",
                                                           "init Sink", "Sink 1"}));
}

TEST_F(SkinActionsTest, FindAboutPanelOpensThePanelAndAClickClosesIt)
{
    // Hidden at build time; the children named AboutPanel_Version and AboutPanel_Build receive the
    // build's version and commit.
    ASSERT_TRUE(Build(Skin(R"(<aboutpanel title="AboutPanel" x="0" y="0" w="100" h="50" hide="1">)" +
                               Label("AboutPanel_Version") + Label("AboutPanel_Build") + "</aboutpanel>",
                           "")));
    auto* panel = Component<AboutPanel>("AboutPanel");
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(mBuilder->GetComponent("AboutPanel_Version")->GetText(), BuildInfo::Version());
    EXPECT_EQ(panel->GetBuildText(), BuildInfo::Commit());
    ASSERT_FALSE(panel->isVisible());

    mLog->Clear();
    // FindAboutPanel shows the panel and its transparent backdrop and centres the panel in the
    // root: (400 - 100) / 2 = 150 and (200 - 50) / 2 = 75.
    mBuilder->FindAboutPanel();
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(panel->GetTransparentPanel()->isVisible());
    EXPECT_EQ(panel->getPosition(), juce::Point<int>(150, 75));
    EXPECT_TRUE(Lines("No component called AboutPanel").empty());
    // A press and release on the panel hides both the panel and its backdrop.
    panel->mouseDown(MouseOn(*panel));
    panel->mouseUp(MouseOn(*panel));
    EXPECT_FALSE(panel->isVisible());
    EXPECT_FALSE(panel->GetTransparentPanel()->isVisible());

    // Only an about panel of that name is opened.
    for (const std::string& components :
         {std::string(), Label("AboutPanel"), std::string(R"(<toplevel title="AboutPanel" x="0" y="0" w="9" h="9"/>)"),
          std::string(R"(<aboutpanel title="About" x="0" y="0" w="9" h="9" hide="1"/>)")})
    {
        SCOPED_TRACE(components);
        ASSERT_TRUE(Build(Skin(components, "")));
        // Visibility is recorded before the call so the loop below can show nothing was opened.
        std::map<std::string, bool> shown;
        for (const auto& [name, component] : mBuilder->GetComponents())
            shown[name] = component->isVisible();
        mLog->Clear();
        mBuilder->FindAboutPanel();
        EXPECT_EQ(Reports(*mLog), (std::vector<Report>{{"gui", "error", "No component called AboutPanel"}}));
        for (const auto& [name, component] : mBuilder->GetComponents())
            EXPECT_EQ(component->isVisible(), shown[name]) << name;
    }
}

TEST_F(SkinActionsTest, TheCpuMeterShowsItsParameter)
{
    ASSERT_TRUE(Build(Skin(R"(<cpumeter title="Cpu" param="CPU" internal="1" x="0" y="0" w="45" h="30"/>)", "")));
    auto* meter = Component<CpuMeter>("Cpu");
    ASSERT_NE(meter, nullptr);
    // The parameter name is resolved to the id the meter was bound to, and the meter's first bound
    // id must equal it.
    const std::uint32_t cpu = mBuilder->FindId("CPU", true);
    ASSERT_NE(cpu, lumbra_test::ContentsTestBuilder::kUnknownId);
    EXPECT_EQ(meter->GetParamIdByIndex(0), cpu);
    // A value of 0.5 is read back as 50 percent once UpdateView runs for that id.
    mBuilder->SetValue(cpu, 0.5f);
    meter->UpdateView(cpu);
    EXPECT_EQ(meter->GetPercentage(), 50);

    // Strict, the name must resolve.
    EXPECT_FALSE(Build(Skin(R"(<cpumeter title="Cpu" param="Cpu" internal="1" x="0" y="0" w="45" h="30"/>)", ""),
                       kOptionStrict));
    EXPECT_FALSE(Error().empty());
}

// Shared objects: a second declaration of a kind replaces the first (the sanitizer run sees the first go);
// styles keep their titles as written; the context's style table follows the builder's, also with no node.
TEST_F(SkinActionsTest, SharedObjectsAreReplacedAndStylesKeepTheirTitles)
{
    // Shared components are built directly, without BuildUI; "#S" is defined so the test can show
    // that style titles are not substituted.
    SmartComponent root("root");
    ActionsBuilder builder(&root);
    builder.GetContext().mStringConstants["#S"] = "Big";
    // Each tooltip kind appears twice, so the second replaces the first. The styles titled "#S"
    // and "Big" stay separate because the title is not resolved to "Big".
    XmlText twice(R"(<sharedcomponents><text_tooltip/><param_tooltip/><text_tooltip/><param_tooltip/>
                     <predefined-style title="#S" w="30"/><predefined-style title="Big" w="50"/></sharedcomponents>)");
    ASSERT_TRUE(builder.BuildSharedComponentsNode(twice.Root()));
    EXPECT_NE(builder.GetTextTooltipManager(), nullptr);
    ASSERT_NE(builder.GetParamTooltipManager(), nullptr);
    // The context points at the same param tooltip manager the builder holds.
    EXPECT_EQ(builder.GetContext().mParamTooltipManager, builder.GetParamTooltipManager());
    std::vector<std::string> styles;
    for (const auto& [name, node] : builder.GetContext().mStyles)
        styles.push_back(name);
    // Map order puts "#S" before "Big", since "#" sorts before "B".
    EXPECT_EQ(styles, (std::vector<std::string>{"#S", "Big"}));

    // A node of its own: the shared objects are made again, the styles stay.
    XmlText again(R"(<sharedcomponents><text_tooltip/></sharedcomponents>)");
    // The new node has no param_tooltip, so that manager becomes null in both the builder and the
    // context, while the two styles remain.
    ASSERT_TRUE(builder.BuildSharedComponentsNode(again.Root()));
    EXPECT_NE(builder.GetTextTooltipManager(), nullptr);
    EXPECT_EQ(builder.GetParamTooltipManager(), nullptr);
    EXPECT_EQ(builder.GetContext().mParamTooltipManager, nullptr);
    EXPECT_EQ(builder.GetContext().mStyles.size(), 2U);

    // No node: no shared object; the context's styles are the builder's.
    builder.GetContext().mStyles.clear();
    ASSERT_TRUE(builder.BuildSharedComponentsNode(nullptr));
    EXPECT_EQ(builder.GetTextTooltipManager(), nullptr);
    EXPECT_EQ(builder.GetContext().mStyles.size(), 2U);

    // A builder that never had styles leaves the context's table empty.
    ActionsBuilder empty(&root);
    ASSERT_TRUE(empty.BuildSharedComponentsNode(nullptr));
    EXPECT_TRUE(empty.GetContext().mStyles.empty());
}

// The editor destroys the builder, and with it every action, before the component tree: the tree must not
// reach a destroyed action afterwards, through a listener call, a signal or a timer.
TEST_F(SkinActionsTest, TheBuilderMayGoBeforeTheTree)
{
    // Actions that listen to components (Tabs, Wave), run timers (Fade, Blink), and sit at either
    // end of a connection (Wire, Back), so every way back from the tree to an action is in use
    // when the builder goes.
    ASSERT_TRUE(Build(Skin(ButtonElement("B1") + ButtonElement("B2") + Label("P1") + Label("P2") +
                               R"(<label title="Panel" x="0" y="0" w="50" h="50" hide="1"/>)",
                           R"(<tabbed_group title="Tabs"><controller control="B1" component="P1"/>
                                <controller control="B2" component="P2"/></tabbed_group>
                              <tabbed_group title="Wave"><controller control="B1"/><controller control="B2"/>
                                <controller/><controller/><default param="Osc1_Wave"/></tabbed_group>
                              <animation title="Fade" component="Panel" time-ms="1000" nb-step="10" type="show"
                                alpha-fading="1"/>
                              <animation title="Blink" component="B2" time-ms="1000" nb-step="10" type="on"/>
                              <view_linked title="Link"><multiple_params param="Volume"/><multiple_params param="Pan"/></view_linked>
                              <connect title="Wire" src="P1" signal="MouseDownVoid" slot="AllVisible" dest="Tabs"/>
                              <connect title="Back" src="Tabs" signal="SwitchVisible" slot="OpenOrClose"
                                dest="Panel"/>)")));
    // Animations on their way (the first change of visibility is only recorded).
    SmartComponent* panel = mBuilder->GetComponent("Panel");
    // The second and third changes start the fade timer, so an animation is running when the
    // builder is destroyed.
    panel->setVisible(true);
    panel->setVisible(false);
    panel->setVisible(true);
    ASSERT_TRUE(Listener<Animation>("Fade")->isTimerRunning());
    // Turning B2 on starts the blink animation's timer.
    Component<Button>("B2")->SetToggleState(true);
    ASSERT_TRUE(Listener<Animation>("Blink")->isTimerRunning());

    // The builder and every action are destroyed while both timers are still running.
    mBuilder.reset();
    for (SmartComponent* component :
         {mRoot->FindChild("B1"), mRoot->FindChild("B2"), mRoot->FindChild("P1"), mRoot->FindChild("Panel")})
    {
        ASSERT_NE(component, nullptr);
        // Every component has been detached from the destroyed actions.
        EXPECT_TRUE(component->GetListeners().empty()) << component->getName();
        // Visibility changes and a full click go down the paths that once reached animations,
        // groups and connections.
        component->setVisible(false);
        component->setVisible(true);
        component->mouseDown(MouseOn(*component));
        component->mouseUp(MouseOn(*component));
    }
    // Turning the toggle off goes down the toggle-state path that Blink and the tabbed groups
    // listened to.
    static_cast<Button*>(mRoot->FindChild("B2"))->SetToggleState(false);
    // Runs the message loop for 50 ms so that any timer callback still pending gets a chance to
    // fire.
    juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
    // The tree goes last, as it does when the editor closes.
    mRoot.reset();
}
