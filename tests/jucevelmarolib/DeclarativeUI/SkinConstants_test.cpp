/*
 * Checks how the declarative UI builder declares numeric and text constants, refuses overlapping
 * names, picks the current skin, substitutes constants into text, finds attributes through styles,
 * expands array nodes into alias lists and reads numbers from attribute text. Declare wraps
 * BuildConstantsAndMacrosNode so each case compares one string: empty on success, "false", or the
 * exception message without its location suffix. RecordingBuilder copies both constant tables each
 * time the builder asks it for a custom component. This lets the array test see which aliases
 * every single build saw. Each test makes its own builder, so no state passes between tests.
 */
#include "jucevelmarolib/src/DeclarativeUI/UIBuilder.h"
#include "jucevelmarolib/src/DeclarativeUI/UIBuilderUtils.h"

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "jucevelmarolib/src/DeclarativeUI/SmartComponent.h"
#include "log/CException.h"
#include "tests/jucevelmarolib/DeclarativeUI/DeclarativeUITestSupport.h"
#include "tests/support/ContentsTestBuilder.h"
#include "tests/support/TestEnv.h"

using namespace Velmaro::JuceVelmaroLib::DeclarativeUI;
using lumbra_test::LogCapture;
using lumbra_test::Report;
using lumbra_test::Reports;
using lumbra_test::XmlText;

namespace
{
// Start of the text Declare returns when a name overlaps one already in its table. Each refused
// case appends the offending name, as in kOverlap + "PHASE".
const char* const kOverlap = "Constants already existing in map (substring or extrastring) : ";

// Records, for each "probe" component the builder creates, the constants as they stood at that moment.
class RecordingBuilder : public UIBuilder
{
public:
    // Both base constructor arguments are null. No test built on this class reaches a parameter,
    // so CreateParameterController can answer null.
    RecordingBuilder() : UIBuilder(nullptr, nullptr) {}
    Velmaro::JuceVelmaroLib::IParameterController* CreateParameterController(std::uint32_t, juce::Component*,
                                                                             IViewControlled*) override
    {
        return nullptr;
    }

    // One snapshot per component request: the title and both constant tables. They are held by
    // value, so later alias assignments in the same array do not change what an earlier build
    // recorded.
    struct Build
    {
        std::string mTitle;
        StringConstants mStrings;
        NumericConstants mNumbers;
    };

    // Snapshots in request order. BuildArrayAppliesEachAliasMapBeforeItsBuild reads them by index,
    // two per counter step.
    std::vector<Build> mBuilds;

    // Called by the builder for the elements it hands to this hook, such as the probe element
    // below. It records the tables before it returns a component. The count suffix gives names
    // like P0/1, P0/2, P1/3, P1/4 for two builds per step, so GetComponent can find each one.
    SmartComponent* CreateCustomComponent(const xml_tools::Node*, const std::string& inTitle) override
    {
        mBuilds.push_back(Build{inTitle, GetContext().mStringConstants, GetContext().mNumericConstants});
        // Each build files its component under a name of its own.
        return new SmartComponent(inTitle + "/" + std::to_string(mBuilds.size()));
    }
};

// Declares the constants node of the text; the exception text when it throws, "false" when it returns false.
std::string Declare(UIBuilder& ioBuilder, const std::string& inConstants, bool inReset = true)
{
    // Wraps the declarations so that the root handed on is the constants element itself.
    XmlText xml("<constants>" + inConstants + "</constants>");
    try
    {
        // An empty result means success. inReset is passed through so a caller can declare on top
        // of earlier constants.
        return ioBuilder.BuildConstantsAndMacrosNode(xml.Root(), inReset) ? "" : "false";
    }
    catch (const Velmaro::CException& e)
    {
        const std::string text = e.what();
        // Cuts from the last '(' onward, dropping the location the exception appends, so the
        // result does not depend on the source path. A text without '(' makes rfind return npos
        // and is kept whole.
        return text.substr(0, text.rfind('('));
    }
}

// "node:alias=value,alias=value | ..." for each build of the list; the node is named by its "id".
std::string Describe(const AliasList& inList)
{
    // Builds the text one entry at a time, in the form the expected strings of
    // ArraysExpandIntoAliasLists are written in.
    std::string text;
    for (const auto& [aliases, node] : inList)
    {
        // A separator goes before every entry but the first, so an empty list gives an empty text.
        text += text.empty() ? "" : " | ";
        const xml_tools::Attribute* id = node->first_attribute("id");
        // Nodes without an id show as "?".
        text += std::string(id != nullptr ? id->value() : "?") + ":";
        bool first = true;
        // Aliases come out in the alias map's own order. The expected strings show this as name
        // order: #A, #B, #C, #I.
        for (const auto& [alias, value] : aliases)
        {
            text += (first ? "" : ",") + alias + "=" + value;
            first = false;
        }
    }
    return text;
}
} // namespace

