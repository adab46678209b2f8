/*
 * Checks the process-wide descriptor table reached through GetInstance. Each added record takes
 * its position as its id, and lookup by name is exact and case-sensitive, answering the first
 * match. Out-of-range or unknown lookups give an empty record, and refused additions leave the
 * size unchanged. The assertions expect the table to start empty in each test.
 */
#include <gtest/gtest.h>

#include "ContentTestSupport.h"
#include "wrapperlib/src/VelmaroProcessor/ProcessorDescriptors.h"

using Velmaro::WrapperLib::ProcessorDescriptors;

namespace
{
class ProcessorDescriptorsTest : public ContentTest::LoggedFixture
{
protected:
    // Every test goes through the one shared instance, never a local table.
    ProcessorDescriptors& Table() { return *ProcessorDescriptors::GetInstance(); }
};

TEST_F(ProcessorDescriptorsTest, RecordsGetTheirPositionAsIdAndAreFoundByExactName)
{
    ASSERT_TRUE(Table().AddDescriptor("x.so", "Main"));
    ASSERT_TRUE(Table().AddDescriptor("y.so", "Synth"));
    ASSERT_TRUE(Table().AddDescriptor("z.so", "Synth")); // duplicates are accepted; the first one answers

    EXPECT_EQ(Table().GetSize(), 3u);
    EXPECT_EQ(Table().GetDescriptor(1).mProcessorId, 1);
    const auto& synth = Table().Contains("Synth");
    EXPECT_EQ(synth.mProcessorLibPath, "y.so");
    EXPECT_EQ(synth.mProcessorId, 1);
    // A name that differs only in case, or an empty name, finds nothing and answers an empty
    // record.
    EXPECT_TRUE(Table().Contains("synth").mProcessorInstanceName.empty());
    EXPECT_TRUE(Table().Contains("").mProcessorInstanceName.empty());

    EXPECT_EQ(Table().Dump(), "ProcessorDescriptor idx0 Type:x.so Name:Main Id:0\n"
                              "ProcessorDescriptor idx1 Type:y.so Name:Synth Id:1\n"
                              "ProcessorDescriptor idx2 Type:z.so Name:Synth Id:2\n");
}

TEST_F(ProcessorDescriptorsTest, OutOfRangeIndexAnswersTheEmptyRecordAndLogs)
{
    Table().AddDescriptor("x.so", "Main");
    // Index 1 is one past the only record.
    const auto& missing = Table().GetDescriptor(1);
    EXPECT_TRUE(missing.mProcessorInstanceName.empty());
    EXPECT_TRUE(missing.mProcessorLibPath.empty());
    EXPECT_EQ(missing.mProcessorId, 0);
    EXPECT_TRUE(mSink.HasMessageStartingWith("parameter not found"));
}

TEST_F(ProcessorDescriptorsTest, EmptyPathOrNameIsRefusedAndLeavesTheTableUnchanged)
{
    EXPECT_FALSE(Table().AddDescriptor("x.so", ""));
    EXPECT_FALSE(Table().AddDescriptor("", "Main"));
    EXPECT_EQ(Table().GetSize(), 0u);
    EXPECT_TRUE(mSink.HasMessageStartingWith("empty id or type of descriptor"));
}
}
