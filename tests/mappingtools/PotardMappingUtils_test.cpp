/*
 * Tests the lookup of potard mapping curves by tag text. GetPotardMapping turns a tag such as
 * "Exp(3)" into a shared curve object, and ParseMappingTag splits a tag into its type and order.
 * The tests check each curve's values and inverse, the symmetry of the bipolar curves and the tag
 * grammar. They also check the exact error texts thrown for bad tags, and that one object serves
 * each exact tag, even when many threads ask for it at once.
 */
#include "log/CException.h"
#include "mappingtools/PotardMappingUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

using Velmaro::CException;
using Velmaro::MappingTools::IPotardMapping;
using namespace Velmaro::MappingTools::PotardMappingUtils;

namespace
{
// Appended to the "Not well formed" error texts only. The "Not found" and "Invalid order" texts
// carry no suffix.
const char* const kMalformedSuffix =
    " - Expected: Type(Order), where order is a float and type can be X,InvX,Exp,BipolarExp,BipolarX,BipolarInvX";

// The message part of a CException text (before the "(source::Line n)" the exception appends).
std::string MessageOf(const CException& e)
{
    const std::string text = e.what();
    // The last '(' is taken because the message itself may hold '(' characters, both from the tag
    // and from "Type(Order)" in the suffix. A text with no '(' is returned whole.
    const auto source = text.rfind('(');
    return source == std::string::npos ? text : text.substr(0, source);
}

// Returns the error message GetPotardMapping throws for the tag, or "no error" when the tag is
// accepted.
std::string ErrorOf(const std::string& tag)
{
    try
    {
        GetPotardMapping(tag);
    }
    catch (const CException& e)
    {
        return MessageOf(e);
    }
    return "no error";
}
}

TEST(PotardMapping, EveryCurveForwardAndBack)
{
    const struct
    {
        const char* tag;
        float x;
        float y;
    } cases[] = {
        {"linear", 0.3f, 0.3f},
        {"linear(5)", 0.3f, 0.3f}, // linear whatever the order
        {"X", 0.3f, 0.3f},
        {"X(2)", 0.5f, 0.25f},
        {"X(0.5)", 0.25f, 0.5f},
        {"InvX(2)", 0.5f, 0.75f},
        {"Exp(3)", 0.5f, 0.182426f}, // (e^1.5 - 1) / (e^3 - 1)
        {"Exp(-3)", 0.5f, 0.817574f},
        {"BipolarExp(3)", 0.75f, 0.591213f},
        {"BipolarExp(3)", 0.25f, 0.408787f},
        {"BipolarX(3)", 0.25f, 0.4375f},
        {"BipolarX(3)", 0.5f, 0.5f},
        {"BipolarInvX(2)", 0.75f, 0.875f},
        {"BipolarInvX(2)", 0.25f, 0.125f},
    };
    for (const auto& c : cases)
    {
        const IPotardMapping* curve = GetPotardMapping(c.tag);
        ASSERT_NE(curve, nullptr) << c.tag;
        EXPECT_NEAR(curve->Map(c.x), c.y, 2e-6f) << c.tag;
        EXPECT_NEAR(curve->InverseMap(c.y), c.x, 2e-6f) << c.tag;
        EXPECT_NEAR(curve->Map(0.0f), 0.0f, 1e-6f) << c.tag;
        EXPECT_NEAR(curve->Map(1.0f), 1.0f, 1e-6f) << c.tag;
        // Twenty-one evenly spaced points check that InverseMap undoes Map over the whole range,
        // not just at the chosen point. The looser 1e-4 bound leaves room for float error on the
        // steep parts of the curves.
        for (int i = 0; i <= 20; ++i)
        {
            const float x = i / 20.0f;
            EXPECT_NEAR(curve->InverseMap(curve->Map(x)), x, 1e-4f) << c.tag << " at " << x;
        }
    }
}

TEST(PotardMapping, BipolarCurvesArePointSymmetric)
{
    for (const char* tag : {"BipolarExp(4)", "BipolarX(3)", "BipolarInvX(2.5)"})
    {
        const IPotardMapping* curve = GetPotardMapping(tag);
        for (float x : {0.0f, 0.1f, 0.3f, 0.45f})
            EXPECT_NEAR(curve->Map(1.0f - x), 1.0f - curve->Map(x), 1e-6f) << tag << " at " << x;
        // -0 counts as negative: the centre maps to the centre from either side.
        EXPECT_NEAR(curve->Map(0.5f), 0.5f, 1e-6f) << tag;
    }
}

