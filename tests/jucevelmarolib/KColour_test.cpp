// The colour table: its defaults, unknown names, and the parser of skin colour values.
#include "tests/jucevelmarolib/LookTestSupport.h"

#include <stdexcept>

#include "log/CException.h"

using Velmaro::JuceVelmaroLib::KColour;

namespace
{
// LookTest supplies mLog and Resource; this fixture adds nothing to it.
class KColourTest : public lumbra_test::LookTest
{
};

TEST_F(KColourTest, StartsWithTheSixteenDefaults)
{
    // Sixteen names with their ARGB values; reading each one must give that value and must not log
    // a not-found line.
    const std::pair<const char*, juce::uint32> defaults[] = {
        {"combobox-text", 0xffffffff},   {"combobox-bg", 0xff050505},       {"popupmenu-bg", 0xff2a2f39},
        {"label-passive", 0xff7aacde},   {"label-active-blue", 0xffbfdfff}, {"label-active-orange", 0xffff9900},
        {"bg-darkblue", 0xff0f1d2a},     {"skorn-darkgrey", 0xff1a1a1a},    {"skorn-grey", 0xffd1d1d1},
        {"skorn-blue", 0xff008ff7},      {"sc-default-text", 0xff000000},   {"sc-hover", 0x00ffffff},
        {"window-bg", 0xe6808080},       {"window-title-text", 0xff000000}, {"window-title-text-inactive", 0xff000000},
        {"window-title-bg", 0x01005700},
    };
    for (const auto& [name, argb] : defaults)
        EXPECT_EQ(KColour::GetInstance()->GetColour(name).getARGB(), argb) << name;
    EXPECT_FALSE(mLog->Contains("not found"));
}

TEST_F(KColourTest, UnknownNamesAreLoggedOnReadAndRefusedOnWrite)
{
    KColour* table = KColour::GetInstance();
    // Names are exact: a known name in another case is unknown.
    for (const char* name : {"window-background", "Window-bg"})
    {
        SCOPED_TRACE(name);
        // An unknown name reads as red and is logged.
        EXPECT_EQ(table->GetColour(name), juce::Colours::red);
        EXPECT_TRUE(mLog->Contains(std::string("Colour ") + name + " not found."));
        try
        {
            // Writing an unknown name throws instead of adding it, so only names the table already
            // holds can be written.
            table->SetColour(name, juce::Colours::blue);
            ADD_FAILURE() << "no exception";
        }
        catch (const Velmaro::CException& e)
        {
            // The exact text, including the source method and location suffix that CException
            // appends.
            EXPECT_EQ(std::string(e.what()), std::string("Colour ") + name +
                                                 " not defined.(Velmaro::JuceVelmaroLib::KColour::SetColour::Line 62)");
        }
        // The failed write left the name unknown: it still reads as red.
        EXPECT_EQ(table->GetColour(name), juce::Colours::red);
    }
    // A known name is written and read back.
    table->SetColour("window-bg", juce::Colours::blue);
    EXPECT_EQ(table->GetColour("window-bg"), juce::Colours::blue);
}

TEST_F(KColourTest, ParsesFrameworkNamesAndHexadecimalValues)
{
    enum Outcome
    {
        kColour,
        kInvalid,
        kOutOfRange
    };
    struct Case
    {
        const char* value;
        Outcome outcome;
        juce::uint32 argb;
    };
    // The minus cases follow std::stoul, which negates in unsigned arithmetic: "-ff" becomes 2^64
    // - 255, whose low 32 bits are 0xffffff01, and "-1" gives all ones. "ff0000" has only six
    // digits, so its top byte, the alpha, is 0.
    const Case cases[] = {
        // Framework names: any case, blanks around them ignored.
        {"red", kColour, 0xffff0000},
        {"Red", kColour, 0xffff0000},
        {" red ", kColour, 0xffff0000},
        {"LightGrey", kColour, 0xffd3d3d3},
        {"transparentblack", kColour, 0x00000000},
        {" TransparentWhite", kColour, 0x00ffffff},
        // White is the framework's answer for unknown names too, so only the exact spelling counts.
        {"white", kColour, 0xffffffff},
        {"White", kInvalid, 0},
        {" white", kInvalid, 0},
        // Hexadecimal: six digits carry no alpha; reading stops at the first non-digit.
        {"ffffffff", kColour, 0xffffffff},
        {"0xffffffff", kColour, 0xffffffff},
        {"80112233", kColour, 0x80112233},
        {"ff0000", kColour, 0x00ff0000},
        {"ff0000zz", kColour, 0x00ff0000},
        {"  ff00ff00", kColour, 0xff00ff00},
        {"-1", kColour, 0xffffffff},
        {"-ff", kColour, 0xffffff01},
        {"#ff0000", kInvalid, 0},
        {"", kInvalid, 0},
        {"zz", kInvalid, 0},
        // More than 32 bits, however the 64-bit library would read them.
        {"1ffffffff", kOutOfRange, 0},
        {"ffffffffffffffff", kOutOfRange, 0},
        {"-100000000", kOutOfRange, 0},
    };
    // One document owns every attribute made below; each case adds one.
    xml_tools::Document doc;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string("value \"") + c.value + "\"");
        const xml_tools::Attribute* attribute = doc.allocate_attribute("value", c.value);
        switch (c.outcome)
        {
        case kColour:
            EXPECT_EQ(KColour::ParseColour(attribute).getARGB(), c.argb);
            break;
        case kInvalid:
            try
            {
                KColour::ParseColour(attribute);
                ADD_FAILURE() << "no exception";
            }
            catch (const std::invalid_argument& e)
            {
                // The message is the standard library's, so text that is not a number reaches the
                // caller as std::stoul's own exception.
                EXPECT_STREQ(e.what(), "invalid stoul argument");
            }
            break;
        case kOutOfRange:
            try
            {
                KColour::ParseColour(attribute);
                ADD_FAILURE() << "no exception";
            }
            catch (const std::out_of_range& e)
            {
                // Values beyond 32 bits get the same kind of message, as std::out_of_range.
                EXPECT_STREQ(e.what(), "stoul argument out of range");
            }
            break;
        }
    }
}

TEST_F(KColourTest, AMissingAttributeIsAnError)
{
    try
    {
        // A null attribute is refused with a CException, not with a standard-library exception.
        KColour::ParseColour(nullptr);
        FAIL() << "no exception";
    }
    catch (const Velmaro::CException& e)
    {
        const std::string text = e.what();
        // rfind starting at 0 checks only the start of the text; the second check looks for the
        // source file and its location suffix.
        EXPECT_EQ(text.rfind("Attribute color empty - should be tested before calling function(", 0), 0u) << text;
        EXPECT_NE(text.find("KColour.cpp::Line 82)"), std::string::npos) << text;
    }
}
}
