/*
 * Checks that each XML fixture in the skin_errors data folder fails with its own error text.
 * RunSkin reads a fixture root the way the builder reads a skin: it fills the style table,
 * declares constants, reads a label's text through a style and builds arrays. It stops at the
 * first exception or false result. The expected table and the folder are matched both ways, since
 * an unlisted file fails at once and equal counts at the end show no row lacks its file. Error
 * texts carry a source path chosen by the compiler, so only the message and the ending are
 * compared.
 */
#include "jucevelmarolib/src/DeclarativeUI/UIBuilder.h"
#include "jucevelmarolib/src/DeclarativeUI/UIBuilderUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "log/CException.h"
#include "tests/jucevelmarolib/DeclarativeUI/DeclarativeUITestSupport.h"
#include "tests/support/TestEnv.h"

using namespace Velmaro::JuceVelmaroLib::DeclarativeUI;
using lumbra_test::LogCapture;
using lumbra_test::Report;
using lumbra_test::Reports;

namespace
{
// A concrete builder with both base arguments null. The fixtures never need a parameter
// controller.
class ErrorsBuilder : public UIBuilder
{
public:
    ErrorsBuilder() : UIBuilder(nullptr, nullptr) {}
    Velmaro::JuceVelmaroLib::IParameterController* CreateParameterController(std::uint32_t, juce::Component*,
                                                                             IViewControlled*) override
    {
        return nullptr;
    }
};

// Reads a small skin the way the builder will: "style" elements fill the style table, "constants" are
// declared, a "widget" reads the "text" of its "label" child through its style, an "array" is built.
// Returns the exception text, or "false" when a step returned false, or "".
std::string RunSkin(const xml_tools::Node* inRoot)
{
    ErrorsBuilder builder;
    UIBuilderContext& context = builder.GetContext();
    try
    {
        for (const xml_tools::Node* node = inRoot->first_node(); node != nullptr; node = node->next_sibling())
        {
            const std::string element(node->name(), node->name_size());
            if (element == "style")
            {
                // Styles are keyed by their name attribute and the node itself is stored for later
                // lookups. A later style with the same name replaces the earlier one.
                context.mStyles[node->first_attribute("name")->value()] = node;
            }
            else if (element == "constants")
            {
                if (!builder.BuildConstantsAndMacrosNode(node, true))
                    return "false";
            }
            else if (element == "widget")
            {
                // The widget's own predefined-style picks the style, and an unknown name throws
                // here.
                const xml_tools::Node* style =
                    GetStyleNode(GetAttribute("predefined-style", node, nullptr), context.mStyles);
                // The result is dropped; only the throw on a missing label child matters.
                GetAttribute("text", node->first_node("label"), style);
            }
            else if (element == "array")
            {
                // Only a throw from the array counts, since the return value is not checked.
                builder.BuildArray(node, nullptr, 0);
            }
        }
    }
    catch (const std::exception& e)
    {
        // CException texts arrive through this handler with their location suffix, which the
        // caller then compares.
        return e.what();
    }
    return "";
}

struct Expected
{
    std::string mMessage;
    // What follows the message: the source's end and the line.
    std::string mSource;
};

// These two file endings are matched against the end of the text only, since the directory before
// them is the compiler's.
const std::string kUIBuilder = "/DeclarativeUI/UIBuilder.cpp::Line ";
const std::string kUtils = "/DeclarativeUI/UIBuilderUtils.cpp::Line ";
// Starts with '(' and names a function rather than a file, so rows using it are compared whole.
const std::string kAliasList = "(Velmaro::JuceVelmaroLib::DeclarativeUI::ReplaceNodeGetListOfAliasMap::Line ";
} // namespace

