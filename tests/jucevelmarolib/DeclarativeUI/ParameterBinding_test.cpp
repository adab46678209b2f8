#include "jucevelmarolib/src/DeclarativeUI/IViewControlled.h"
#include "jucevelmarolib/src/DeclarativeUI/ParametersAttributes.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "log/CException.h"
#include "tests/jucevelmarolib/DeclarativeUI/DeclarativeUITestSupport.h"
#include "tests/support/FakeParameterController.h"

using namespace Velmaro::JuceVelmaroLib::DeclarativeUI;
using lumbra_test::FakeControllerGenerator;
using lumbra_test::FakeParameter;
using lumbra_test::LogCapture;
using lumbra_test::Report;
using lumbra_test::Reports;
using lumbra_test::XmlText;
using Ids = std::vector<std::uint32_t>;

namespace
{
constexpr std::uint32_t kHidden = 0x80000001U;

// Host-visible names; "Hidden" resolves only as an internal parameter. Ids run against the names' order,
// so that given order and id order differ.
const std::map<std::string, std::uint32_t> kNames = {
    {"Cutoff", 10},      {"Resonance", 20},  {"Osc 1 Level", 33}, {"Osc 2 Level", 32},
    {"Osc 3 Level", 31}, {"Osc1 Level", 41}, {"Macro", 50},       {"Osc 4 Level", 34},
};

// A skin fragment: every "style" child fills the style table, the "w" child is the element read.
class Skin
{
public:
    explicit Skin(const std::string& inBody) : mXml("<skin>" + inBody + "</skin>")
    {
        mContext.mResolveParameterId = [this](const std::string& inComponent, const std::string& inText,
                                              bool inInternal) -> std::uint32_t {
            mResolved.push_back(inComponent + "|" + inText + (inInternal ? "|internal" : ""));
            if (inInternal)
                return inText == "Hidden" ? kHidden : kNoParamId;
            const auto found = kNames.find(inText);
            return found != kNames.end() ? found->second : kNoParamId;
        };
        for (const xml_tools::Node* node = mXml.Root()->first_node(); node != nullptr; node = node->next_sibling())
        {
            const std::string name(node->name(), node->name_size());
            if (name == "style")
                mContext.mStyles[node->first_attribute("name")->value()] = node;
            else if (name == "w")
                mElement = node;
        }
    }

    const xml_tools::Node* Element() const { return mElement; }
    UIBuilderContext& Context() { return mContext; }
    ParamAttributes Read() { return ReadParameterAttributes(mElement, "comp", mContext); }
    std::vector<std::string> mResolved;

private:
    XmlText mXml;
    UIBuilderContext mContext;
    const xml_tools::Node* mElement = nullptr;
};

// A bound widget that records the parameters it was asked to show.
class Widget : public IViewControlled
{
public:
    Widget(IParameterControllerGenerator* inGenerator, const Ids& inIds) : IViewControlled(inGenerator, inIds, nullptr)
    {
    }
    void UpdateView(std::uint32_t inParamId) override { mViews.push_back(inParamId); }

    Ids Notified() const
    {
        Ids ids;
        for (int i = 0; i < static_cast<int>(GetParamCount()); ++i)
        {
            if (IsNotified(i))
                ids.push_back(GetParamIdByIndex(i));
        }
        return ids;
    }

    Ids mViews;
};

// Generators whose parameters are named by id and reset to id / 100.
std::map<std::uint32_t, FakeParameter> NamedParameters(const Ids& inIds)
{
    std::map<std::uint32_t, FakeParameter> parameters;
    for (std::uint32_t id : inIds)
        parameters[id] = FakeParameter{"p" + std::to_string(id), {}, static_cast<float>(id) / 100.0f, 0.0f};
    return parameters;
}

// The exception's text, or "" when none was thrown.
std::string Thrown(const std::function<void()>& inAct)
{
    try
    {
        inAct();
    }
    catch (const std::exception& e)
    {
        return e.what();
    }
    return {};
}

// message + "(" + the compiler's path ending in inSource + "::Line n)"
void ExpectError(const std::string& inText, const std::string& inMessage, const std::string& inSource, int inLine)
{
    const std::string end = inSource + "::Line " + std::to_string(inLine) + ")";
    ASSERT_GT(inText.size(), inMessage.size() + end.size()) << inText;
    EXPECT_EQ(inText.substr(0, inMessage.size() + 1), inMessage + "(") << inText;
    EXPECT_EQ(inText.substr(inText.size() - end.size()), end) << inText;
}
} // namespace

