#include "platform/Utf16Text.h"

#include <gtest/gtest.h>

#include <string>

using namespace Velmaro::Platform;

TEST(Utf16Text, Utf16ToUtf8EncodesPairsAndReplacesLoneSurrogates)
{
    const struct
    {
        std::u16string text;
        std::size_t maxUnits;
        std::string expected;
    } cases[] = {
        {u"Cutoff", 128, "Cutoff"},
        {u"d\u00e9j\u00e0 \u20ac", 128, "d\xc3\xa9j\xc3\xa0 \xe2\x82\xac"},
        {u"\U0001F3B9", 128, "\xf0\x9f\x8e\xb9"},
        // A lone high or low surrogate, and a pair cut by the unit limit.
        {std::u16string(1, char16_t(0xD83C)) + u"x", 128, "?x"},
        {std::u16string(1, char16_t(0xDF39)), 128, "?"},
        {u"a\U0001F3B9", 2, "a?"},
        // The limit and the first zero both end the text.
        {u"Volume", 3, "Vol"},
        {std::u16string(u"ab\0cd", 5), 128, "ab"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Utf16ToUtf8(c.text.c_str(), c.maxUnits), c.expected) << c.expected;
    EXPECT_EQ(Utf16ToUtf8(nullptr, 8), "");
}

TEST(Utf16Text, Utf8RoundTripsThroughUtf16)
{
    const std::string text = "Fl\xc3\xbcgel \xe2\x99\xab \xf0\x9f\x8e\xb9";
    const std::u16string units = Utf8ToUtf16(text);
    EXPECT_EQ(Utf16ToUtf8(units.c_str(), units.size()), text);
}
