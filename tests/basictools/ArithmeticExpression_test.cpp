/*
 * Checks how ArithmeticExpression evaluates text: precedence and left-to-right grouping, where
 * reading stops on trailing or stray characters, and the exception types and texts for unreadable
 * input. It also covers very long or deeply nested input and how EvaluateExpression substitutes
 * named values into the text before evaluating it.
 */
#include "basictools/ArithmeticExpression.h"
#include "log/CException.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>

using Velmaro::ArithmeticExpression;
using Velmaro::CException;
using Velmaro::EvaluateExpression;

namespace
{
double Evaluate(const std::string& text)
{
    // Builds a parser over the text and returns its top-level result.
    return ArithmeticExpression(text).expression();
}
}

TEST(ArithmeticExpression, PrecedenceAndStoppingRules)
{
    const struct
    {
        const char* text;
        double expected;
    } cases[] = {
        {"1+2*3", 7},     {"(1+2)*3", 9},     {"8/2/2", 2},
        {"10-2-3", 5},    {" 1 + 2 * 3 ", 7}, {"( 1 + 2 ) * 3", 9},
        {"8 / 2 / 2", 2}, {"10 - 2 - 3", 5},  {"2*(3+(4-1))/2", 6},
        {"-3*-2", 6},     {"--2", 2},         {"2--1", 3},
        {".5", 0.5},      {"1.25", 1.25},     {"007", 7},
        {"5.", 5},        {"2)", 2},          {"(1+2]", 3},
        {"3+", 3},        {"3*", 0},          {"", 0},
        {"-", 0},         {"12abc", 12},      {"1 2", 12},
    };
    // Reading stops at the first character that cannot continue the expression, so "12abc" gives
    // 12 and "2)" gives 2. Spaces are skipped, so "1 2" reads as 12. A dangling "+" keeps the left
    // value, so "3+" is 3, while "3*" and an empty text give 0.
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(Evaluate(c.text), c.expected) << '"' << c.text << '"';

    // Division follows IEEE doubles: 1/0 is infinite and 0/0 is NaN, and neither is an error.
    EXPECT_TRUE(std::isinf(Evaluate("1/0")));
    EXPECT_TRUE(std::isnan(Evaluate("0/0")));
}

TEST(ArithmeticExpression, UnknownCharacterTexts)
{
    const struct
    {
        const char* text;
        const char* what; // nullptr: only the message prefix is fixed
    } cases[] = {
        {"2*x", "Unknown character in expression 2*x(Velmaro::ArithmeticExpression::factor::Line 77)"},
        {"2 * x", "Unknown character in expression 2*x(Velmaro::ArithmeticExpression::factor::Line 77)"},
        {"2*+3", "Unknown character in expression 2*+3(Velmaro::ArithmeticExpression::factor::Line 77)"},
        {"PW", "Unknown character in expression PW(Velmaro::ArithmeticExpression::factor::Line 77)"},
        {"(2+)", "Unknown character in expression (2+)(Velmaro::ArithmeticExpression::factor::Line 77)"},
        {"2*$", "Unknown character in expression 2*$(Velmaro::ArithmeticExpression::factor::Line 77)"},
        // A minus sign before something other than a number.
        {"-(2+3)", nullptr},
        {"4*-x", nullptr},
    };
    for (const auto& c : cases)
    {
        try
        {
            Evaluate(c.text);
            ADD_FAILURE() << c.text << ": no throw";
        }
        catch (const CException& e)
        {
            if (c.what != nullptr)
                EXPECT_STREQ(e.what(), c.what);
            else
                EXPECT_EQ(std::string(e.what()).rfind("Unknown character in expression ", 0), 0u) << e.what();
        }
    }
}

TEST(ArithmeticExpression, UnclosedParenthesisIsAnInvalidPosition)
{
    // An unclosed parenthesis throws std::out_of_range with the standard library's position
    // message, not CException.
    for (const char* text : {"(1+2", "(", "2*(3", "((1)"})
    {
        try
        {
            Evaluate(text);
            ADD_FAILURE() << text << ": no throw";
        }
        catch (const std::out_of_range& e)
        {
            EXPECT_STREQ(e.what(), "invalid string position") << text;
        }
    }
}

TEST(ArithmeticExpression, LongAndDeepTextsAreSafe)
{
    EXPECT_DOUBLE_EQ(Evaluate(std::string(100000, '-') + "2"), 2.0); // an even run of signs
    std::string sum = "0";
    for (int i = 0; i < 20000; ++i)
        sum += "+1";
    EXPECT_DOUBLE_EQ(Evaluate(sum), 20000.0);

    // 200 levels of nesting evaluate normally, while 100000 unclosed opening parentheses are
    // refused with CException.
    EXPECT_DOUBLE_EQ(Evaluate(std::string(200, '(') + "1" + std::string(200, ')')), 1.0);
    EXPECT_THROW(Evaluate(std::string(100000, '(') + "1"), CException);
}

TEST(ArithmeticExpression, EvaluateExpressionReplacesNamesFirst)
{
    // Values are substituted as text with six decimals, so PH=-1 becomes "-1.000000".
    const std::map<std::string, double> values{{"PW", 200.0}, {"PH", -1.0}, {"Q", 3.0}};
    const struct
    {
        const char* text;
        double expected;
    } cases[] = {
        {"PW-10", 190},  {"10-PH", 11}, // "10--1.000000"
        {"PW/2+PH", 99}, {"Q*2", 6},    {"", 0},
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(EvaluateExpression(c.text, values), c.expected) << c.text;

    // Replacement is textual, names in sorted order: "P" is replaced first, inside "PX" too, which
    // leaves "1.000000X"; reading stops at the "X".
    const std::map<std::string, double> prefix{{"P", 1.0}, {"PX", 5.0}};
    EXPECT_DOUBLE_EQ(EvaluateExpression("PX", prefix), 1.0);
    // With only "PX" in the map the whole name is replaced, giving 5.
    EXPECT_DOUBLE_EQ(EvaluateExpression("PX", {{"PX", 5.0}}), 5.0);
}