// What "param", "multi-param" and "multiple_params" give, alone and together.
TEST(ParameterBindingTest, ReadsEachWayOfNamingParameters)
{
    struct Case
    {
        const char* mName;
        std::string mBody;
        std::string mParamName;
        std::uint32_t mId;
        Ids mIds;
        bool mInternal;
        bool mTooltip;
    };
    const std::vector<Case> cases = {
        {"param alone", R"(<w param="Cutoff"/>)", "Cutoff", 10, {}, false, true},
        {"param with a string constant", R"(<w param="OSC Level"/>)", "Osc1 Level", 41, {}, false, true},
        {"unknown name, a number", R"(<w param="42"/>)", "42", 42, {}, false, true},
        {"unknown name, leading number", R"(<w param="7 dB"/>)", "7 dB", 7, {}, false, true},
        {"unknown name, not a number", R"(<w param="Nope"/>)", "Nope", kNoParamId, {}, false, true},
        {"unknown name, beyond int", R"(<w param="99999999999"/>)", "99999999999", kNoParamId, {}, false, true},
        {"internal", R"(<w param="Hidden" internal="1"/>)", "Hidden", kHidden, {}, true, true},
        {"internal 0 is not internal", R"(<w param="Cutoff" internal="0"/>)", "Cutoff", 10, {}, false, true},
        {"tooltip off on the element", R"(<w param="Cutoff" param-tooltip="0"/>)", "Cutoff", 10, {}, false, false},
        {"tooltip off by the style",
         R"(<style name="s" param-tooltip="0"/><w predefined-style="s" param="Cutoff"/>)",
         "Cutoff",
         10,
         {},
         false,
         false},
        {"the element's tooltip wins over the style",
         R"(<style name="s" param-tooltip="0"/><w predefined-style="s" param="Cutoff" param-tooltip="2"/>)",
         "Cutoff",
         10,
         {},
         false,
         true},
        {"multi-param 1..3",
         R"(<w multi-param="Osc PARAM_IDX Level" param-idx-min="1" param-idx-max="3"/>)",
         "Osc 3 Level",
         33,
         {33, 32, 31},
         false,
         true},
        {"multi-param with param: param gives the id",
         R"(<w param="Cutoff" multi-param="Osc PARAM_IDX Level" param-idx-min="1" param-idx-max="3"/>)",
         "Cutoff",
         10,
         {33, 32, 31},
         false,
         true},
        {"multi-param max below min",
         R"(<w multi-param="Osc PARAM_IDX Level" param-idx-min="3" param-idx-max="1"/>)",
         "",
         kNoParamId,
         {},
         false,
         true},
        {"multi-param one index",
         R"(<w multi-param="Osc PARAM_IDX Level" param-idx-min="2" param-idx-max="2"/>)",
         "Osc 2 Level",
         32,
         {32},
         false,
         true},
        {"multiple_params in document order",
         R"(<w><multiple_params param="Resonance"/><x param="Macro"/><multiple_params param="Cutoff"/></w>)",
         "Cutoff",
         20,
         {20, 10},
         false,
         true},
        {"multiple_params, child internal",
         R"(<w><multiple_params param="Cutoff"/><multiple_params param="Hidden" internal="1"/></w>)",
         "Hidden",
         10,
         {10, kHidden},
         true,
         true},
        {"multiple_params through an array",
         R"(<w><replace src="NUM" from="2" to="4"/><multiple_params param="Osc NUM Level"/></w>)",
         "Osc 4 Level",
         32,
         {32, 31, 34},
         false,
         true},
        {"multiple_params with param",
         R"(<w param="Macro"><multiple_params param="Cutoff"/></w>)",
         "Macro",
         50,
         {10},
         false,
         true},
        {"nothing named", R"(<w/>)", "", kNoParamId, {}, false, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mName);
        Skin skin(c.mBody);
        skin.Context().mStringConstants = {{"OSC", "Osc1"}, {"PARAM_IDX", ""}, {"NUM", ""}};
        const ParamAttributes read = skin.Read();
        EXPECT_EQ(read.mName, c.mParamName);
        EXPECT_EQ(read.mId, c.mId);
        EXPECT_EQ(read.mIds, c.mIds);
        EXPECT_EQ(read.mInternal, c.mInternal);
        EXPECT_EQ(read.mTooltip, c.mTooltip);
    }
}

