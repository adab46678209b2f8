// The shared cache of several matrices: reading the element, the links that keep the matrices equal, the
// active matrix, and the refusals.
#include "jucevelmarolib/src/modulations/MultiModulationsCache.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "jucevelmarolib/src/DeclarativeUI/ParametersAttributes.h"
#include "jucevelmarolib/src/DeclarativeUI/UIBuilderContext.h"
#include "jucevelmarolib/src/DeclarativeUI/ViewLinked.h"
#include "jucevelmarolib/src/modulations/ModulationsCache.h"
#include "tests/jucevelmarolib/DeclarativeUI/DeclarativeUITestSupport.h"
#include "tests/jucevelmarolib/modulations/ModulationsTestSupport.h"

using namespace Velmaro::JuceVelmaroLib;
using namespace Velmaro::JuceVelmaroLib::DeclarativeUI;

namespace
{
// Four matrices of 8 slots × 3 parameters named M1..M4, ids 100, 124, 148, 172.
const char* const kMultiFourMatrices = R"(<multimodulations><array><replace src="#I" from="1" to="4"/>
    <modulations nb-slots="8" param="M#I"/></array></multimodulations>)";

// Builds caches from skin text against a ModulationBus, so every parameter write is journaled and
// notifications reach the bound views only when the test calls Deliver.
class MultiModulationsCacheTest : public ::testing::Test
{
protected:
    // Resolves M1..M4 to their base ids and gives the caller ownership of the cache; mBus and
    // mStore are fixture members, so they outlive every cache made here.
    std::unique_ptr<MultiModulationsCache> Make(const std::string& inXml)
    {
        const lumbra_test::XmlText xml(inXml);
        UIBuilderContext context;
        context.mGenerator = &mBus;
        // Defines "#I" as a constant so the array's replace element may use it; an undefined one
        // such as "#J" is refused in a later test.
        context.mStringConstants["#I"] = "";
        // Only the four base names resolve and any other gives kNoParamId, so each matrix's slot
        // ids are counted from its base.
        context.mResolveParameterId = [](const std::string&, const std::string& inText, bool) {
            const std::map<std::string, std::uint32_t> names = {{"M1", 100}, {"M2", 124}, {"M3", 148}, {"M4", 172}};
            const auto found = names.find(inText);
            return found != names.end() ? found->second : kNoParamId;
        };
        return std::unique_ptr<MultiModulationsCache>(
            MultiModulationsCache::Create(xml.Root(), "MultiModulations", &mStore, context));
    }

    // The value of one slot parameter in each matrix.
    std::vector<float> Across(MultiModulationsCache& inMulti, int inSlot, int inK) const
    {
        std::vector<float> values;
        // One value per matrix, in the order GetCaches returns them, so a fully linked slot
        // parameter reads as four equal values.
        for (ModulationsCache* cache : inMulti.GetCaches())
            values.push_back(mBus.Value(cache->GetSlotParamId(inSlot, inK)));
        return values;
    }

    lumbra_test::ModulationBus mBus;
    lumbra_test::ModulationsLoadingStore mStore;
};

