// The demo skin's modulations window, built in-process in strict mode against the demo contents file: the
// shared matrices are the two oscillators' slot parameters, the destination panel has its four complete rows
// and one signal per destination, and the destination bar's tabs choose what the panel shows.
#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <string>

#include "jucevelmarolib/src/modulations/ModulationsCache.h"
#include "jucevelmarolib/src/modulations/ModulationsDestPanel.h"
#include "jucevelmarolib/src/modulations/MultiModulationsCache.h"
#include "tests/support/ContentsTestBuilder.h"
#include "tests/tools/skinbuild/DemoSkinTestSupport.h"

namespace
{
using Velmaro::JuceVelmaroLib::ModulationsCache;
using Velmaro::JuceVelmaroLib::ModulationsDestPanel;
using Velmaro::JuceVelmaroLib::ModulationSourceRow;

class DemoModulationsTest : public lumbra_test::DemoSkinFixture
{
protected:
    DemoModulationsTest() : DemoSkinFixture("t_demo_modulations") {}

    void SetUp() override
    {
        DemoSkinFixture::SetUp();
        if (HasFatalFailure())
            return;
        // The panel is fetched once here; a missing or differently typed ModPanel stops every test
        // at SetUp.
        mPanel = dynamic_cast<ModulationsDestPanel*>(mBuild->Builder().GetComponent("ModPanel"));
        ASSERT_NE(mPanel, nullptr);
    }

    ModulationsDestPanel* mPanel = nullptr;
};

TEST_F(DemoModulationsTest, TheMatricesAreTheOscillatorsSlotsAndThePanelHasFourCompleteRows)
{
    auto* contents = dynamic_cast<lumbra_test::ContentsTestBuilder*>(&mBuild->Builder());
    ASSERT_NE(contents, nullptr);
    // The builder's context holds the shared matrix cache, which keeps one ModulationsCache per
    // oscillator.
    auto* shared = mBuild->Builder().GetContext().mMultiModulationsCache;
    ASSERT_NE(shared, nullptr);
    const auto caches = shared->GetCaches();
    ASSERT_EQ(caches.size(), 2u);
    for (int osc = 1; osc <= 2; ++osc)
    {
        SCOPED_TRACE(osc);
        // Oscillators 1 and 2 map to caches 0 and 1.
        ModulationsCache& cache = *caches[static_cast<std::size_t>(osc - 1)];
        const std::string prefix = "Osc" + std::to_string(osc) + "_Mod";
        // Each cache is 8 slots of 4 parameters; parameter 0 is the source, 1 the destination and
        // 3 the quantize flag, so slot 7, parameter 1 of oscillator 2 must be Osc2_Mod8_Dst.
        EXPECT_EQ(cache.GetNbSlots(), 8);
        EXPECT_EQ(cache.GetNbParamsPerSlot(), 4);
        EXPECT_EQ(cache.GetSlotParamId(0, 0), contents->FindId(prefix + "1_Src", true));
        EXPECT_EQ(cache.GetSlotParamId(7, 1), contents->FindId(prefix + "8_Dst", true));
        EXPECT_EQ(cache.GetSlotParamId(7, 3), contents->FindId(prefix + "8_Quantize", true));
    }
    // After the build the first oscillator's matrix is the one shown.
    EXPECT_EQ(shared->GetActiveCache(), caches[0]);

    ASSERT_EQ(mPanel->GetRows().size(), 4u);
    for (const ModulationSourceRow& row : mPanel->GetRows())
    {
        // A row counts as complete when both its second amount and its quantize control were
        // built.
        EXPECT_NE(row.mAmountBis, nullptr);
        EXPECT_NE(row.mQuantize, nullptr);
    }
    // None, Pitch, Level, Cutoff, Pan; Pitch shown first.
    EXPECT_EQ(mPanel->GetNbDestinationSignals(), 5u);
    // Index 0 is None, so 1 means Pitch is the destination shown first.
    EXPECT_EQ(mPanel->GetCurrentDestIdx(), 1);
}

TEST_F(DemoModulationsTest, ATabOfTheDestinationBarShowsItsDestination)
{
    // Starting at 1, each click picks an index other than the one shown, so a tab that did nothing
    // would fail the check; the loop ends back on Pitch.
    for (const int destination : {3, 4, 1})
    {
        SCOPED_TRACE(destination);
        auto* tab = mBuild->Builder().GetComponent("ModDest" + std::to_string(destination));
        ASSERT_NE(tab, nullptr);
        // Press and release are both sent, as a full click would.
        tab->mouseDown(lumbra_test::PressOn(*tab));
        tab->mouseUp(lumbra_test::PressOn(*tab));
        EXPECT_EQ(mPanel->GetCurrentDestIdx(), destination);
    }
}
} // namespace
