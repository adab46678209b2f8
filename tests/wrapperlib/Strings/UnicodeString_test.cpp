/*
 * Tests UnicodeString<256>, a fixed buffer of UTF-16 units with a length, through assignment,
 * appending and formatting. Every write either fits whole or is refused with the old content kept.
 * Units past the length stay zero, which TailIsZero checks after each kind of write. Assign,
 * Append and FormatWide may fill all 256 units, while AssignNarrow caps at 255 and narrow Format
 * refuses 256.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "tests/wrapperlib/Params/ParamsTestLog.h"
#include "wrapperlib/src/Strings/UnicodeString.h"

using namespace Velmaro::WrapperLib;

namespace
{
using Text = UnicodeString<256>;

std::u16string Content(const Text& text)
{
    // The string is built from the buffer and the length, so content is compared without relying
    // on a terminator.
    return std::u16string(text.GetBuffer(), text.GetLength());
}

// Units past the length are zero.
bool TailIsZero(const Text& text)
{
    for (std::size_t i = text.GetLength(); i < text.GetCapacity(); ++i)
    {
        if (text.GetBuffer()[i] != 0)
            return false;
    }
    return true;
}

Text Filled(std::size_t count, char16 unit)
{
    Text text;
    const std::u16string units(count, unit);
    EXPECT_TRUE(text.Assign(units.data(), static_cast<int32_t>(count)));
    return text;
}

class UnicodeStringTest : public ParamsTest::LoggedTest
{
};

TEST_F(UnicodeStringTest, NewStringIsEmptyAndZeroed)
{
    const Text text;
    EXPECT_EQ(text.GetLength(), 0);
    EXPECT_EQ(text.GetCapacity(), 256);
    EXPECT_TRUE(TailIsZero(text));
}

TEST_F(UnicodeStringTest, AppendOnlyWhatFits)
{
    Text text = Filled(200, u'a');
    // 200 + 100 exceeds 256, so nothing is appended; 200 + 56 fills the buffer exactly.
    EXPECT_FALSE(text.Append(Filled(100, u'b')));
    EXPECT_EQ(Content(text), std::u16string(200, u'a'));

    EXPECT_TRUE(text.Append(Filled(56, u'b')));
    EXPECT_EQ(Content(text), std::u16string(200, u'a') + std::u16string(56, u'b'));
    EXPECT_FALSE(text.Append(Filled(1, u'c')));
    EXPECT_EQ(text.GetLength(), 256);

    Text twice = Filled(3, u'x');
    // Appending a string to itself doubles it.
    EXPECT_TRUE(twice.Append(twice));
    EXPECT_EQ(Content(twice), u"xxxxxx");
}

TEST_F(UnicodeStringTest, AssignAtAndPastCapacity)
{
    const std::u16string units(257, u'z');
    Text text = Filled(5, u'k');

    // With no category configured, refusals only return false.
    LogNothing();
    EXPECT_FALSE(text.Assign(units.data(), 257));
    EXPECT_FALSE(text.Assign(units.data(), -1));
    EXPECT_EQ(Content(text), u"kkkkk");

    // Once "internale" is written at debug, the same over-long assignment throws, and the content
    // is still kept.
    LogCategories({"internale"});
    EXPECT_THROW(text.Assign(units.data(), 257), std::logic_error);
    EXPECT_TRUE(WasLogged("out of range")) << Logged();
    EXPECT_EQ(Content(text), u"kkkkk");

    // Exactly 256 units fill the capacity.
    EXPECT_TRUE(text.Assign(units.data(), 256));
    EXPECT_EQ(Content(text), std::u16string(256, u'z'));

    EXPECT_TRUE(text.Assign(u"ab", 2));
    EXPECT_EQ(Content(text), u"ab");
    // A shorter assignment zeroes the units the old 256 left behind.
    EXPECT_TRUE(TailIsZero(text));

    // AssignTerminated stops at the first zero unit or at the maximum, whichever comes first.
    EXPECT_TRUE(text.AssignTerminated(u"hello\0world", 100));
    EXPECT_EQ(Content(text), u"hello");
    EXPECT_TRUE(text.AssignTerminated(u"hello", 3));
    EXPECT_EQ(Content(text), u"hel");

    text.Clear();
    EXPECT_EQ(text.GetLength(), 0);
    EXPECT_TRUE(TailIsZero(text));
}

TEST_F(UnicodeStringTest, AssignNarrowNeverCountsPastTheCapacity)
{
    Text text;
    EXPECT_TRUE(text.AssignNarrow("abc", 10));
    EXPECT_EQ(Content(text), u"abc");
    EXPECT_TRUE(TailIsZero(text));

    EXPECT_TRUE(text.AssignNarrow("abcdef", 2));
    EXPECT_EQ(Content(text), u"ab");

    // A maximum beyond the capacity: the length stays inside and the last unit stays zero.
    const std::string longText(300, 'q');
    EXPECT_TRUE(text.AssignNarrow(longText.c_str(), 1000));
    // A maximum of 1000 is capped to 255 units, leaving index 255 zero.
    EXPECT_EQ(text.GetLength(), 255);
    EXPECT_EQ(text.GetBuffer()[255], 0);

    // A null narrow source empties the string.
    EXPECT_TRUE(text.AssignNarrow(nullptr, 10));
    EXPECT_EQ(text.GetLength(), 0);
}

TEST_F(UnicodeStringTest, FormatWideGoesThroughUtf16)
{
    Text text;
    EXPECT_TRUE(text.FormatWide(L"CC# %d, Ch %d", 74, 1));
    EXPECT_EQ(text.GetLength(), 12);
    EXPECT_EQ(Content(text), u"CC# 74, Ch 1");
    EXPECT_TRUE(TailIsZero(text));

    // Outside the basic plane: one wide character, two UTF-16 units.
    EXPECT_TRUE(text.FormatWide(L"%ls!", L"\U0001F3B9"));
    EXPECT_EQ(Content(text), u"\U0001F3B9!");

    struct Case
    {
        int width;
        const wchar_t* tail;
        bool fits;
        std::size_t units;
    };
    // %*d pads 7 to the given width: 256 characters fit, 255 plus a two-unit tail is 257 units and
    // is refused, and 254 plus that tail is exactly 256.
    const Case cases[] = {
        {256, L"", true, 256},           // exactly the capacity
        {257, L"", false, 0},            // one character too many
        {255, L"\U0001F3B9", false, 0},  // 256 characters but 257 units
        {254, L"\U0001F3B9", true, 256}, // 255 characters, 256 units
        {10000, L"", false, 0},          // far beyond any buffer
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.width);
        Text target = Filled(3, u'o');
        EXPECT_EQ(target.FormatWide(L"%*d%ls", c.width, 7, c.tail), c.fits);
        if (c.fits)
        {
            EXPECT_EQ(target.GetLength(), c.units);
        }
        else
        {
            EXPECT_EQ(Content(target), u"ooo");
        }
        EXPECT_LE(target.GetLength(), target.GetCapacity());
        // Whether the call is refused or not, the length never passes the capacity and the tail is
        // zero.
        EXPECT_TRUE(TailIsZero(target));
    }
}

TEST_F(UnicodeStringTest, FormatNarrowRefusesWhatDoesNotFit)
{
    Text text;
    EXPECT_TRUE(text.Format("%s %d", "Ch", 16));
    EXPECT_EQ(Content(text), u"Ch 16");

    // 255 characters fit, but a 256-character result is refused and leaves "kk".
    EXPECT_TRUE(text.Format("%255d", 1));
    EXPECT_EQ(text.GetLength(), 255);

    Text kept = Filled(2, u'k');
    EXPECT_FALSE(kept.Format("%256d", 1));
    EXPECT_FALSE(kept.Format("%5000d", 1));
    EXPECT_EQ(Content(kept), u"kk");
}
}