TEST_F(MultiModulationsCacheTest, AnArrayGivesOneMatrixPerItemLinkedSlotParameterBySlotParameter)
{
    auto multi = Make(kMultiFourMatrices);
    const std::vector<ModulationsCache*> caches = multi->GetCaches();
    ASSERT_EQ(caches.size(), 4U);
    // Matrix 3's slot 0 source is its base 172, so slot ids start at the matrix's base.
    EXPECT_EQ(caches[3]->GetSourceParamId(0), 172U);
    EXPECT_EQ(multi->GetActiveCache(), caches[0]);
    const auto& links = multi->GetLinks();
    // 8 slots × 3 parameters give 24 links, ordered slot by slot: index 7 = 2 × 3 + 1 is slot 2,
    // parameter 1, and index 17 = 5 × 3 + 2 is slot 5, parameter 2.
    ASSERT_EQ(links.size(), 24U);
    EXPECT_EQ(links.front()->GetName(), "MultiModulations_Slot0_Param0");
    EXPECT_EQ(links[7]->GetName(), "MultiModulations_Slot2_Param1");
    EXPECT_EQ(links.back()->GetName(), "MultiModulations_Slot7_Param2");
    // A link's parameter index m holds matrix m's id for that slot parameter.
    EXPECT_EQ(links[17]->GetParamIdByIndex(2), caches[2]->GetAmountParamId(5));

    // Matrix 2's slot 5 amount reaches the other three, one write each, and the echoes settle.
    const std::size_t first = mBus.mJournal.size();
    // Matrix 2's slot 5 amount is 148 + 5 × 3 + 2 = 165; HostSet writes no journal line, so the
    // journal shows only the three copies at offset 17 from bases 100, 124 and 172.
    mBus.HostSet(caches[2]->GetAmountParamId(5), 0.75f);
    // A positive count means the echoes settled; -1 would mean the bus stopped at its delivery
    // limit.
    EXPECT_GT(mBus.Deliver(), 0);
    EXPECT_EQ(Across(*multi, 5, 2), (std::vector<float>{0.75f, 0.75f, 0.75f, 0.75f}));
    EXPECT_EQ(mBus.SetsFrom(first), (std::vector<std::string>{"set 117 0.75", "set 141 0.75", "set 189 0.75"}));

    // Steps of an edit through the first matrix's own controller: one write per other matrix for each step.
    mBus.SetItemCount(caches[0]->GetSourceParamId(5), 5);
    // With 5 items the source is a list, and step s is written as s / (5 − 1): 1 gives 0.25, 2
    // gives 0.5, 3 gives 0.75.
    for (const int step : {1, 2, 3})
    {
        const std::size_t before = mBus.mJournal.size();
        caches[0]->SetSource(5, step);
        mBus.Deliver();
        // One set for the edit itself plus one copy to each of the three other matrices; any more
        // would mean an echo wrote again.
        EXPECT_EQ(mBus.SetsFrom(before).size(), 1U + 3U) << step;
        EXPECT_EQ(Across(*multi, 5, 0), (std::vector<float>(4, 0.25f * static_cast<float>(step))));
    }
}

TEST_F(MultiModulationsCacheTest, OneLinkedEditSettlesAfterOneWritePerOtherMatrix)
{
    auto multi = Make(kMultiFourMatrices);
    ModulationsCache* cache = multi->GetCaches()[1];
    // Five items make slot 6's destination, id 124 + 6 × 3 + 1 = 143, a list, so index 2 is
    // written as 2 / 4 = 0.5.
    mBus.SetItemCount(cache->GetDestinationParamId(6), 5);
    const std::size_t first = mBus.mJournal.size();
    cache->SetDestination(6, 2);
    const int deliveries = mBus.Deliver();
    // The edit, the three copies; each told once to the links and caches bound to it.
    EXPECT_EQ(mBus.SetsFrom(first),
              (std::vector<std::string>{"set 143 0.5", "set 119 0.5", "set 167 0.5", "set 191 0.5"}));
    // Four deliveries: the edit and the three copies, each taken from the queue once.
    EXPECT_EQ(deliveries, 4);
}

