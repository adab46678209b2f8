/*
 * Tests the number text helpers. FormatFixed must print exactly what printf's "%.*f" prints.
 * ParseDouble, ParseFloat and ParseInt64 read the longest number at the start of a text and report
 * the characters used, leading whitespace included. On NoNumber or OutOfRange the parse calls
 * leave the output value unchanged.
 */
#include "platform/NumberText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Velmaro::Platform;

TEST(NumberText, FormatFixedMatchesPrintf)
{
    const struct
    {
        double value;
        int decimals;
        const char* expected;
    } cases[] = {
        {200.0, 6, "200.000000"},
        {-1.0, 6, "-1.000000"},
        {0.5, 3, "0.500"},
        {0.125, 2, "0.12"},
        {99.96, 1, "100.0"},
        {500.0, 0, "500"},
        {1e20, 0, "100000000000000000000"},
        {std::numeric_limits<double>::infinity(), 2, "inf"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(FormatFixed(c.value, c.decimals), c.expected) << c.expected;
        char printed[512];
        std::snprintf(printed, sizeof printed, "%.*f", c.decimals, c.value);
        EXPECT_EQ(FormatFixed(c.value, c.decimals), printed);
    }
    // The negative largest double has 309 integer digits, plus 1 for the '-' and 3 for ".00",
    // giving 313 characters.
    EXPECT_EQ(FormatFixed(-std::numeric_limits<double>::max(), 2).size(), 309u + 1 + 3);
}

TEST(NumberText, ParseReadsTheLongestNumberPrefix)
{
    const struct
    {
        const char* text;
        ParseStatus status;
        double value;
        std::size_t consumed;
    } cases[] = {
        {"3.5)", ParseStatus::Ok, 3.5, 3},     {" 2", ParseStatus::Ok, 2.0, 2},
        {"-0.25x", ParseStatus::Ok, -0.25, 5}, {"abc", ParseStatus::NoNumber, 0, 0},
        {"", ParseStatus::NoNumber, 0, 0},     {"1e999", ParseStatus::OutOfRange, 0, 0},
    };
    for (const auto& c : cases)
    {
        double value = -7;
        std::size_t consumed = 0;
        EXPECT_EQ(ParseDouble(c.text, value, &consumed), c.status) << c.text;
        if (c.status == ParseStatus::Ok)
        {
            EXPECT_EQ(value, c.value) << c.text;
            EXPECT_EQ(consumed, c.consumed) << c.text;
        }
        else
        {
            // A failed parse must not write to the output, so it keeps its starting value of -7.
            EXPECT_EQ(value, -7) << c.text;
        }
    }

    float f = 0;
    EXPECT_EQ(ParseFloat("3.0)", f), ParseStatus::Ok);
    EXPECT_EQ(f, 3.0f);
    EXPECT_EQ(ParseFloat("1e39", f), ParseStatus::OutOfRange);
    // Both 1e39 above the float range and 1e-50 below the smallest float are OutOfRange.
    EXPECT_EQ(ParseFloat("1e-50", f), ParseStatus::OutOfRange);
    EXPECT_EQ(ParseFloat(nullptr, f), ParseStatus::NoNumber);
}

TEST(NumberText, ParseInt64ReadsADecimalPrefixAndRefusesWhatDoesNotFit)
{
    const struct
    {
        const char* text;
        ParseStatus status;
        std::int64_t value;
        std::size_t consumed;
    } cases[] = {
        {"42", ParseStatus::Ok, 42, 2},
        {" \t-7)", ParseStatus::Ok, -7, 4},
        {"+3.9", ParseStatus::Ok, 3, 2},
        {"0x1F", ParseStatus::Ok, 0, 1}, // decimal only
        {"9223372036854775807", ParseStatus::Ok, INT64_MAX, 19},
        {"-9223372036854775808", ParseStatus::Ok, INT64_MIN, 20},
        {"9223372036854775808", ParseStatus::OutOfRange, 0, 0},
        {"-9223372036854775809", ParseStatus::OutOfRange, 0, 0},
        {"-", ParseStatus::NoNumber, 0, 0},
        {"", ParseStatus::NoNumber, 0, 0},
        {nullptr, ParseStatus::NoNumber, 0, 0},
    };
    for (const auto& c : cases)
    {
        std::int64_t value = -1234;
        std::size_t consumed = 0;
        const std::string shown = c.text != nullptr ? c.text : "(null)";
        EXPECT_EQ(ParseInt64(c.text, value, &consumed), c.status) << shown;
        EXPECT_EQ(value, c.status == ParseStatus::Ok ? c.value : -1234) << shown;
        if (c.status == ParseStatus::Ok)
        {
            EXPECT_EQ(consumed, c.consumed) << shown;
        }
    }
}