// Names overlap when either contains the other; numeric names meet the layout constants, text names only
// the text constants.
TEST(SkinConstantsTest, OverlappingNamesAreRefused)
{
    struct Case
    {
        const char* mDeclarations;
        const char* mResult;
    };
    // X sits inside the layout constant PXB, P inside PW, PHASE holds PH and FILLER holds FILL,
    // and Q declared twice meets itself. Text names meet earlier text names either way round, so
    // __SKIN__ meets SKIN. The last two rows pass: a numeric name never meets a text name, and a
    // text name never meets a layout constant.
    const std::vector<Case> cases = {
        {R"(<double name="X" value="1"/>)", "X"},         // PXB contains X
        {R"(<double name="P" value="1"/>)", "P"},         // in PW
        {R"(<double name="PHASE" value="1"/>)", "PHASE"}, // contains PH
        {R"(<double name="FILLER" value="1"/>)", "FILLER"},
        {R"(<double name="Q" value="1"/><double name="Q" value="2"/>)", "Q"},
        {R"(<string name="#I" value="a"/><string name="#I2" value="b"/>)", "#I2"},
        {R"(<string name="#I2" value="a"/><string name="#I" value="b"/>)", "#I"},
        {R"(<string name="SKIN" value="a"/><string name="__SKIN__" value="dark"/>)", "__SKIN__"},
        {R"(<double name="#I" value="1"/><string name="#I2" value="b"/>)", nullptr},
        {R"(<string name="PHASE" value="a"/><string name="FILL_COLOUR" value="b"/>)", nullptr},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mDeclarations);
        // A fresh builder per case, so the declarations of one case never collide with another's.
        RecordingBuilder builder;
        // Success must give exactly "", not "false". A refusal must give the message up to its
        // location.
        EXPECT_EQ(Declare(builder, c.mDeclarations), c.mResult != nullptr ? kOverlap + std::string(c.mResult) : "");
    }
}

TEST(SkinConstantsTest, DeclarationsFillTheTables)
{
    RecordingBuilder builder;
    LogCapture log({"gui"});
    // Each numeric value is read as its leading number. "abc" gives 0, "3.5e1" gives 35, "12px"
    // gives 12, and " -2.5e-1x" gives -0.25 after the leading blank. "1e999" overflows to infinity
    // rather than being refused.
    ASSERT_EQ(Declare(builder, R"(<double name="A1" value="abc"/><double name="A2" value="3.5e1"/>
                                  <double name="A3" value="12px"/><double name="A4" value=" -2.5e-1x"/>
                                  <double name="A5" value="1e999"/>
                                  <string name="#T" value=" as written A1 "/>
                                  <string name="__SKIN__" value="dark"/>)"),
              "");
    const NumericConstants& numbers = builder.GetContext().mNumericConstants;
    EXPECT_EQ(numbers.at("A1"), 0.0);
    EXPECT_EQ(numbers.at("A2"), 35.0);
    EXPECT_EQ(numbers.at("A3"), 12.0);
    EXPECT_EQ(numbers.at("A4"), -0.25);
    EXPECT_EQ(numbers.at("A5"), std::numeric_limits<double>::infinity());
    // Layout constants hold -1 after the reset that Declare asks for.
    EXPECT_EQ(numbers.at("PW"), -1.0);
    // Twelve entries: the five declared doubles plus seven put in by the reset, PW among them.
    // Neither string entry lands here.
    EXPECT_EQ(numbers.size(), 12u);
    // The text value is kept exactly, blanks and the A1 inside included, because constants are not
    // substituted into declared values. __SKIN__ sets the skin instead of becoming a string
    // constant.
    EXPECT_EQ(builder.GetContext().mStringConstants, (StringConstants{{"#T", " as written A1 "}}));
    EXPECT_EQ(builder.GetContext().mCurrentSkin, "dark");
    // Setting the skin is reported once, at notice level, on the gui channel.
    EXPECT_EQ(Reports(log), std::vector<Report>({{"gui", "notice", "[XML] Set Current skin to dark"}}));

    // A later skin entry replaces the skin.
    EXPECT_EQ(Declare(builder, R"(<string name="__SKIN__" value="light"/>)"), "");
    EXPECT_EQ(builder.GetContext().mCurrentSkin, "light");
    // The second declaration resets again, yet #T survives. So the reset restores the layout
    // constants and leaves the text table alone.
    EXPECT_EQ(builder.GetContext().mStringConstants.size(), 1u);
}

// Without a value the skin is the shown value of the parameter the entry names: for a list, the item at
// value x item count, the last one for 1.
TEST(SkinConstantsTest, ASkinWithoutValueComesFromItsParameter)
{
    // Loads the demo plugin description so that real parameters, and their controllers, exist.
    lumbra_test::ContentsTestBuilder builder(nullptr, lumbra_test::DemoResource("lumbra_vst3.xml"));
    ASSERT_TRUE(builder.IsLoaded());
    std::string listName;
    // The list parameter is found by its four items rather than by its name. Each controller is
    // made only to be asked, and the unique_ptr frees it.
    for (const auto& [name, id] : builder.GetParameterIds())
    {
        std::unique_ptr<Velmaro::JuceVelmaroLib::IParameterController> controller(
            builder.CreateParameterController(id, nullptr, nullptr));
        if (controller->IsList() &&
            controller->GetItems() == std::vector<std::string>{"Sine", "Saw", "Square", "Triangle"})
            listName = name;
    }
    ASSERT_FALSE(listName.empty());
    const std::uint32_t list = builder.FindId(listName, false);
    const std::uint32_t volume = builder.FindId("Volume", false);

    struct Case
    {
        std::uint32_t mId;
        float mValue;
        std::string mSkin;
    };
    // With four items the index comes from value x 4. 0.6 gives 2.4, item 2, Square; 0.74 gives
    // 2.96, still Square. 0.75 gives exactly 3, Triangle, and 1.0 gives 4, past the end, which
    // falls to the last item.
    const std::vector<Case> cases = {{list, 0.0f, "Sine"},
                                     {list, 0.6f, "Square"},
                                     {list, 0.74f, "Square"},
                                     {list, 0.75f, "Triangle"},
                                     {list, 1.0f, "Triangle"}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mValue);
        builder.SetValue(c.mId, c.mValue);
        // The capture starts after SetValue, so only this declaration's report is counted.
        LogCapture log({"gui"});
        EXPECT_EQ(Declare(builder, "<string name=\"__SKIN__\" param=\"" + listName + "\"/>"), "");
        EXPECT_EQ(builder.GetContext().mCurrentSkin, c.mSkin);
        // Exactly one skin report per declaration, and it ends in a newline right after the skin
        // name.
        EXPECT_EQ(log.Count("[XML] Set Current skin to "), 1u);
        EXPECT_TRUE(log.Contains("[XML] Set Current skin to " + c.mSkin + "\n"));
    }

    // Any other parameter gives its value text.
    builder.SetValue(volume, 1.0f);
    std::unique_ptr<Velmaro::JuceVelmaroLib::IParameterController> controller(
        builder.CreateParameterController(volume, nullptr, nullptr));
    // A param entry naming a parameter that is not a list takes the controller's value text. Here
    // it is compared with a controller made for the same parameter.
    EXPECT_EQ(Declare(builder, R"(<string name="__SKIN__" param="Volume"/>)"), "");
    EXPECT_EQ(builder.GetContext().mCurrentSkin, controller->GetValueText());
    // Neither skin entry leaves anything in the text table.
    EXPECT_TRUE(builder.GetContext().mStringConstants.empty());
}

TEST(SkinConstantsTest, AnUnknownElementStopsTheReadingWithFalse)
{
    RecordingBuilder builder;
    LogCapture log({"gui"});
    // int is no known element. A, read before it, is kept and B, after it, is never read. The
    // result is false, not an exception.
    EXPECT_EQ(Declare(builder, R"(<double name="A" value="1"/><int name="N" value="2"/><double name="B" value="3"/>)"),
              "false");
    EXPECT_EQ(builder.GetContext().mNumericConstants.count("A"), 1u);
    EXPECT_EQ(builder.GetContext().mNumericConstants.count("B"), 0u);
    // The unknown element is reported at error level with the name it carried.
    EXPECT_EQ(Reports(log), std::vector<Report>({{"gui", "error", "[XML] Constants Node not existing int title = N"}}));
}

TEST(SkinConstantsTest, TheResetFlagPutsTheLayoutConstantsBack)
{
    RecordingBuilder builder;
    // Seeds the table by hand to see what the reset flag does without any declaration.
    NumericConstants& numbers = builder.GetContext().mNumericConstants;
    numbers["PW"] = 200.0;
    numbers["FILL"] = 30.0;
    // A null node is accepted and only the reset step applies. With false, the 200 set above
    // stays.
    EXPECT_TRUE(builder.BuildConstantsAndMacrosNode(nullptr, false));
    EXPECT_EQ(numbers.at("PW"), 200.0);
    EXPECT_TRUE(builder.BuildConstantsAndMacrosNode(nullptr, true));
    // With true, every layout constant checked here goes back to -1, FILL included.
    EXPECT_EQ(numbers.at("PW"), -1.0);
    EXPECT_EQ(numbers.at("FILL"), -1.0);
}

TEST(SkinConstantsTest, SubstitutionFollowsTheNameOrder)
{
    // Names are applied in the table's order, not the order written. In the first table A becomes
    // B, then B becomes C. In the second, A is tried first and finds nothing in "B"; then B turns
    // the text into "A", which is not scanned for A again.
    EXPECT_EQ(SubstituteConstants("A", StringConstants{{"A", "B"}, {"B", "C"}}), "C");
    EXPECT_EQ(SubstituteConstants("B", StringConstants{{"B", "A"}, {"A", "X"}}), "A");
    // An inserted value is not scanned again for the same name.
    EXPECT_EQ(SubstituteConstants("xAyA", StringConstants{{"A", "AA"}}), "xAAyAA");
    EXPECT_EQ(SubstituteConstants("abc", StringConstants{{"", "z"}}), "abc");

    // A W can never be declared (PW contains it), but the substitution itself takes any table.
    const NumericConstants numbers{{"W", 12.0}, {"N", -1.0}};
    // Numeric values enter the text as std::to_string writes them, with six decimals.
    EXPECT_EQ(SubstituteConstants("W*2 N", numbers), "12.000000*2 -1.000000");
    EXPECT_EQ(EvaluateExpression("W * 2", numbers), 24.0);
    // (12 - -1) / 2 gives 6.5, so the substituted minus sign works inside the expression.
    EXPECT_EQ(EvaluateExpression("(W - N) / 2", numbers), 6.5);
}

// Values that name later constants multiply a text at each step; the result is capped at 16 MiB.
TEST(SkinConstantsTest, ASubstitutionThatExplodesIsRefused)
{
    // With a 6 MiB filler, b alone grows to 6 MiB + 2, under the cap. From a, the first step gives
    // b F b and the next replaces both b's: c F c F c F c. That is three fillers plus four
    // letters, about 18 MiB, so it throws.
    const std::string filler(6u << 20, 'x');
    const StringConstants chain{{"a", "b" + filler + "b"}, {"b", "c" + filler + "c"}};
    EXPECT_EQ(SubstituteConstants("b", chain).size(), filler.size() + 2);
    EXPECT_THROW(SubstituteConstants("a", chain), Velmaro::CException);
}

TEST(SkinConstantsTest, AttributesAreFoundOnTheNodeThenItsStyle)
{
    XmlText xml(R"(<rootnode><style name="big" w="200" colour="red"/>
                   <knob title="k" predefined-style="big" w="50" x="3"/><label title="l"/></rootnode>)");
    const xml_tools::Node* knob = xml.Root()->first_node("knob");
    StyleTable styles{{"big", xml.Root()->first_node("style")}};

    // The style is named by the node's predefined-style attribute and looked up in the table.
    const xml_tools::Node* style = GetStyleNode(GetAttribute("predefined-style", knob, nullptr), styles);
    ASSERT_EQ(style, xml.Root()->first_node("style"));
    // An attribute on the node wins over the style: 50, not 200.
    EXPECT_STREQ(GetAttribute("w", knob, style)->value(), "50");
    EXPECT_STREQ(GetAttribute("colour", knob, style)->value(), "red");
    EXPECT_STREQ(GetAttribute("x", knob, style)->value(), "3");
    EXPECT_EQ(GetAttribute("h", knob, style), nullptr);
    // Lookups match whole names, so colou does not find colour.
    EXPECT_EQ(GetAttribute("colou", knob, style), nullptr);
    EXPECT_EQ(GetAttribute("w", xml.Root()->first_node("label"), nullptr), nullptr);
    // A node without predefined-style gives a null attribute, and that gives a null style.
    EXPECT_EQ(GetStyleNode(GetAttribute("predefined-style", xml.Root()->first_node("label"), nullptr), styles),
              nullptr);
}

TEST(SkinConstantsTest, ArraysExpandIntoAliasLists)
{
    struct Case
    {
        const char* mName;
        const char* mArray;
        const char* mBuilds;
    };
    const std::vector<Case> cases = {
        {"one counter", R"(<array id="a"><replace src="#I" from="0" to="3"/></array>)",
         "a:#I=0 | a:#I=1 | a:#I=2 | a:#I=3"},
        {"from above to", R"(<array id="a"><replace src="#I" from="3" to="1"/></array>)", ""},
        {"no replace", R"(<array id="a"><components/></array>)", "a:"},
        {"expressions", R"(<array id="a"><replace src="#I" from="N - 2" to="N*2-4"/></array>)", "a:#I=1 | a:#I=2"},
        {"second counter from 0", R"(<array id="a"><replace src="#I" from="0" to="3" src2="#J" from2="10"/></array>)",
         "a:#I=0,#J=10 | a:#I=1,#J=10 | a:#I=2,#J=11 | a:#I=3,#J=12"},
        {"second counter from 1", R"(<array id="a"><replace src="#I" from="1" to="3" src2="#J" from2="10"/></array>)",
         "a:#I=1,#J=10 | a:#I=2,#J=11 | a:#I=3,#J=12"},
        {"items accumulate",
         R"(<array id="a"><replace src="#I" from="0" to="1">
              <item src="#A" dest="a#I"/><item src="#B" dest="#A-b" src2="#C" dest2="#B+#I"/></replace></array>)",
         "a:#A=a0,#I=0 | a:#A=a0,#B=a0-b,#C=a0-b+0,#I=0 | a:#A=a1,#I=1 | a:#A=a1,#B=a1-b,#C=a1-b+1,#I=1"},
        {"two replaces",
         R"(<array id="a"><replace src="#I" from="0" to="1"/><replace src="#K" from="7" to="7"/></array>)",
         "a:#I=0 | a:#I=1 | a:#K=7"},
        {"groups", R"(<array id="a"><components/><group id="g1"><replace src="#I" from="0" to="1"/></group>
                      <group id="g2"/></array>)",
         "a: | g1:#I=0 | g1:#I=1 | g2:"},
        {"largest counter", R"(<array id="a"><replace src="#I" from="2147483647" to="2147483647"/></array>)",
         "a:#I=2147483647"},
        {"counter beyond 32 bits", R"(<array id="a"><replace src="#I" from="0" to="1000000*1000000"/></array>)", ""},
    };
    // N feeds the expressions row; the other rows use no constant.
    const NumericConstants numbers{{"N", 3.0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mName);
        XmlText xml(c.mArray);
        EXPECT_EQ(Describe(ReplaceNodeGetListOfAliasMap(xml.Root(), numbers)), c.mBuilds);
    }
}

TEST(SkinConstantsTest, AnArrayLogsEachDuplicate)
{
    // The second replace has no src, only an item, so it gives one build. Two counter builds plus
    // that one make three.
    XmlText xml(R"(<array><replace src="#I" from="4" to="5"/><group><replace><item src="#A" dest="x"/></replace>
                   </group></array>)");
    LogCapture log({"gui"});
    EXPECT_EQ(ReplaceNodeGetListOfAliasMap(xml.Root(), {}).size(), 3u);
    // One notice per build, then one for the total.
    EXPECT_EQ(Reports(log),
              std::vector<Report>(
                  {{"gui", "notice", "[XML] Array - Duplicate node - No item - Add one duplicate. Src = #I Dest = 4"},
                   {"gui", "notice", "[XML] Array - Duplicate node - No item - Add one duplicate. Src = #I Dest = 5"},
                   {"gui", "notice", "[XML] Array - Duplicate node - Item - Add one duplicate. Src = #A Dest = x"},
                   {"gui", "notice", "[XML] Array - Duplicate node 3 times."}}));
}

TEST(SkinConstantsTest, AnArrayOfMoreThan65536BuildsIsRefused)
{
    // From 1 to 65536 is exactly 65536 builds and passes. From 0 it would be 65537 and throws.
    XmlText fits(R"(<array><replace src="#I" from="1" to="65536"/></array>)");
    EXPECT_EQ(ReplaceNodeGetListOfAliasMap(fits.Root(), {}).size(), 65536u);
    XmlText beyond(R"(<array><replace src="#I" from="0" to="65536"/></array>)");
    EXPECT_THROW(ReplaceNodeGetListOfAliasMap(beyond.Root(), {}), Velmaro::CException);
    // A start far below the int range throws. ArraysExpandIntoAliasLists shows that an end far
    // above it gives no build instead.
    XmlText unbounded(R"(<array><replace src="#I" from="-1000000*1000000" to="0"/></array>)");
    EXPECT_THROW(ReplaceNodeGetListOfAliasMap(unbounded.Root(), {}), Velmaro::CException);

    // Items accumulate in each build's map: 2000 items of one step hold about two million aliases.
    std::string items;
    // Build k holds the aliases of items 0..k, so 2000 items make 2000 x 2001 / 2 = 2 001 000
    // aliases. That is past the 1 048 576 named in the array_too_large error text.
    for (int i = 0; i < 2000; ++i)
        items += "<item src=\"#A" + std::to_string(i) + "\" dest=\"x\"/>";
    XmlText wide("<array><replace>" + items + "</replace></array>");
    EXPECT_THROW(ReplaceNodeGetListOfAliasMap(wide.Root(), {}), Velmaro::CException);
}

// Each build sees its aliases in the string constants, and numeric ones in the numeric constants too.
TEST(SkinConstantsTest, BuildArrayAppliesEachAliasMapBeforeItsBuild)
{
    // Components are created below, and that needs the framework's GUI initialised.
    juce::ScopedJuceInitialiser_GUI gui;
    RecordingBuilder builder;
    // The aliases are declared first with a placeholder, since an undeclared alias throws (see the
    // alias_not_declared fixture). KNOB makes the item dest KNOB_#I.png come out as knob_0.png.
    ASSERT_EQ(Declare(builder, R"(<string name="#I" value="?"/><string name="#F" value="?"/>
                                  <string name="#U" value="?"/><string name="KNOB" value="knob"/>)"),
              "");
    XmlText xml(R"(<array title="Row"><replace src="#I" from="0" to="1">
                     <item src="#F" dest="KNOB_#I.png"/><item src="#U" dest="5px"/></replace>
                   <components><probe title="P#I" x="#I*10" y="0" w="5" h="5"/></components></array>)");
    SmartComponent parent("Panel");
    parent.setSize(100, 100);
    LogCapture log({"timing", "gui"});
    // The parent is the panel and the depth is 2. Builds go straight into the parent and are
    // logged at that depth.
    EXPECT_TRUE(builder.BuildArray(xml.Root(), &parent, 2));

    ASSERT_EQ(builder.mBuilds.size(), 4u);
    // Two items per step give four builds, each at step b / 2. The first build of step 0 still
    // sees #U at its placeholder, because the second item has not run yet. Later builds keep 5px.
    const std::vector<std::string> files = {"knob_0.png", "knob_0.png", "knob_1.png", "knob_1.png"};
    const std::vector<std::string> units = {"?", "5px", "5px", "5px"};
    for (std::size_t b = 0; b < 4; ++b)
    {
        SCOPED_TRACE(b);
        const RecordingBuilder::Build& build = builder.mBuilds[b];
        const std::size_t step = b / 2;
        EXPECT_EQ(build.mTitle, "P" + std::to_string(step));
        EXPECT_EQ(build.mStrings.at("#I"), std::to_string(step));
        EXPECT_EQ(build.mNumbers.at("#I"), static_cast<double>(step));
        EXPECT_EQ(build.mStrings.at("#F"), files[b]);
        EXPECT_EQ(build.mStrings.at("#U"), units[b]);
        EXPECT_EQ(build.mNumbers.count("#F") + build.mNumbers.count("#U"), 0u);
        // Built into the array's parent, at the array's depth, placed with the numeric alias.
        SmartComponent* component = builder.GetComponent("P" + std::to_string(step) + "/" + std::to_string(b + 1));
        ASSERT_NE(component, nullptr);
        EXPECT_EQ(component->getParentComponent(), &parent);
        EXPECT_EQ(component->getX(), static_cast<int>(step) * 10);
    }
    // The last aliases stay behind.
    EXPECT_EQ(builder.GetContext().mStringConstants.at("#I"), "1");
    EXPECT_EQ(builder.GetContext().mNumericConstants.at("#I"), 1.0);
    std::vector<std::string> timings;
    std::size_t depthTwo = 0;
    for (const std::string& line : log.Lines())
    {
        // Keeps the Build Array timing reports and counts the probes' depth-two add reports.
        // Exactly one timing line and four adds are expected.
        if (line.find("| timing ") != std::string::npos && line.find("Build Array") != std::string::npos)
            timings.push_back(line);
        depthTwo += line.find("[XML]         (2) Add node 0:probe, attribute = P") != std::string::npos ? 1 : 0;
    }
    ASSERT_EQ(timings.size(), 1u);
    EXPECT_NE(timings[0].find("| Build Array Row - parent : Panel : "), std::string::npos) << timings[0];
    EXPECT_EQ(depthTwo, 4u);
}

TEST(SkinConstantsTest, NumericAliasesNeedAWholeNumber)
{
    struct Case
    {
        const char* mValue;
        bool mNumeric;
        double mNumber;
    };
    // The whole text must be a decimal number. A leading blank and a leading dot pass; a unit, a
    // trailing blank, hex, an overflow and inf are refused. On refusal the output stays at -7.
    const std::vector<Case> cases = {{"5", true, 5.0},    {" -2.5e1", true, -25.0}, {"5px", false, 0},
                                     {"", false, 0},      {"5 ", false, 0},         {"0x10", false, 0},
                                     {"1e999", false, 0}, {"inf", false, 0},        {".5", true, 0.5}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mValue);
        double number = -7.0;
        EXPECT_EQ(ReadWholeDecimal(c.mValue, number), c.mNumeric);
        EXPECT_EQ(number, c.mNumeric ? c.mNumber : -7.0);
    }
}

// Integer attributes read like the C library's atoi, but saturate where atoi's result is undefined.
TEST(SkinConstantsTest, LeadingIntReadsLikeAtoiAndSaturates)
{
    struct Case
    {
        const char* mText;
        int mValue;
    };
    // Reading stops at the first non-digit, so 1.9 gives 1 and -7px gives -7, and a sign followed
    // by a blank gives 0. The last four rows lie outside int: 2147483648 clamps to the max and
    // -2147483649 to the min, and 26 digits clamp the same way.
    const std::vector<Case> cases = {
        {"42", 42},
        {" \t\n-7px", -7},
        {"+3", 3},
        {"", 0},
        {"abc", 0},
        {"- 5", 0},
        {"1.9", 1},
        {"2147483647", std::numeric_limits<int>::max()},
        {"-2147483648", std::numeric_limits<int>::min()},
        {"2147483648", std::numeric_limits<int>::max()},
        {"-2147483649", std::numeric_limits<int>::min()},
        {"99999999999999999999999999", std::numeric_limits<int>::max()},
        {"-99999999999999999999999999", std::numeric_limits<int>::min()},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mText);
        EXPECT_EQ(ReadLeadingInt(c.mText), c.mValue);
    }
}