TEST_F(MultiModulationsCacheTest, TheActiveMatrixAndItsLinkEntries)
{
    // mCalls are (index, value) pairs passed in order to SetActiveCache; the other fields are the
    // expected notification flag, active matrix and link membership of each matrix.
    struct Case
    {
        std::vector<std::pair<int, int>> mCalls;
        std::vector<bool> mNotifying;
        int mActive; // -1 for none
        std::vector<bool> mLinked;
    };
    // Each row starts from a fresh cache. Value 1 makes the index the only notifying matrix and
    // the active one. Value 0 takes the index out of the links, and in the second row, where that
    // index was active, leaves none active. Index -1 with 0 makes all four notify with matrix 0
    // active. Index -1 with 1, and the out-of-range index 4 with 1, leave none notifying or
    // active.
    const Case cases[] = {
        {{{2, 1}}, {false, false, true, false}, 2, {true, true, true, true}},
        {{{2, 1}, {2, 0}}, {false, false, false, false}, -1, {true, true, false, true}},
        {{{1, 0}}, {true, false, true, true}, 0, {true, false, true, true}},
        {{{-1, 1}}, {false, false, false, false}, -1, {true, true, true, true}},
        {{{-1, 0}}, {true, true, true, true}, 0, {true, true, true, true}},
        {{{4, 1}}, {false, false, false, false}, -1, {true, true, true, true}},
        {{{2, 1}, {3, 1}}, {false, false, false, true}, 3, {true, true, true, true}},
    };
    for (const Case& c : cases)
    {
        // A fresh cache per row, so calls from one row never carry into the next.
        auto multi = Make(kMultiFourMatrices);
        for (const auto& [index, value] : c.mCalls)
            multi->SetActiveCache(index, value);
        const std::vector<ModulationsCache*> caches = multi->GetCaches();
        // The last call of each row is distinct, so it labels failures well enough to tell the
        // rows apart.
        const std::string trace = std::to_string(c.mCalls.back().first) + "," + std::to_string(c.mCalls.back().second);
        for (std::size_t m = 0; m < caches.size(); ++m)
        {
            EXPECT_EQ(caches[m]->GetNotificationsEnabled(), c.mNotifying[m]) << trace << " matrix " << m;
            for (const auto& link : multi->GetLinks())
                ASSERT_EQ(link->IsNotified(static_cast<int>(m)), c.mLinked[m]) << trace << " matrix " << m;
        }
        EXPECT_EQ(multi->GetActiveCache(), c.mActive < 0 ? nullptr : caches[static_cast<std::size_t>(c.mActive)])
            << trace;
    }

    // A matrix taken out of the links neither follows nor leads.
    auto multi = Make(kMultiFourMatrices);
    // Takes matrix 2 out of the links before two host changes, one on matrix 2 and one on matrix
    // 0.
    multi->SetActiveCache(2, 0);
    mBus.HostSet(multi->GetCaches()[2]->GetAmountParamId(0), 0.5f);
    mBus.HostSet(multi->GetCaches()[0]->GetAmountParamId(1), 0.25f);
    mBus.Deliver();
    // Slot 0's amount stays only in matrix 2, while slot 1's amount from matrix 0 reaches matrices
    // 1 and 3 but not 2.
    EXPECT_EQ(Across(*multi, 0, 2), (std::vector<float>{0.0f, 0.0f, 0.5f, 0.0f}));
    EXPECT_EQ(Across(*multi, 1, 2), (std::vector<float>{0.25f, 0.25f, 0.0f, 0.25f}));
}

TEST_F(MultiModulationsCacheTest, NothingIsCopiedWhileAPresetLoads)
{
    auto multi = Make(kMultiFourMatrices);
    // Loading is cleared only after Deliver, so every delivery sees it set and each host change
    // stays in its own matrix.
    mStore.SetLoading(true);
    const std::vector<ModulationsCache*> caches = multi->GetCaches();
    for (std::size_t m = 0; m < caches.size(); ++m)
        mBus.HostSet(caches[m]->GetAmountParamId(3), 0.1f * static_cast<float>(m + 1));
    mBus.Deliver();
    mStore.SetLoading(false);
    EXPECT_EQ(Across(*multi, 3, 2), (std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f}));
}