// The index constants and aliases of one element do not leak into the caller's context, and "param" is
// resolved with the caller's constants.
TEST(ParameterBindingTest, MultiParamWorksOnACopyOfTheConstants)
{
    Skin skin(R"(<w param="Osc PARAM_IDX Level" multi-param="Osc PARAM_IDX Level" param-idx-min="1"
                    param-idx-max="2"/>)");
    skin.Context().mStringConstants = {{"PARAM_IDX", "3"}};
    skin.Context().mNumericConstants = {{"PARAM_MAX", 9.0}};
    const ParamAttributes read = skin.Read();
    EXPECT_EQ(read.mIds, Ids({33, 32}));
    EXPECT_EQ(read.mId, 31U);
    EXPECT_EQ(skin.Context().mStringConstants, StringConstants({{"PARAM_IDX", "3"}}));
    EXPECT_EQ(skin.Context().mNumericConstants, NumericConstants({{"PARAM_MAX", 9.0}}));
    EXPECT_EQ(skin.mResolved, std::vector<std::string>({"comp|Osc 1 Level", "comp|Osc 2 Level", "comp|Osc 3 Level"}));

    // Declared constants stand in for the index attributes; fractions are cut.
    Skin declared(R"(<w multi-param="Osc PARAM_IDX Level"/>)");
    declared.Context().mStringConstants = {{"PARAM_IDX", ""}};
    declared.Context().mNumericConstants = {{"PARAM_MIN", 2.9}, {"PARAM_MAX", 3.5}};
    EXPECT_EQ(declared.Read().mIds, Ids({32, 31}));
}

// An unresolved text is reported only in strict mode; otherwise it is silent.
TEST(ParameterBindingTest, UnresolvedNameIsSilentUnlessStrict)
{
    Skin skin(R"(<w param="Nope"/>)");
    LogCapture log({"gui", "internal", "description"});
    const ParamAttributes read =
        ReadParameterIdAttribute(skin.Element(), "comp", skin.Element()->first_attribute("param"), skin.Context());
    EXPECT_EQ(read.mId, kNoParamId);
    EXPECT_TRUE(Reports(log).empty());

    skin.Context().mStrict = true;
    const std::string text = Thrown([&] { skin.Read(); });
    ExpectError(text, "Param id not found Nope", "ParametersAttributes.cpp", 92);

    // Nor is a number taken for the id in strict mode.
    Skin number(R"(<w param="42"/>)");
    number.Context().mStrict = true;
    ExpectError(Thrown([&] { number.Read(); }), "Param id not found 42", "ParametersAttributes.cpp", 92);
}

