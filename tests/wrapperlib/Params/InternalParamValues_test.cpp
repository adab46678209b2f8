/*
 * Checks the table of internal parameter values built from the descriptors registered in
 * ParameterDescriptors. Init copies each descriptor's default into its own entry, lookups take
 * internal ids (0x80000000 | index), and SetValue accepts only an id and size that fit the entry.
 * With logging off, a host-visible id gets null or false; with the "parameters" category on, the
 * same call throws logic_error after logging the failed assertion. SetUp rebuilds the descriptor
 * singleton and TearDown clears it, so the tables of one test never reach another.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <vector>

#include "tests/wrapperlib/Params/ParamsTestLog.h"
#include "wrapperlib/src/Params/InternalParamValues.h"
#include "wrapperlib/src/Params/ParameterDescriptors.h"

using namespace Velmaro::WrapperLib;

namespace
{
class InternalParamValuesTest : public ParamsTest::LoggedTest
{
protected:
    // Six float parameters (defaults 0, 0.1, ... 0.5) and a data parameter of 8 bytes at index 6.
    void SetUp() override
    {
        LoggedTest::SetUp();
        // Clearing first keeps descriptors from an earlier test from shifting the indices;
        // internal index i answers to id 0x80000000 | i.
        ParameterDescriptors::Kill();
        ParameterDescriptors* tables = ParameterDescriptors::GetInstance();
        for (int i = 0; i < 6; ++i)
        {
            ParameterDescriptor d;
            d.mName = "p" + std::to_string(i);
            d.mData.SetFloat(0.1f * static_cast<float>(i));
            tables->AddInternalDescriptor(d);
        }
        ParameterDescriptor data;
        data.mName = "data";
        // No source bytes are given, so the entry is expected to hold eight zero bytes after Init.
        data.mData.SetData(nullptr, 8);
        tables->AddInternalDescriptor(data);
        ASSERT_FALSE(mValues.IsInitialized());
        ASSERT_TRUE(mValues.Init());
    }
    void TearDown() override
    {
        ParameterDescriptors::Kill();
        LoggedTest::TearDown();
    }

    InternalParamValues mValues;
};

TEST_F(InternalParamValuesTest, InitTakesEveryDescriptorDefault)
{
    EXPECT_TRUE(mValues.IsInitialized());
    ASSERT_EQ(mValues.GetSize(), 7u);
    for (uint32 i = 0; i < 6; ++i)
        EXPECT_EQ(mValues.GetValue(0x80000000 | i)->GetFloat(), 0.1f * static_cast<float>(i));
    const ParamValue* data = mValues.GetValue(0x80000006);
    ASSERT_TRUE(data->IsData());
    EXPECT_EQ(data->GetDataSize(), 8u);
    EXPECT_EQ(std::vector<uint8_t>(data->GetData(), data->GetData() + 8), std::vector<uint8_t>(8, 0));
}

TEST_F(InternalParamValuesTest, OnlyInternalIdsInsideTheTableHaveEntries)
{
    LogNothing();
    EXPECT_EQ(mValues.GetValue(5), nullptr);
    // 0x80000007 is one past the seven entries, so it has no value.
    EXPECT_EQ(mValues.GetValue(0x80000007), nullptr);
    EXPECT_EQ(mValues.GetValue(0x80000000), mValues.GetValue(0x80000000));
    EXPECT_NE(mValues.GetValue(0x80000000), nullptr);

    LogCategories({"parameters"});
    EXPECT_THROW(mValues.GetValue(5), std::logic_error);
    EXPECT_TRUE(WasLogged("assert fail  => InternalParamIds::IsInternalParam(inParamId)")) << Logged();
    EXPECT_TRUE(WasLogged("not internal param id"));
}

TEST_F(InternalParamValuesTest, SetValueWritesOnlyItsOwnEntry)
{
    LogNothing();
    const float f = 0.9f;
    // Host-visible id 5 must not reach internal entry 5.
    EXPECT_FALSE(mValues.SetValue(5, 4, &f));
    EXPECT_EQ(mValues.GetValue(0x80000005)->GetFloat(), 0.5f);

    EXPECT_TRUE(mValues.SetValue(0x80000005, 4, &f));
    EXPECT_EQ(mValues.GetValue(0x80000005)->GetFloat(), 0.9f);

    // A negative size and a size of 2 are both refused for a float entry, and entry 4 keeps its
    // default 0.4.
    EXPECT_FALSE(mValues.SetValue(0x80000004, -4, &f));
    EXPECT_FALSE(mValues.SetValue(0x80000004, 2, &f));
    EXPECT_EQ(mValues.GetValue(0x80000004)->GetFloat(), 0.4f);

    const uint8_t bytes[3] = {1, 2, 3};
    // A 3-byte write into the 8-byte data entry is accepted, while a null source at 361 is
    // refused.
    EXPECT_TRUE(mValues.SetValue(0x80000006, 3, bytes));
    EXPECT_EQ(mValues.GetValue(0x80000006)->GetData()[2], 3);
    EXPECT_FALSE(mValues.SetValue(0x80000006, 3, nullptr));

    try
    {
        // Past the table, SetValue throws out_of_range instead of answering false.
        mValues.SetValue(0x80000007, 4, &f);
        ADD_FAILURE() << "no exception";
    }
    catch (const std::out_of_range& e)
    {
        EXPECT_STREQ(e.what(), "invalid vector<T> subscript");
    }

    LogCategories({"parameters"});
    // With the "parameters" category on, the host id throws, and entry 5 still holds the 0.9
    // written above.
    EXPECT_THROW(mValues.SetValue(5, 4, &f), std::logic_error);
    EXPECT_EQ(mValues.GetValue(0x80000005)->GetFloat(), 0.9f);
}
}