TEST(PotardMapping, TagGrammar)
{
    const struct
    {
        const char* tag;
        const char* type;
        float order;
    } cases[] = {
        {"Exp", "Exp", 1.0f},    {"Exp(3)", "Exp", 3.0f}, {"Exp(3.5", "Exp", 3.5f}, {"X( 2)", "X", 2.0f},
        {"X(2)junk", "X", 2.0f}, {"A(B(2)", "A(B", 2.0f}, {"", "", 1.0f},
    };
    for (const auto& c : cases)
    {
        std::string type = "?";
        float order = -7.0f;
        // type and order start as "?" and -7 so that each case proves both outputs are written.
        ParseMappingTag(c.tag, type, order);
        EXPECT_EQ(type, c.type) << c.tag;
        EXPECT_EQ(order, c.order) << c.tag;
    }
}

TEST(PotardMapping, ErrorTexts)
{
    const struct
    {
        const char* tag;
        std::string message;
    } cases[] = {
        {"Exp(abc)", std::string("Not well formed mapping tag Exp(abc)") + kMalformedSuffix},
        {"Exp()", std::string("Not well formed mapping tag Exp()") + kMalformedSuffix},
        {"X(1e99)", std::string("Not well formed mapping tag X(1e99)") + kMalformedSuffix},
        {"Sine(2)", "Potard Mapping not found Sine(2)"},
        {"exp(2)", "Potard Mapping not found exp(2)"},
        {"", "Potard Mapping not found "},
        // Orders for which the curve has no finite values.
        {"Exp(0)", "Invalid order in mapping tag Exp(0)"},
        {"BipolarExp(0)", "Invalid order in mapping tag BipolarExp(0)"},
        {"Exp(1e-9)", "Invalid order in mapping tag Exp(1e-9)"},
        {"Exp(200)", "Invalid order in mapping tag Exp(200)"},
        {"X(0)", "Invalid order in mapping tag X(0)"},
        {"InvX(-1)", "Invalid order in mapping tag InvX(-1)"},
        {"BipolarX(nan)", "Invalid order in mapping tag BipolarX(nan)"},
        {"BipolarInvX(inf)", "Invalid order in mapping tag BipolarInvX(inf)"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(ErrorOf(c.tag), c.message) << c.tag;
        // A second lookup must throw the same text again, so a failed tag is not stored as a
        // curve.
        EXPECT_EQ(ErrorOf(c.tag), c.message) << c.tag << " (second try: nothing cached)";
    }
    // A linear curve takes any order, even 0, because it reports order 1 whatever the tag says.
    EXPECT_EQ(ErrorOf("linear(0)"), "no error");
}

TEST(PotardMapping, SharedByWholeTag)
{
    const IPotardMapping* exp3 = GetPotardMapping("Exp(3)");
    EXPECT_EQ(GetPotardMapping("Exp(3)"), exp3);
    // Curves are shared by the whole tag text, not by parsed value, so "Exp(3.0)" gives a
    // different object from "Exp(3)".
    EXPECT_NE(GetPotardMapping("Exp(3.0)"), exp3);
    EXPECT_EQ(exp3->GetName(), "Exp(3)");
    EXPECT_EQ(exp3->GetOrder(), 3.0f);
    EXPECT_EQ(GetPotardMapping("linear(5)")->GetOrder(), 1.0f);

    // Concurrent first lookups of the same tags agree on one curve per tag.
    std::vector<std::string> tags;
    // The 32 tags are "X(1.5)" to "X(32.5)", chosen so that no earlier test has looked them up
    // before the threads race.
    for (int i = 1; i <= 32; ++i)
        tags.push_back("X(" + std::to_string(i) + ".5)");
    constexpr int kThreads = 8;
    std::vector<std::vector<const IPotardMapping*>> seen(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (const auto& tag : tags)
                seen[t].push_back(GetPotardMapping(tag));
        });
    for (auto& thread : threads)
        thread.join();
    // Every thread must see the same pointer for each tag, so a racing first lookup creates only
    // one curve per tag.
    for (int t = 1; t < kThreads; ++t)
        EXPECT_EQ(seen[t], seen[0]);
}