// Every error of the readers and of the binding, with its text and line.
TEST(ParameterBindingTest, EachErrorHasItsText)
{
    struct Case
    {
        const char* mName;
        std::string mBody;
        std::string mMessage;
        int mLine;
    };
    const std::string file = "ParametersAttributes.cpp";
    const std::vector<Case> cases = {
        {"multi-param without PARAM_MIN", R"(<w multi-param="Osc PARAM_IDX Level" param-idx-max="3"/>)",
         "PARAM_MIN need to be defined as double when using multi-param", 141},
        {"multi-param without PARAM_MAX", R"(<w multi-param="Osc PARAM_IDX Level" param-idx-min="1"/>)",
         "PARAM_MAX need to be defined when using multi-param", 144},
        {"multi-param without PARAM_IDX, both bounds given",
         R"(<w multi-param="Osc PARAM_IDX Level" param-idx-min="1" param-idx-max="3"/>)",
         "PARAM_IDX need to be defined as string when using multi-param", 148},
        {"multi-param over too many indices",
         R"(<w multi-param="Osc PARAM_IDX Level" param-idx-min="0" param-idx-max="2000000000"/>)",
         "multi-param of comp needs indices within the int range and at most 65536 of them", 150},
        {"multiple_params without param", R"(<w><multiple_params name="x"/></w>)",
         "Attribute (param) required not defined", 170},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.mName);
        Skin skin(c.mBody);
        if (c.mLine != 148)
            skin.Context().mStringConstants = {{"PARAM_IDX", ""}};
        ExpectError(Thrown([&] { skin.Read(); }), c.mMessage, file, c.mLine);
    }

    // The decimal attributes other than the parameter text end the build when they hold no number.
    for (const char* body : {R"(<w param="Cutoff" internal="yes"/>)", R"(<w param="Cutoff" param-tooltip="on"/>)",
                             R"(<w multi-param="PARAM_IDX" param-idx-min="one" param-idx-max="3"/>)"})
    {
        SCOPED_TRACE(body);
        Skin skin(body);
        EXPECT_EQ(Thrown([&] { skin.Read(); }), "invalid stoi argument");
    }

    Skin skin(R"(<w/>)");
    ExpectError(Thrown([&] { ReadParameterIdAttribute(skin.Element(), "comp", nullptr, skin.Context()); }),
                "No parameter attribute for node comp", file, 79);

    FakeControllerGenerator generator;
    ExpectError(Thrown([&] { Widget widget(nullptr, {1}); }),
                "Init failed, ParameterController Generator is null for component ", "IViewControlled.cpp", 154);
    ExpectError(Thrown([&] { Widget widget(&generator, {}); }), "Init failed, no param id defined for component",
                "IViewControlled.cpp", 157);

    // A generator that has no controller for a parameter.
    struct NullGenerator : IParameterControllerGenerator
    {
        Velmaro::JuceVelmaroLib::IParameterController* CreateParameterController(std::uint32_t, juce::Component*,
                                                                                 IViewControlled*) override
        {
            return nullptr;
        }
    } none;
    Widget widget(&none, {5});
    // The first entry standing in for an unbound id is the one named.
    for (std::uint32_t asked : {5U, 0U})
        ExpectError(Thrown([&] { widget.GetParamName(asked); }),
                    "An IViewControlled does not have its IParameterController param_id 5", "IViewControlled.cpp", 206);
    EXPECT_TRUE(widget.GetNotifiedNames().empty());
}

// Construction binds every id, ordered by id, with only the first given id notified and nothing selected;
// controllers live as long as their entries.
TEST(ParameterBindingTest, ConstructionBindsInIdOrder)
{
    FakeControllerGenerator generator(NamedParameters({10, 20, 30}));
    {
        Widget widget(&generator, {30, 10, 20});
        EXPECT_EQ(generator.Created(), Ids({30, 10, 20}));
        EXPECT_EQ(widget.GetParamIdByIndex(0), 10U);
        EXPECT_EQ(widget.GetParamIdByIndex(2), 30U);
        EXPECT_EQ(widget.GetIndexOfParamId(20), 1);
        EXPECT_EQ(widget.Notified(), Ids({30}));
        EXPECT_EQ(widget.GetCurrentIndex(), -1);
        EXPECT_TRUE(widget.mViews.empty());
        // Without a selection each id answers for itself, an unbound one for the first entry.
        EXPECT_EQ(widget.GetParamName(20), "p20");
        EXPECT_EQ(widget.GetParamName(99), "p10");
        EXPECT_EQ(widget.GetNotifiedNames(), std::vector<std::string>({"p30"}));

        widget.InitParameterController(50);
        widget.InitParameterController(51);
        ASSERT_NE(widget.GetMacroController(), nullptr);
        EXPECT_EQ(widget.GetMacroController()->GetName(), "param 51");
        EXPECT_EQ(generator.Alive(), 4);
    }
    EXPECT_EQ(generator.Alive(), 0);

    // The same id twice: one entry, the second controller replaces the first and clears the flag.
    FakeControllerGenerator twice;
    Widget widget(&twice, {5, 5});
    EXPECT_EQ(widget.GetParamCount(), 1U);
    EXPECT_EQ(twice.Alive(), 1);
    EXPECT_FALSE(widget.IsNotified(0));
}

// An index or id that is not bound is logged and answers -1.
TEST(ParameterBindingTest, MissingIndexAndIdAreLogged)
{
    FakeControllerGenerator generator;
    Widget widget(&generator, {10, 20, 30});
    LogCapture log({"gui"});
    EXPECT_EQ(widget.GetParamIdByIndex(3), kNoParamId);
    EXPECT_EQ(widget.GetParamIdByIndex(-1), kNoParamId);
    EXPECT_EQ(widget.GetIndexOfParamId(99), -1);
    EXPECT_FALSE(widget.IsNotified(7));
    EXPECT_EQ(Reports(log), std::vector<Report>({
                                {"gui", "error", "Cannot found index 3 on the parameter controller list (size:3)"},
                                {"gui", "error", "Cannot found index -1 on the parameter controller list (size:3)"},
                                {"gui", "error", "Cannot found param id 99 on the parameter controller list (size:3)"},
                                {"gui", "error", "Cannot found index 7 on the parameter controller list (size:3)"},
                            }));
}

