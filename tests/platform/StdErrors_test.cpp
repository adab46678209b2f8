/*
 * Tests the helpers that throw standard exceptions with fixed what() texts. These are
 * ThrowInvalidStringPosition and CheckedAt, plus the Stoi and Stoul parsers. Check runs one call
 * and sorts the result into three outcomes: a value, invalid_argument with the invalid text, or
 * out_of_range with the range text. The message is compared exactly as well as the type.
 */
#include "platform/StdErrors.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using namespace Velmaro::Platform;

namespace
{
// The result a case expects: a value, or one of the two exception types.
enum class Outcome
{
    Value,
    Invalid,
    Range
};

// Runs the call once and checks it against the expected outcome. Reaching ADD_FAILURE means the
// call returned normally where a throw was due. An exception of the other type is not caught here,
// so it escapes into the test and fails it.
template <typename Call>
void Check(Call call, Outcome outcome, const char* invalidText, const char* rangeText, const std::string& label)
{
    switch (outcome)
    {
    case Outcome::Value:
        EXPECT_NO_THROW(call()) << label;
        break;
    case Outcome::Invalid:
        try
        {
            call();
            ADD_FAILURE() << label << ": no throw";
        }
        catch (const std::invalid_argument& e)
        {
            EXPECT_STREQ(e.what(), invalidText) << label;
        }
        break;
    case Outcome::Range:
        try
        {
            call();
            ADD_FAILURE() << label << ": no throw";
        }
        catch (const std::out_of_range& e)
        {
            EXPECT_STREQ(e.what(), rangeText) << label;
        }
        break;
    }
}
}

TEST(StdErrors, FixedTexts)
{
    EXPECT_THROW(ThrowInvalidStringPosition(), std::out_of_range);
    try
    {
        ThrowInvalidStringPosition();
    }
    catch (const std::out_of_range& e)
    {
        EXPECT_STREQ(e.what(), "invalid string position");
    }

    std::vector<int> values{1, 2};
    // Index 1 is the last valid place, and index 2, one past the end, must throw.
    EXPECT_EQ(CheckedAt(values, 1), 2);
    try
    {
        CheckedAt(values, 2);
        ADD_FAILURE() << "no throw";
    }
    catch (const std::out_of_range& e)
    {
        EXPECT_STREQ(e.what(), "invalid vector<T> subscript");
    }
}

TEST(StdErrors, Stoi)
{
    const struct
    {
        const char* text;
        Outcome outcome;
        int value;
        std::size_t used;
    } cases[] = {
        {" 12abc", Outcome::Value, 12, 3},
        {"-1", Outcome::Value, -1, 2},
        {"+7", Outcome::Value, 7, 2},
        {"2147483647", Outcome::Value, 2147483647, 10},
        {"-2147483648", Outcome::Value, -2147483647 - 1, 11},
        {"2147483648", Outcome::Range, 0, 0},
        {"-2147483649", Outcome::Range, 0, 0},
        {"99999999999999999999999", Outcome::Range, 0, 0},
        {"abc", Outcome::Invalid, 0, 0},
        {"", Outcome::Invalid, 0, 0},
        {"- 5", Outcome::Invalid, 0, 0},
        {"--5", Outcome::Invalid, 0, 0},
    };
    for (const auto& c : cases)
    {
        std::size_t used = 0;
        int value = 0;
        Check([&] { value = Stoi(c.text, &used); }, c.outcome, "invalid stoi argument", "stoi argument out of range",
              c.text);
        if (c.outcome == Outcome::Value)
        {
            EXPECT_EQ(value, c.value) << c.text;
            EXPECT_EQ(used, c.used) << c.text;
        }
    }
}

// Stoul's range is 32 bits, so values above 4294967295 give out_of_range even where unsigned long
// is wider.
TEST(StdErrors, StoulUsesThirtyTwoBitRange)
{
    const struct
    {
        const char* text;
        int base;
        Outcome outcome;
        std::uint32_t value;
    } cases[] = {
        {"ffffffff", 16, Outcome::Value, 0xffffffffu},
        {"0xffffffff", 16, Outcome::Value, 0xffffffffu},
        {" ff0000zz", 16, Outcome::Value, 0x00ff0000u},
        {"-1", 10, Outcome::Value, 4294967295u}, // negative numbers wrap
        {"4294967295", 10, Outcome::Value, 4294967295u},
        {"1ffffffff", 16, Outcome::Range, 0},
        {"4294967296", 10, Outcome::Range, 0},
        {"-4294967296", 10, Outcome::Range, 0},
        {"#ff0000", 16, Outcome::Invalid, 0},
        {"", 16, Outcome::Invalid, 0},
        {" White", 16, Outcome::Invalid, 0},
    };
    for (const auto& c : cases)
    {
        std::uint32_t value = 0;
        Check([&] { value = Stoul(c.text, nullptr, c.base); }, c.outcome, "invalid stoul argument",
              "stoul argument out of range", c.text);
        if (c.outcome == Outcome::Value)
        {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}
