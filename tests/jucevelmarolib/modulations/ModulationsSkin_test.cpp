// The skin's shared modulation component, read by the builder.
#include <gtest/gtest.h>

#include <string>

#include "jucevelmarolib/src/DeclarativeUI/SmartComponent.h"
#include "jucevelmarolib/src/modulations/ModulationsCache.h"
#include "jucevelmarolib/src/modulations/MultiModulationsCache.h"
#include "tests/support/ContentsTestBuilder.h"
#include "tests/support/TestEnv.h"

using namespace Velmaro::JuceVelmaroLib;

namespace
{
// Builds the two-matrix fixture skin into a bare root component, then checks that the builder's
// context still holds the shared multi-modulation cache with the matrices and links the fixture
// declares.
TEST(ModulationsSkinTest, TheBuilderKeepsTheSharedCacheForTheWidgetsBuiltAfterIt)
{
    const std::string skin = std::string(lumbra_test::EnvPath("LUMBRA_TEST_DATA_DIR")) +
                             "/jucevelmarolib/modulations/fixtures/two_matrices.xml";
    DeclarativeUI::SmartComponent root("root");
    lumbra_test::ContentsTestBuilder builder(&root, lumbra_test::DemoResource("lumbra_vst3.xml"));
    ASSERT_TRUE(builder.BuildUI(skin));
    MultiModulationsCache* shared = builder.GetContext().mMultiModulationsCache;
    // Stops the test on a null cache, so the index checks below never dereference it.
    ASSERT_NE(shared, nullptr);
    ASSERT_EQ(shared->GetCaches().size(), 2U);
    // One source id and one amount id tie each matrix to its place in the fixture.
    EXPECT_EQ(shared->GetCaches()[0]->GetSourceParamId(0), 9000U);
    EXPECT_EQ(shared->GetCaches()[1]->GetAmountParamId(1), 9106U);
    EXPECT_EQ(shared->GetLinks().size(), 8U);
}
} // namespace