// SwitchParam clamps, notifies only the selected entry and shows it; afterwards every question is answered
// by the selected parameter.
TEST(ParameterBindingTest, SwitchParamSelectsTheClampedIndex)
{
    struct Case
    {
        int mIndex;
        int mSelected;
    };
    const Ids ids = {10, 20, 30};
    for (const Case& c : std::vector<Case>{{1, 1}, {2, 2}, {99, 2}, {-5, 0}, {0, 0}})
    {
        SCOPED_TRACE(c.mIndex);
        FakeControllerGenerator generator(NamedParameters(ids));
        Widget widget(&generator, {30, 20, 10});
        widget.SwitchParam(c.mIndex);
        const std::uint32_t selected = ids[static_cast<std::size_t>(c.mSelected)];
        EXPECT_EQ(widget.GetCurrentIndex(), c.mSelected);
        EXPECT_EQ(widget.Notified(), Ids({selected}));
        EXPECT_EQ(widget.mViews.back(), selected);
        for (std::uint32_t asked : {10U, 20U, 30U, 99U})
            EXPECT_EQ(widget.GetParamName(asked), "p" + std::to_string(selected));
        EXPECT_FLOAT_EQ(widget.GetResetValue(0), static_cast<float>(selected) / 100.0f);
    }
}

// SetControllerForIndex only sets the flag without a selection; with one, the first notified entry becomes
// the selection and is shown; with none notified, the selection stays and nothing is shown.
TEST(ParameterBindingTest, SetControllerForIndexMovesTheSelection)
{
    FakeControllerGenerator generator;
    Widget widget(&generator, {10, 20, 30});
    widget.SetControllerForIndex(1, 1);
    widget.SetControllerForIndex(0, 0);
    EXPECT_EQ(widget.Notified(), Ids({20}));
    EXPECT_EQ(widget.GetCurrentIndex(), -1);
    EXPECT_TRUE(widget.mViews.empty());

    widget.SwitchParam(2);
    widget.mViews.clear();
    widget.SetControllerForIndex(0, 1);
    EXPECT_EQ(widget.GetCurrentIndex(), 0);
    EXPECT_EQ(widget.mViews, Ids({10}));
    widget.SetControllerForIndex(0, 0);
    EXPECT_EQ(widget.GetCurrentIndex(), 2);
    EXPECT_EQ(widget.mViews, Ids({10, 30}));

    widget.SetControllerForIndex(2, 0);
    EXPECT_TRUE(widget.Notified().empty());
    EXPECT_EQ(widget.GetCurrentIndex(), 2);
    EXPECT_EQ(widget.mViews, Ids({10, 30}));
}

// SetParameterIds rebinds and selects where the old first entry now stands, or the first entry.
TEST(ParameterBindingTest, SetParameterIdsRebindsAndSelects)
{
    FakeControllerGenerator generator(NamedParameters({10, 20, 30}));
    Widget widget(&generator, {20});
    widget.SetParameterIds({30, 20, 10});
    EXPECT_EQ(widget.GetCurrentIndex(), 1);
    EXPECT_EQ(widget.Notified(), Ids({20}));
    EXPECT_EQ(widget.mViews.back(), 20U);
    EXPECT_EQ(generator.Alive(), 3);

    LogCapture log({"gui"});
    widget.SetParameterIds({40, 50});
    EXPECT_EQ(widget.GetCurrentIndex(), 0);
    EXPECT_EQ(widget.Notified(), Ids({40}));
    EXPECT_EQ(generator.Alive(), 2);
    EXPECT_EQ(
        Reports(log),
        std::vector<Report>({{"gui", "error", "Cannot found param id 10 on the parameter controller list (size:2)"}}));
}