// One fixture per error: each file of the folder must have its row, and each row its file.
TEST(SkinErrorsTest, EachFixtureFailsWithItsText)
{
    // Keyed by fixture file name. A row with an empty source is a step that returned false instead
    // of throwing.
    const std::map<std::string, Expected> expected = {
        {"constant_without_name.xml", {"Attribute (name) required not defined", kUIBuilder + "296)"}},
        {"double_without_value.xml", {"Attribute (value) required not defined", kUIBuilder + "302)"}},
        {"double_overlapping_layout_constant.xml",
         {"Constants already existing in map (substring or extrastring) : PHASE", kUIBuilder + "304)"}},
        {"string_overlapping_string.xml",
         {"Constants already existing in map (substring or extrastring) : #I", kUIBuilder + "310)"}},
        {"string_without_value.xml", {"Attribute (value) required not defined", kUIBuilder + "327)"}},
        {"constants_unknown_element.xml", {"false", ""}},
        {"widget_without_label.xml", {"Node null when accessing to attribute text", kUtils + "147)"}},
        {"unknown_style.xml", {"Style big not existing", kUtils + "175)"}},
        {"alias_not_declared.xml", {"Constants #I has not be defined in constants", kUtils + "17)"}},
        {"component_after_group.xml",
         {"Group failed in array: as soon as there is a group, we cant have different children - move it to a "
          "group wihtout replace",
          kAliasList + "70)"}},
        {"item_without_src.xml", {"Attribute (src) required not defined", kUtils + "110)"}},
        {"item_without_dest.xml", {"Attribute (dest) required not defined", kUtils + "112)"}},
        {"item_without_dest2.xml", {"Attribute (dest2) required not defined", kUtils + "120)"}},
        {"array_without_components.xml", {"Node (components) required not defined ", kUIBuilder + "596)"}},
        {"array_too_large.xml",
         {"Array array expands to more than 65536 builds or 1048576 aliases", kAliasList + "100)"}},
    };

    // The data folder is found through the LUMBRA_TEST_DATA_DIR environment variable.
    const std::filesystem::path folder = std::filesystem::path(lumbra_test::EnvPath("LUMBRA_TEST_DATA_DIR")) /
                                         "jucevelmarolib/DeclarativeUI/fixtures/skin_errors";
    std::vector<std::string> seen;
    for (const auto& file : std::filesystem::directory_iterator(folder))
    {
        const std::string name = file.path().filename().string();
        SCOPED_TRACE(name);
        seen.push_back(name);
        const auto row = expected.find(name);
        // An unlisted fixture stops the test here.
        ASSERT_NE(row, expected.end()) << "fixture without an expected result";

        xml_tools::Document document;
        std::string text;
        // Each fixture must at least parse, so its failure comes from reading, not from XML
        // syntax.
        const xml_tools::Node* root = xml_tools::GetRootNode(file.path().string(), document, text);
        ASSERT_NE(root, nullptr);
        LogCapture log({"gui"});
        const std::string result = RunSkin(root);

        const Expected& e = row->second;
        // Three forms: the bare message; the message with a source starting with '(' compared
        // whole; or the message, a compiler path, then the given ending.
        if (e.mSource.empty())
        {
            EXPECT_EQ(result, e.mMessage);
            continue;
        }
        if (e.mSource.front() == '(')
        {
            EXPECT_EQ(result, e.mMessage + e.mSource);
            continue;
        }
        // "(" + the compiler's path of the source + "::Line n)"
        ASSERT_GT(result.size(), e.mMessage.size() + e.mSource.size()) << result;
        // The size check keeps both substr calls in range and leaves room for the '(' and a path
        // between.
        EXPECT_EQ(result.substr(0, e.mMessage.size() + 1), e.mMessage + "(") << result;
        EXPECT_EQ(result.substr(result.size() - e.mSource.size()), e.mSource) << result;
    }
    // Every file had a row, so equal counts mean every row had a file.
    EXPECT_EQ(seen.size(), expected.size()) << "a row without its fixture";

    // The unknown element is reported, not thrown.
    xml_tools::Document document;
    std::string text;
    LogCapture log({"gui"});
    // A second run with its own capture, because the capture inside the loop ended with its
    // iteration.
    RunSkin(xml_tools::GetRootNode((folder / "constants_unknown_element.xml").string(), document, text));
    EXPECT_EQ(Reports(log), std::vector<Report>({{"gui", "error", "[XML] Constants Node not existing int title = N"}}));
}
