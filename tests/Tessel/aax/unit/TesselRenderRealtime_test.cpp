// The render procedure on the audio thread: rendering, bypass and silence allocate nothing and wait on nothing.

#include <gtest/gtest.h>

#include "Tessel/src/aax/TesselDescription.h"
#include "tests/Tessel/aax/unit/TesselFakes.h"
#include "tests/Tessel/support/RealtimeBlock.h"

namespace TesselTest
{
namespace
{
using RealtimeRenderTest = TesselFixture;

TEST_F(RealtimeRenderTest, TheHooksCount)
{
    AaxTest::ExpectHooksCount();
}

// Three records go through one Tessel_ProcessContexts call: played has its private data reset,
// bypassed has it reset and its bypass flag set, and empty gets neither, so its output is expected
// to stay at zero.
TEST_F(RealtimeRenderTest, RenderingBypassAndSilenceAllocateNothingAndTakeNoLock)
{
    // Set before MakeInitialised, so the quiet process knob is already in force when the rendering
    // is made.
    world.knobs.quietProcess = true;
    auto rendering = MakeInitialised();
    AaxTest::FixedInput input({});
    AaxTest::RunningTransport transport;
    AaxTest::RealtimeBlock played(256, &input, nullptr, &transport);
    AaxTest::RealtimeBlock bypassed(256, &input, nullptr, &transport);
    AaxTest::RealtimeBlock empty(256, &input, nullptr, &transport);
    ASSERT_EQ(rendering->ResetFieldData(kFieldPrivateData, &played.slot, sizeof(played.slot)), kSuccess);
    ASSERT_EQ(rendering->ResetFieldData(kFieldPrivateData, &bypassed.slot, sizeof(bypassed.slot)), kSuccess);
    bypassed.bypass = 1;
    AlgorithmContext* records[] = {&played.context, &bypassed.context, &empty.context};

    // Passes with counted false make the same call outside any CountedScope, so only the counted
    // passes can reach the tally.
    const AaxTest::HookTally tally = AaxTest::CountBlocks(4, 16, [&](bool counted) {
        if (counted)
        {
            const lumbra_test::CountedScope scope;
            Tessel_ProcessContexts(records, records + 3);
        }
        else
        {
            Tessel_ProcessContexts(records, records + 3);
        }
    });
    AaxTest::ExpectNothingCounted(tally);
    // 20 is the 4 plus 16 given to CountBlocks.
    EXPECT_EQ(world.processCalls.load(), 20);
    // Channel 33, sample 255 is the last sample of the 256-sample block.
    EXPECT_EQ(played.outputs[33][255], world.knobs.renderValue);
    EXPECT_EQ(bypassed.outputs[1][0], 0.25f);
    EXPECT_EQ(empty.outputs[0][0], 0.f);
}

TEST_F(RealtimeRenderTest, ThePlugInsAutomationIsRecordedWithoutAllocating)
{
    // A VST2 plug-in reports its moves from its processing.
    auto parameters = MakeInitialised();
    // The value read back at the end, 0.75, is the one set only in counted passes.
    const AaxTest::HookTally tally = AaxTest::CountBlocks(1, 8, [&](bool counted) {
        if (counted)
        {
            const lumbra_test::CountedScope scope;
            parameters->SetParameterNormalizedValue("3", 0.75);
        }
        else
        {
            parameters->SetParameterNormalizedValue("3", 0.5);
        }
    });
    AaxTest::ExpectNothingCounted(tally);
    double value = 0;
    ASSERT_EQ(parameters->GetParameterNormalizedValue("3", &value), kSuccess);
    EXPECT_EQ(value, 0.75);
}
} // namespace
} // namespace TesselTest