// Values go to the answering controller or to every notified one; texts and values come back in id order.
TEST(ParameterBindingTest, ValuesReachTheNotifiedControllers)
{
    std::map<std::uint32_t, FakeParameter> parameters = NamedParameters({10, 20, 30});
    parameters[20].mItems = {"Off", "Half", "On"};
    FakeControllerGenerator generator(parameters);
    Widget widget(&generator, {10, 20, 30});
    widget.SetControllerForIndex(1, 1);
    widget.SetControllerForIndex(2, 1);
    widget.SetNotifiedValues(0.5f, false);
    widget.SetValue(30, 0.123456789, true);
    EXPECT_EQ(generator.Calls(), std::vector<std::string>({"SetValue 10 0.5", "SetValue 20 0.5", "SetValue 30 0.5",
                                                           "SetValue 30 0.123457 notify"}));
    EXPECT_EQ(widget.mViews, Ids({30}));
    EXPECT_EQ(widget.GetNotifiedValueTexts(), std::vector<std::string>({"0.50", "Half", "0.12"}));
    EXPECT_EQ(widget.GetNotifiedValues(), std::vector<float>({0.5f, 0.5f, 0.123456789f}));
    EXPECT_EQ(widget.GetValueString(30), "0.123457");
    EXPECT_TRUE(widget.IsList(20));
    EXPECT_FALSE(widget.IsList(10));

    widget.SetValue(10, 1234567.0, false);
    EXPECT_EQ(widget.GetValueString(10), "1.23457e+06");

    EXPECT_EQ(widget.GetTooltipName(20), "p20");
    widget.SetTooltipName("Shown");
    EXPECT_EQ(widget.GetTooltipName(20), "Shown");
}

// The factory's order: read, construct with the id, apply. "multi-param" rebinds to the list and selects
// index 0; the macro parameter resolves as host-visible; the tooltip name may come from the style.
TEST(ParameterBindingTest, ApplyBindsWhatTheElementNames)
{
    Skin skin(R"(<style name="s" param-tooltip-name="Level"/>
                 <w predefined-style="s" multi-param="Osc PARAM_IDX Level" param-idx-min="1" param-idx-max="3"
                    macro-param-id="Macro"/>)");
    skin.Context().mStringConstants = {{"PARAM_IDX", ""}};
    const ParamAttributes read = skin.Read();
    FakeControllerGenerator generator(NamedParameters({31, 32, 33}));
    Widget widget(&generator, {read.mId});
    skin.mResolved.clear();
    ApplyParameterAttributes(skin.Element(), "comp", skin.Context(), read, widget);

    EXPECT_EQ(skin.mResolved, std::vector<std::string>({"comp|Macro"}));
    EXPECT_EQ(widget.GetParamCount(), 3U);
    // The first given id (33) stands last in id order.
    EXPECT_EQ(widget.GetCurrentIndex(), 2);
    ASSERT_NE(widget.GetMacroController(), nullptr);
    EXPECT_EQ(widget.GetMacroController()->GetName(), "param 50");
    EXPECT_EQ(widget.GetTooltipName(31), "Level");

    // "param" alone: nothing to rebind, one notified controller, no selection.
    Skin single(R"(<w param="Cutoff"/>)");
    const ParamAttributes one = single.Read();
    Widget plain(&generator, {one.mId});
    ApplyParameterAttributes(single.Element(), "comp", single.Context(), one, plain);
    EXPECT_EQ(plain.GetParamCount(), 1U);
    EXPECT_EQ(plain.Notified(), Ids({10}));
    EXPECT_EQ(plain.GetCurrentIndex(), -1);
    EXPECT_EQ(plain.GetMacroController(), nullptr);
    EXPECT_EQ(plain.GetTooltipName(10), "param 10");
}

// A view told of a write may rebind the writer: the controllers it replaces live until the writer's scope
// ends, so the writer still ends its edit on the controller it began with.
TEST(ParameterBindingTest, ARebindDuringASendKeepsTheOldControllersUntilTheScopeEnds)
{
    FakeControllerGenerator generator(NamedParameters({10, 20, 30}));
    Widget widget(&generator, {10});
    {
        IViewControlled::SendScope outer(widget);
        Velmaro::JuceVelmaroLib::IParameterController* writing = widget.GetParamId(10);
        {
            IViewControlled::SendScope inner(widget);
            widget.SetParameterIds({20});
            widget.SetParameterIds({30});
        }
        EXPECT_EQ(generator.Alive(), 3);
        writing->EndEdit();
    }
    EXPECT_EQ(generator.Alive(), 1);
    widget.SetParameterIds({20});
    EXPECT_EQ(generator.Alive(), 1);
}
