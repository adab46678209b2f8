/*
 * Exercises ParamValue, a value that is either a four-byte float or an owned byte block, through
 * its setters, copies and comparisons, and also the unit word table. Each test runs in a fixture
 * that captures the log with the "internal" category written at debug, so refusals can be checked
 * by their logged text and failed assertions throw. Table-driven tests rebuild the value and clear
 * the log for each case, so every expectation sees only that case's effects.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <vector>

#include "tests/wrapperlib/Params/ParamsTestLog.h"
#include "wrapperlib/src/Params/ParamValue.h"

using namespace Velmaro::WrapperLib;

namespace
{
class ParamValueTest : public ParamsTest::LoggedTest
{
protected:
    void SetUp() override
    {
        LoggedTest::SetUp();
        // Writing "internal" at debug makes that category's failed assertions throw, which the
        // GetFloat test below relies on.
        LogCategories({"internal"});
    }

    static std::vector<uint8_t> Bytes(const ParamValue& value)
    {
        // Copies the block into a vector so a case can compare content and length in one
        // expectation; it is used only on data values, whose GetData points at GetDataSize bytes.
        return std::vector<uint8_t>(value.GetData(), value.GetData() + value.GetDataSize());
    }

    static ParamValue Data(std::vector<uint8_t> bytes)
    {
        ParamValue value;
        // The helper expects SetData to succeed, so a refused length fails the calling test rather
        // than passing silently.
        EXPECT_TRUE(value.SetData(bytes.data(), static_cast<int32>(bytes.size())));
        return value;
    }
};

TEST_F(ParamValueTest, NewValueIsFloatZeroOfFourBytes)
{
    const ParamValue value;
    EXPECT_EQ(value.GetType(), ParamValue::kTypeFloat);
    EXPECT_EQ(value.GetDataSize(), 4u);
    // A float value has no byte block: its size reads 4 while GetData stays null.
    EXPECT_EQ(value.GetData(), nullptr);
    EXPECT_EQ(value.GetFloat(), 0.0f);
}

TEST_F(ParamValueTest, SetValueWritesWhatFitsAndRefusesTheRest)
{
    const float f = 0.75f;
    uint8_t floatBytes[8] = {};
    std::memcpy(floatBytes, &f, sizeof(f));
    const std::vector<uint8_t> four = {1, 2, 3, 4};
    std::vector<uint8_t> fourPadded = four;
    fourPadded.resize(16, 0);
    const std::vector<uint8_t> twenty(20, 9);
    const std::vector<uint8_t> old(16, 7);

    struct Case
    {
        const char* name;
        bool dataTarget; // a 16-byte block of 7s, else float 0.25
        const void* bytes;
        int32 type;
        size_t size;
        bool result;
        float expectedFloat;
        std::vector<uint8_t> expectedBytes;
        const char* logged;
    };
    // A float target accepts exactly 4 bytes of float type; 8 bytes still store the float from the
    // first four, but the call returns false and logs the expected size. Two bytes, a null source,
    // or any other type leave 0.25 in place. A 16-byte data target takes 4 bytes into its front
    // and zeroes the other 12, keeping size 16, while 20 bytes are refused and the 7s remain.
    const Case cases[] = {
        {"float of 4 bytes", false, floatBytes, ParamValue::kTypeFloat, 4, true, 0.75f, {}, nullptr},
        {"float of 8 bytes: stored, reported",
         false,
         floatBytes,
         ParamValue::kTypeFloat,
         8,
         false,
         0.75f,
         {},
         "datasize should be 4"},
        {"float of 2 bytes: untouched",
         false,
         floatBytes,
         ParamValue::kTypeFloat,
         2,
         false,
         0.25f,
         {},
         "datasize should be 4"},
        {"no bytes", false, nullptr, ParamValue::kTypeFloat, 4, false, 0.25f, {}, nullptr},
        {"type other than its own", false, floatBytes, ParamValue::kTypeData, 4, false, 0.25f, {}, "mType = 1"},
        {"unknown type", false, floatBytes, 7, 4, false, 0.25f, {}, "mType = 1"},
        {"4 bytes into 16", true, four.data(), ParamValue::kTypeData, 4, true, 0.0f, fourPadded, nullptr},
        {"20 bytes into 16: untouched", true, twenty.data(), ParamValue::kTypeData, 20, false, 0.0f, old,
         "param value : data copied is bigger than the buffer size \n[LOG] ## mDataByteSize = 16\n"
         "[LOG] ## inDataSize = 20"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Clearing per case stops an earlier case's lines from satisfying WasLogged or breaking
        // the empty-log check.
        ClearLog();
        ParamValue value;
        // A data target gets its 16-byte block before SetValue, so the size checks compare against
        // 16 rather than 4.
        if (c.dataTarget)
            value.SetData(old.data(), 16);
        else
            value.SetFloat(0.25f);

        EXPECT_EQ(value.SetValue(c.bytes, c.type, c.size), c.result);
        if (c.dataTarget)
        {
            EXPECT_EQ(value.GetDataSize(), 16u);
            EXPECT_EQ(Bytes(value), c.expectedBytes);
        }
        else
        {
            EXPECT_EQ(value.GetFloat(), c.expectedFloat);
        }
        if (c.logged != nullptr)
        {
            EXPECT_TRUE(WasLogged(c.logged)) << Logged();
        }
        // A successful write must leave nothing at all in the captured log.
        if (c.result)
        {
            EXPECT_EQ(Logged(), "");
        }
    }
}

TEST_F(ParamValueTest, SetTakesAFloatOnlyFromFourBytes)
{
    const float f = 3.5f;
    ParamValue value;
    value.SetFloat(1.0f);

    // Both refusals keep the earlier 1.0; only the short-size refusal is required to log.
    EXPECT_FALSE(value.Set(&f, 3, ParamValue::kTypeFloat));
    EXPECT_FALSE(value.Set(nullptr, 4, ParamValue::kTypeFloat));
    EXPECT_EQ(value.GetFloat(), 1.0f);
    EXPECT_TRUE(WasLogged("datasize should be 4"));

    EXPECT_TRUE(value.Set(&f, 4, ParamValue::kTypeFloat));
    EXPECT_EQ(value.GetFloat(), 3.5f);

    const uint8_t bytes[3] = {1, 2, 3};
    // Set with the data type switches a float value to a byte block of the given size, here 3.
    EXPECT_TRUE(value.Set(bytes, 3, ParamValue::kTypeData));
    EXPECT_TRUE(value.IsData());
    EXPECT_EQ(Bytes(value), std::vector<uint8_t>({1, 2, 3}));
}

TEST_F(ParamValueTest, SetDataRefusesNegativeAndOversizedLengths)
{
    // Negative lengths and one past kMaxDataByteSize are each refused, so the earlier {5, 6}
    // survives and the refusal is logged.
    for (int32 length : {-1, -100000, ParamValue::kMaxDataByteSize + 1})
    {
        SCOPED_TRACE(length);
        ClearLog();
        ParamValue value = Data({5, 6});
        EXPECT_FALSE(value.SetData(nullptr, length));
        EXPECT_EQ(Bytes(value), std::vector<uint8_t>({5, 6}));
        EXPECT_TRUE(WasLogged("param value : refused data size ")) << Logged();
    }
    ParamValue zeroed;
    // A null source with a valid length allocates the block and zero-fills it, giving 8 bytes of
    // 0.
    EXPECT_TRUE(zeroed.SetData(nullptr, 8));
    EXPECT_EQ(Bytes(zeroed), std::vector<uint8_t>(8, 0));
}

TEST_F(ParamValueTest, CopiesOwnTheirBytesAndSelfCopiesAreSafe)
{
    const ParamValue source = Data({1, 2, 3, 4});
    ParamValue copy;
    // Assignment copies the block, so writing through the copy's pointer leaves the source
    // unchanged.
    copy = source;
    copy.GetData()[0] = 99;
    EXPECT_EQ(Bytes(source), std::vector<uint8_t>({1, 2, 3, 4}));
    EXPECT_EQ(copy.GetDataSize(), 4u);

    ParamValue self = Data({1, 2, 3, 4});
    const ParamValue& alias = self;
    // Assigning a value to itself through a reference keeps its bytes intact.
    self = alias;
    EXPECT_EQ(Bytes(self), std::vector<uint8_t>({1, 2, 3, 4}));

    // From inside its own buffer: the new block is filled before the old one goes.
    EXPECT_TRUE(self.SetData(self.GetData() + 1, 3));
    EXPECT_EQ(Bytes(self), std::vector<uint8_t>({2, 3, 4}));
    // SetValue writes into the existing 3-byte block without resizing it: the bytes at offsets 1
    // and 2, {3, 4}, land at the front and the third byte is zeroed, giving {3, 4, 0}.
    EXPECT_TRUE(self.SetValue(self.GetData() + 1, ParamValue::kTypeData, 2));
    EXPECT_EQ(Bytes(self), std::vector<uint8_t>({3, 4, 0}));

    ParamValue floatCopy(source);
    // SetFloat turns a copied data value back into a float, so a later copy of it has a null
    // GetData.
    floatCopy.SetFloat(0.5f);
    ParamValue other = floatCopy;
    EXPECT_TRUE(other.IsFloat());
    EXPECT_EQ(other.GetFloat(), 0.5f);
    EXPECT_EQ(other.GetData(), nullptr);
    // Equality looks at type and content: two equal floats compare equal, a float and a data value
    // do not, and the mutated copy differs from its source.
    EXPECT_TRUE(other == floatCopy);
    EXPECT_FALSE(other == source);
    EXPECT_TRUE(copy != source);
}

TEST_F(ParamValueTest, GetFloatOfDataAssertsTypeIsWrong)
{
    const ParamValue data = Data({1});
    // With "internal" at debug, the type assertion logs its text and then throws.
    EXPECT_THROW(data.GetFloat(), std::logic_error);
    EXPECT_TRUE(WasLogged("assert fail  => false")) << Logged();
    EXPECT_TRUE(WasLogged("type is wrong"));

    // With no category configured, the assertion neither logs nor throws, and GetFloat of a data
    // value returns 0.
    LogNothing();
    EXPECT_EQ(data.GetFloat(), 0.0f);
}

TEST(ParamUnitTest, WordsAndNumbers)
{
    // Each unit word and its number must convert in both directions.
    const std::pair<const char*, int32> table[] = {{"Hz", 0},        {"%", 1},     {"ms", 2},      {"dB", 3},
                                                   {"semitones", 4}, {"cents", 5}, {"octaves", 6}, {"noUnit", 7}};
    for (const auto& [word, number] : table)
    {
        int32 unit = -1;
        EXPECT_TRUE(GetParamUnitFromWord(word, unit)) << word;
        EXPECT_EQ(unit, number);
        EXPECT_STREQ(GetParamUnitWord(number), word);
    }
    int32 unit = -1;
    // Word matching is case-sensitive, and a failed lookup leaves the output at -1.
    EXPECT_FALSE(GetParamUnitFromWord("hz", unit));
    EXPECT_EQ(unit, -1);
    // A number past the table gives an empty word.
    EXPECT_STREQ(GetParamUnitWord(8), "");
}
}