TEST_F(MultiModulationsCacheTest, OneMatrixAndMatricesWithoutSlots)
{
    auto one = Make(R"(<multimodulations><modulations nb-slots="2" quantize="1" param="M1"/></multimodulations>)");
    ASSERT_EQ(one->GetCaches().size(), 1U);
    // With one matrix of two slots, the asserted counts are 8 links and a single parameter in link
    // 5.
    EXPECT_EQ(one->GetLinks().size(), 8U);
    EXPECT_EQ(one->GetLinks()[5]->GetParamCount(), 1U);
    mBus.HostSet(105, 0.5f);
    // One delivery only: with no other matrix there is nothing to copy to.
    EXPECT_EQ(mBus.Deliver(), 1);

    auto empty = Make(R"(<multimodulations><array><replace src="#I" from="1" to="2"/>
        <modulations nb-slots="0" param="M#I"/></array></multimodulations>)");
    // Zero slots still give one cache per array item but no links, and an active matrix can still
    // be chosen.
    EXPECT_EQ(empty->GetCaches().size(), 2U);
    EXPECT_TRUE(empty->GetLinks().empty());
    empty->SetActiveCache(1, 1);
    EXPECT_EQ(empty->GetActiveCache(), empty->GetCaches()[1]);
}

TEST_F(MultiModulationsCacheTest, MatricesOfAnotherShapeAndBadElementsAreRefused)
{
    struct Case
    {
        const char* mXml;
        std::string mText;
    };
    // Each row's text is compared as a prefix of the thrown message.
    const Case cases[] = {
        {R"(<multimodulations><other/></multimodulations>)", "Node (modulations) required not defined "},
        {R"(<multimodulations><array><replace src="#J" from="1" to="2"/><modulations nb-slots="8" param="M1"/>
            </array></multimodulations>)",
         "Constants #J has not be defined in constants"},
        {R"(<multimodulations><modulations nb-slots="8"/></multimodulations>)",
         "No parameter attribute for node Modulations"},
    };
    for (const Case& c : cases)
    {
        const std::string text = lumbra_test::ExceptionText([&] { Make(c.mXml); });
        EXPECT_EQ(text.substr(0, c.mText.size()), c.mText) << text;
    }
}

TEST_F(MultiModulationsCacheTest, TheConstructorRefusesMismatchedMatrices)
{
    // Builds a matrix over inSlots × inPerSlot consecutive ids from inBase, inPerSlot of them per
    // slot.
    const auto matrix = [this](std::uint32_t inBase, int inSlots, int inPerSlot) {
        std::vector<std::uint32_t> ids;
        for (int i = 0; i < inSlots * inPerSlot; ++i)
            ids.push_back(inBase + static_cast<std::uint32_t>(i));
        return std::make_unique<ModulationsCache>(&mBus, ids, inPerSlot);
    };
    struct Case
    {
        std::vector<std::pair<int, int>> mShapes; // (slots, parameters per slot)
        std::string mText;
    };
    // Rows: no matrix, two parameters per slot, differing slot counts, parameters per slot
    // differing in either order, and a matching pair, the only row expected not to throw.
    const Case cases[] = {
        {{}, "One ModulationCache is mandatory"},
        {{{8, 2}}, "Modulations parameters should be stored with src / dest / amount"},
        {{{8, 3}, {6, 3}}, "All ModulationCache should have the same size"},
        {{{8, 4}, {8, 3}}, "All ModulationCache should have the same size"},
        {{{8, 3}, {8, 4}}, "All ModulationCache should have the same size"},
        {{{8, 3}, {8, 3}}, ""},
    };
    for (const Case& c : cases)
    {
        std::vector<std::unique_ptr<ModulationsCache>> caches;
        std::uint32_t base = 0;
        for (const auto& [slots, perSlot] : c.mShapes)
        {
            caches.push_back(matrix(base, slots, perSlot));
            // Each matrix starts after the previous one's ids, so no two matrices share a
            // parameter.
            base += static_cast<std::uint32_t>(slots * perSlot);
        }
        const std::string text = lumbra_test::ExceptionText(
            [&] { MultiModulationsCache("MultiModulations", &mStore, &mBus, std::move(caches)); });
        EXPECT_EQ(text.substr(0, c.mText.size()), c.mText) << c.mShapes.size();
        // The prefix check passes trivially for the empty row, so this line also requires a
        // message from each refused row and none from the matching pair.
        EXPECT_EQ(text.empty(), c.mText.empty()) << text;
    }
}
} // namespace
