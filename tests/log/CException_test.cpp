/*
 * Checks that a CException's text is its message followed by the source file and line in
 * parentheses, and that a copy keeps that text and can be caught as std::exception.
 */
#include "log/CException.h"

#include <gtest/gtest.h>

#include <string>

using Velmaro::CException;

TEST(CException, TextIsMessageThenSourceAndLine)
{
    // The message is joined to the parentheses with no added space, and a null file prints as
    // nothing: "m" with no file and line -1 gives "m(::Line -1)".
    const struct
    {
        const char* message;
        const char* file;
        int line;
        const char* expected;
    } cases[] = {
        {"Node (x) required not defined", "C:\\src\\a.cpp", 12,
         "Node (x) required not defined(C:\\src\\a.cpp::Line 12)"},
        {"Node (x) required not defined ", "/src/a.cpp", 3, "Node (x) required not defined (/src/a.cpp::Line 3)"},
        {"", "f", 0, "(f::Line 0)"},
        {"m", nullptr, -1, "m(::Line -1)"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(CException(c.message, c.file, c.line).what(), c.expected);
}

TEST(CException, CopiesKeepTheTextAndCatchAsStdException)
{
    try
    {
        const CException original("boom", "/x.cpp", 5);
        CException copy = original;
        throw copy;
    }
    catch (const std::exception& e)
    {
        EXPECT_STREQ(e.what(), "boom(/x.cpp::Line 5)");
    }
}
